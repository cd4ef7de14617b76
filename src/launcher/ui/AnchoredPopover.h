#pragma once

// A launcher popover: a pop-up frame under the tile it belongs to, outlined
// in the secondary text colour. A click outside closes it; a click on its
// tile closes it without opening it again.

#include <QFrame>
#include <QPointer>

class AnchoredPopover : public QFrame
{
    Q_OBJECT

public:
    AnchoredPopover(QWidget &anchor, QWidget *parent);

    // Shows it under the anchor.
    void open();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> anchor_;
};
