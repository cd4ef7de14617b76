/*
 * Ties signal connections and a shared liveness token to one handle, so that dropping, reassigning
 * or ending it disconnects them and releases the token.
 */
#include "base/Subscription.h"

#include <QObject>

Subscription::Subscription() : alive_(std::make_shared<const bool>(true)) {}

Subscription::~Subscription()
{
    end();
}

Subscription::Subscription(Subscription &&other) noexcept
    : connections_(std::move(other.connections_)), alive_(std::move(other.alive_))
{
    // The destructor of other still runs end(), which must find nothing to disconnect.
    other.connections_.clear();
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // Without this the connections held so far would stay live with no owner.
        end();
        connections_ = std::move(other.connections_);
        alive_ = std::move(other.alive_);
        other.connections_.clear();
    }
    return *this;
}

void Subscription::add(QMetaObject::Connection connection)
{
    connections_.push_back(std::move(connection));
}

void Subscription::end()
{
    for (const QMetaObject::Connection &connection : connections_)
        QObject::disconnect(connection);
    connections_.clear();
    alive_.reset();
}
