/*
 * Ties Qt connections to the lifetime of a handle and counts signal deliveries to see which
 * connections still exist. Ending, destroying or assigning over the handle disconnects what it
 * holds and expires its liveness token, while moving it carries both to the new handle.
 */
#include "base/Subscription.h"

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(Subscription, DroppingTheHandleEndsItsConnections)
{
    QTimer source; // any object with a signal
    int calls = 0;
    {
        Subscription subscription;
        subscription.add(QObject::connect(&source, &QTimer::objectNameChanged, [&] { ++calls; }));
        // Qt emits objectNameChanged only when the name really changes, so each step needs a name
        // different from the last one.
        source.setObjectName(QStringLiteral("a"));
        EXPECT_EQ(calls, 1);
    }
    source.setObjectName(QStringLiteral("b"));
    EXPECT_EQ(calls, 1);
}

TEST(Subscription, LivenessExpiresWhenTheSubscriptionEnds)
{
    // The optional lets reset() destroy the handle at a chosen point while the weak pointer stays
    // in scope to observe it.
    std::optional<Subscription> subscription{std::in_place};
    const std::weak_ptr<const bool> liveness = subscription->liveness();
    EXPECT_FALSE(liveness.expired());
    subscription.reset();
    EXPECT_TRUE(liveness.expired());
}

TEST(Subscription, AMovedHandleKeepsTheConnectionAndTheMovedFromOneIsInactive)
{
    QTimer source;
    int calls = 0;
    Subscription first;
    first.add(QObject::connect(&source, &QTimer::objectNameChanged, [&] { ++calls; }));
    // Taken before the move and still valid after first.end(), so the token follows the connection
    // into second.
    const auto liveness = first.liveness();
    Subscription second = std::move(first);
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(second.isActive());
    first.end(); // ending the moved-from handle disconnects nothing
    source.setObjectName(QStringLiteral("a"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(liveness.expired());

    // Assigning over a live handle ends what it held.
    QTimer other;
    int otherCalls = 0;
    Subscription third;
    third.add(QObject::connect(&other, &QTimer::objectNameChanged, [&] { ++otherCalls; }));
    second = std::move(third);
    source.setObjectName(QStringLiteral("b"));
    other.setObjectName(QStringLiteral("b"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(otherCalls, 1);
    EXPECT_TRUE(liveness.expired());
}

} // namespace
