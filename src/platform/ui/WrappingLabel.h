#pragma once

// A plain-text label for a narrow column that wraps anywhere: between words
// where it can, inside a word (a long path) where it must, so that no text
// widens the column it stands in and none is cut. Its height follows its
// width; its context menu copies the whole text.

#include <QString>
#include <QWidget>

class WrappingLabel final : public QWidget
{
public:
    explicit WrappingLabel(QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString text_;
};
