/*
 * Checks when RetentionTask sweeps and which studies it tells the sweep to spare. Sweeps plays the
 * surroundings: it answers whether loading is under way and records the spared set of each sweep,
 * so the length of the vector is the number of sweeps. The tests call fire directly instead of
 * waiting for a timer.
 */
#include "app/RetentionTask.h"

#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Sweeps {
    std::vector<QSet<QString>> spared;
    bool loading = false;

    // Both lambdas capture this, so the Sweeps object must outlive the task; the tests declare it
    // first for that reason. loading is read at call time, so flipping it affects the next pass.
    RetentionTask::Environment environment()
    {
        return {[this] { return loading; }, [this](const QSet<QString> &studies) { spared.push_back(studies); }};
    }
};

} // namespace

TEST(RetentionTaskTest, NeverNeverSweepsAndOtherSettingsSweepAtOnceThenHourly)
{
    dicomtest::ensureCoreApplication();
    Sweeps sweeps;
    RetentionTask task(sweeps.environment());
    task.setCleanup(QStringLiteral("Never"));
    EXPECT_FALSE(task.isRunning());
    EXPECT_TRUE(sweeps.spared.empty());

    task.setCleanup(QStringLiteral("90 Days"));
    EXPECT_TRUE(task.isRunning());
    EXPECT_EQ(sweeps.spared.size(), 1u);
    task.fire();
    EXPECT_EQ(sweeps.spared.size(), 2u);

    task.setCleanup(QStringLiteral("Never"));
    EXPECT_FALSE(task.isRunning());
}

TEST(RetentionTaskTest, APassWhileLoadingSkipsTheSweep)
{
    dicomtest::ensureCoreApplication();
    Sweeps sweeps;
    sweeps.loading = true;
    RetentionTask task(sweeps.environment());
    // Choosing a period would normally sweep at once. Both this pass and the fire below are
    // skipped while loading.
    task.setCleanup(QStringLiteral("30 Days"));
    task.fire();
    EXPECT_TRUE(sweeps.spared.empty());
    sweeps.loading = false;
    task.fire();
    EXPECT_EQ(sweeps.spared.size(), 1u);
}

TEST(RetentionTaskTest, EveryWindowsOpenStudiesAreSpared)
{
    dicomtest::ensureCoreApplication();
    // The handle keeps the registration alive, so it must be held even though nothing reads
    // windowA again.
    auto windowA = OpenStudyRegistry::add([] { return QSet<QString>{QStringLiteral("1.2.3")}; });
    auto windowB = OpenStudyRegistry::add([] { return QSet<QString>{QStringLiteral("4.5.6")}; });
    Sweeps sweeps;
    RetentionTask task(sweeps.environment());
    task.setCleanup(QStringLiteral("30 Days"));
    ASSERT_EQ(sweeps.spared.size(), 1u);
    EXPECT_EQ(sweeps.spared[0], (QSet<QString>{QStringLiteral("1.2.3"), QStringLiteral("4.5.6")}));

    // A closed window no longer spares its study.
    windowB.reset();
    task.fire();
    EXPECT_EQ(sweeps.spared[1], QSet<QString>{QStringLiteral("1.2.3")});
}
