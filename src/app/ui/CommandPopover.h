#pragma once

// The small window a command opens for its choices: a popup frame beside the
// trailing edge of its anchor (a command button, or the whole toolbar when a
// shortcut opened it), kept on the screen. The content sits in a column with
// 7 between items, 14 of padding and a width of at least 170; the frame
// follows the content's size. Closing it, by a click outside, Escape or
// `close`, deletes the content (its state starts afresh next time) and
// reports `closed`.

#include <QFrame>
#include <QPointer>

class QVBoxLayout;

class CommandPopover : public QFrame
{
    Q_OBJECT

public:
    static constexpr int spacing = 7;
    static constexpr int padding = 14;
    static constexpr int minimumContentWidth = 170;

    explicit CommandPopover(QWidget *parent = nullptr);

    // Replaces the content; the popover owns it.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }
    // What it opened beside, while that exists.
    QWidget *anchor() const { return anchor_; }

    // Shows the popover beside the anchor.
    void open(QWidget *anchor);
    // Places it again, for instance after its content changed size.
    void reposition();

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *stack_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QWidget> anchor_;
    bool placing_ = false;
};
