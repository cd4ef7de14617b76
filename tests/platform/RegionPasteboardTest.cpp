/*
 * Checks how the in-memory pasteboard counts changes and refuses writes, and that the shared slot
 * for the installed board is refilled when it is given nothing.
 */
#include "platform/RegionPasteboard.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryPasteboard, EveryWriteMovesTheChangeCount)
{
    MemoryPasteboard board;
    const QString type = QStringLiteral("local.quorrin.viewer.region");
    EXPECT_TRUE(board.setString(QStringLiteral("A"), QStringLiteral("text/plain")));
    // Counts are compared with earlier ones, not with fixed numbers: a change has to raise the
    // count, by whatever step.
    const auto written = board.changeCount();
    board.clear();
    EXPECT_GT(board.changeCount(), written);
    EXPECT_TRUE(board.entries().empty());

    const auto cleared = board.changeCount();
    EXPECT_TRUE(board.setString(QStringLiteral("B"), type));
    EXPECT_GT(board.changeCount(), cleared);
    EXPECT_EQ(board.string(type), QStringLiteral("B"));
    // The text written before clear must not come back with the later write of another type.
    EXPECT_FALSE(board.string(QStringLiteral("text/plain")));
}

TEST(MemoryPasteboard, ARefusedWriteStoresNothing)
{
    MemoryPasteboard board;
    board.refusesWrites = true;
    const auto before = board.changeCount();
    EXPECT_FALSE(board.setString(QStringLiteral("A"), QStringLiteral("text/plain")));
    // An unmoved count tells observers that there is nothing new to read.
    EXPECT_EQ(board.changeCount(), before);
    EXPECT_TRUE(board.entries().empty());
}

TEST(RegionPasteboard, InstallingNothingRestoresAnInMemoryBoard)
{
    const auto installed = std::make_shared<MemoryPasteboard>();
    RegionPasteboard::install(installed);
    EXPECT_EQ(RegionPasteboard::installed(), installed);
    // Also takes this test's board out of the shared slot, so later tests do not inherit it.
    RegionPasteboard::install(nullptr);
    ASSERT_TRUE(RegionPasteboard::installed());
    EXPECT_NE(RegionPasteboard::installed(), installed);
    EXPECT_TRUE(std::dynamic_pointer_cast<MemoryPasteboard>(RegionPasteboard::installed()));
}

} // namespace
