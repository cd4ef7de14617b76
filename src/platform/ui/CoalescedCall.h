#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

// A call asked for many times within one turn of the event loop runs once, on
// the next turn, and never after its context object is gone: views that follow
// several signals of a model redraw once for a burst of changes.
class CoalescedCall
{
public:
    CoalescedCall(QObject *context, std::function<void()> call) : context_(context), call_(std::move(call)) {}

    void schedule()
    {
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, context_, [this] {
            pending_ = false;
            call_();
        });
    }

    bool pending() const { return pending_; }

private:
    QObject *context_;
    std::function<void()> call_;
    bool pending_ = false;
};
