#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

// A refresh asked for many times within one turn of the event loop runs once,
// on the next turn, and never after its context object is gone: views that
// follow several signals of a model redraw once for a burst of changes. A view
// that refreshes by itself in between cancels the pending run; while `held`
// answers true the pending run waits for the view to refresh by itself (a
// schedule meanwhile adds nothing).
class CoalescedRefresh
{
public:
    CoalescedRefresh(QObject *context, std::function<void()> refresh, std::function<bool()> held = {})
        : context_(context), refresh_(std::move(refresh)), held_(std::move(held))
    {
    }

    void schedule()
    {
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, context_, [this] {
            if (!pending_ || (held_ && held_()))
                return;
            pending_ = false;
            refresh_();
        });
    }

    // Runs a pending refresh at once instead of on the next turn; nothing
    // when none is pending.
    void runNow()
    {
        if (!pending_)
            return;
        pending_ = false;
        refresh_();
    }

    // The view has refreshed by itself: the pending run is dropped.
    void cancel() { pending_ = false; }

    bool pending() const { return pending_; }

private:
    QObject *context_;
    std::function<void()> refresh_;
    std::function<bool()> held_;
    bool pending_ = false;
};
