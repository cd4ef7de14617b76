#pragma once

// A popover of the launcher's tile row: a pop-up frame under its tile with a
// thin outline. A click outside closes it; a click on its own tile closes it
// without opening it again.

#include <QFrame>
#include <QPointer>

class LauncherPopover : public QFrame
{
    Q_OBJECT

public:
    LauncherPopover(QWidget &anchor, QWidget *parent);

    // Shows it under the anchor.
    void open();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> anchor_;
};
