#pragma once

// The decisions of a stationary help tip, apart from windows and timers. When
// the pointer has rested on a control for one second the tip opens below the
// control and stays there; any movement, click, key press or scroll hides it
// and a new rest of one second shows it again.
//
//   idle     no anchor; nothing pending or shown
//   pending  the pointer rests at the anchor and the delay runs
//   shown    the tip is up; it stays while the pointer stays exactly at the anchor
//
// The clock, the pointer and the eligibility (the control's window active and
// topmost under the pointer, no mouse button down, the pointer over the
// visible part of the control) are given by the owner, so tests run the states
// without windows or waiting.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class TipTracker
{
public:
    enum class State { idle, pending, shown };

    static constexpr qint64 delayMilliseconds = 1000;

    struct Environment {
        std::function<qint64()> now; // milliseconds of a monotonic clock
        std::function<QPoint()> pointer; // the pointer's position on the screen
        std::function<bool()> eligible; // all three are needed: without one, no tip
    };

    explicit TipTracker(Environment environment);

    State state() const { return state_; }
    // Where the pointer rested when the delay started.
    std::optional<QPoint> anchor() const { return anchor_; }

    bool isEnabled() const { return enabled_; }
    // Tips are shown only while enabled; turning it off stops.
    void setEnabled(bool enabled);

    // The pointer entered or moved over the control, or moved elsewhere in
    // its window. Leaves a pending delay or a shown tip alone while the
    // pointer is exactly at the anchor; otherwise starts the delay again there.
    void refresh();
    // A click, key press, scroll, leaving the control or the window going
    // inactive: back to idle.
    void stop();
    // Shows the tip once the delay has passed, if the pointer is still at the
    // anchor and the tip still eligible; stops otherwise. Does nothing before
    // the delay has passed or when nothing is pending.
    void showIfDue();
    // Milliseconds until the tip is due (0 once due); -1 unless pending.
    qint64 remainingDelay() const;

private:
    bool isEligible() const;

    Environment environment_;
    bool enabled_ = true;
    State state_ = State::idle;
    std::optional<QPoint> anchor_;
    qint64 pendingSince_ = 0;
};

// The tip's frame on the screen for a control's frame, the size of the tip's
// text and the visible frame of the screen: the text padded by 7 left and
// right and 4 above and below; the top 4 below the control's bottom edge; the
// left edge at the control's, moved right to the visible frame's left edge
// and then left so the right edge stays inside the visible frame.
QRect tipPanelFrame(const QRect &control, QSize text, const QRect &visibleFrame);
