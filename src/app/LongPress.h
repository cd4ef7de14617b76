#pragma once

// The long press on a command button that opens its choices: the pointer held
// down for half a second without moving more than 10 from where it went down.
// The owner starts a timer of `duration` at the press and asks `fire` when it
// runs out; the button's own click still follows on release.

#include <QPointF>

#include <optional>

class LongPress
{
public:
    static constexpr int durationMilliseconds = 500;
    static constexpr double maximumDistance = 10;

    // A press at the point starts a new gesture.
    void press(QPointF at);
    // Moving farther than the maximum distance from the press ends it.
    void move(QPointF to);
    // Releasing or cancelling before the time ends it.
    void release();

    bool isArmed() const { return origin_.has_value(); }
    // The time has run out: true when the gesture is still going, which it
    // then completes (a second call gives false).
    bool fire();

private:
    std::optional<QPointF> origin_;
};
