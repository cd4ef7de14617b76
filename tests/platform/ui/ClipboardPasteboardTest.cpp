/*
 * Writes a typed string through ClipboardPasteboard and reads it back from Qt's own clipboard, so
 * both must be the same clipboard; the change count is compared only as larger or not, never as an
 * exact number.
 */
#include "platform/ui/ClipboardPasteboard.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

const QString regionType = QStringLiteral("local.quorrin.viewer.region");

TEST(ClipboardPasteboard, WritesOneEntryAndCountsEveryLaterChange)
{
    widgettest::ensureApplication();
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("earlier text"));
    ClipboardPasteboard board;
    // Taken after the earlier text is set, so only the clear and the write below can raise it.
    const auto start = board.changeCount();

    board.clear();
    const QString ids = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E\n7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    ASSERT_TRUE(board.setString(ids, regionType));
    const auto written = board.changeCount();
    EXPECT_GT(written, start);

    const QMimeData *held = clipboard->mimeData(QClipboard::Clipboard);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->data(regionType), ids.toUtf8());
    EXPECT_FALSE(held->hasText()) << "the clear removed the earlier text";

    // Anything written afterwards moves the count on.
    clipboard->setText(QStringLiteral("later text"));
    // This text went straight to QClipboard, so the count has to follow the clipboard and not just
    // the board's own writes.
    EXPECT_GT(board.changeCount(), written);
}

} // namespace
