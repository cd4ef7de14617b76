/*
 * Runs the delay of a help tip as a small state machine over a clock, a pointer and an eligibility
 * test supplied by the owner. refresh() anchors the tip and starts the delay, showIfDue() checks
 * everything again before showing it, and stop() drops the anchor. No timer runs here: the owner
 * asks remainingDelay() when to call back.
 */
#include "platform/TipTracker.h"

#include <algorithm>
#include <utility>

TipTracker::TipTracker(Environment environment) : environment_(std::move(environment))
{
}

void TipTracker::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        stop();
}

bool TipTracker::isEligible() const
{
    return enabled_ && environment_.now && environment_.pointer && environment_.eligible
           && environment_.eligible();
}

void TipTracker::refresh()
{
    if (!isEligible()) {
        stop();
        return;
    }
    const QPoint pointer = environment_.pointer();
    // An empty anchor equals no point, so from idle the delay starts here.
    if (anchor_ == pointer)
        return;
    anchor_ = pointer;
    state_ = State::pending;
    pendingSince_ = environment_.now();
}

void TipTracker::stop()
{
    state_ = State::idle;
    anchor_.reset();
}

void TipTracker::showIfDue()
{
    if (state_ != State::pending || remainingDelay() > 0)
        return;
    if (!isEligible() || environment_.pointer() != anchor_) {
        stop();
        return;
    }
    state_ = State::shown;
}

qint64 TipTracker::remainingDelay() const
{
    if (state_ != State::pending)
        return -1;
    // Pending is reached only through refresh(), which has checked that the clock exists. Pending
    // since 5000, at 5400 this leaves 600.
    const qint64 elapsed = environment_.now() - pendingSince_;
    return std::max<qint64>(0, delayMilliseconds - elapsed);
}

QRect tipPanelFrame(const QRect &control, QSize text, const QRect &visibleFrame)
{
    const int width = text.width() + 14;
    const int height = text.height() + 8;
    const int visibleRight = visibleFrame.x() + visibleFrame.width();
    // Not std::clamp: a tip wider than the screen makes the bounds cross, and
    // then the right edge wins.
    const int x = std::min(visibleRight - width, std::max(control.x(), visibleFrame.x()));
    const int y = control.y() + control.height() + 4;
    return {x, y, width, height};
}
