#pragma once

// A subscription that ends when its handle is dropped: the handle owns its
// signal connections and a liveness token that deliveries queued to a later
// turn of the event loop check before they run, so nothing arrives after the
// subscriber let go. Main thread only; move-only.

#include <QMetaObject>

#include <memory>
#include <vector>

class Subscription
{
public:
    Subscription();
    ~Subscription();
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;

    void add(QMetaObject::Connection connection);
    // Expires when the subscription ends; a queued delivery runs only while
    // it can be locked.
    std::weak_ptr<const bool> liveness() const { return alive_; }
    bool isActive() const { return alive_ != nullptr; }
    // Disconnects everything now; the handle stays, inactive.
    void end();

private:
    std::vector<QMetaObject::Connection> connections_;
    std::shared_ptr<const bool> alive_;
};
