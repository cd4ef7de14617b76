#pragma once

// The pop-up of a display control: a top-level frame that Qt closes on a
// click outside, deletes itself once closed, and tells its control when it
// went away, however it was closed. It opens beside the trailing edge of its
// anchor, kept on the screen.

#include <QFrame>

#include <functional>

class ControlPopover final : public QFrame
{
public:
    // owner deletes the pop-up if it is still open when the owner goes.
    ControlPopover(QWidget *owner, std::function<void()> closed);

    // Sizes the pop-up to its content and places it beside the anchor's
    // frame on the screen.
    void place(const QRect &anchor);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    std::function<void()> closed_;
};
