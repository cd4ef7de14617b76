// Copy and paste of marks over the display's own clipboard: the copy's
// marker entry goes to the system clipboard, and anything written there
// afterwards disables paste.

#include "platform/ui/ClipboardPasteboard.h"
#include "viewport/ui/WorkspaceScene.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Copies one region mark of a zero-filled CT volume to the display's clipboard and pastes it back,
// then replaces the clipboard's content with plain text and expects the paste to be refused. The
// volume from ctVolume is both the anatomy shown and the mark's target. The real clipboard is read
// and written, so a QGuiApplication must be running.
std::shared_ptr<Volume> ctVolume()
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.unit = QStringLiteral("HU");
    p.study = QStringLiteral("1.2.840.1");
    p.frame = QStringLiteral("1.2.3");
    p.size = {8, 8, 4};
    p.voxels.assign(8 * 8 * 4, 0.0f);
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

TEST(SystemClipboardPaste, CopiedRegionsPasteUntilTheClipboardChanges)
{
    viewporttest::useDefaultPreferences();
    // The workspace is constructed while this pasteboard is installed and still uses it after the
    // null install, so the order of these three statements matters.
    RegionPasteboard::install(std::make_shared<ClipboardPasteboard>());
    Workspace workspace;
    RegionPasteboard::install(nullptr);

    const auto ct = ctVolume();
    workspace.anatomy.set(ct);
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.normal = {0, 0, 1};
    mark.a = {3, 3, 1};
    mark.b = {5, 3, 1};
    mark.targetVolume = ct;
    workspace.marks().addMeasurement(mark, false);

    ASSERT_TRUE(workspace.marks().copyRegions());
    const QMimeData *held = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_TRUE(held);
    // The entry is the mark's UUID in upper case without braces; the comparison is exact, so
    // letter case counts.
    EXPECT_EQ(QString::fromUtf8(held->data(QStringLiteral("local.quorrin.viewer.region"))),
              mark.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(workspace.marks().canPasteRegions(Pane::anatomy));
    ASSERT_TRUE(workspace.marks().pasteRegions(Pane::anatomy));
    EXPECT_EQ(workspace.marks().measurements().size(), 2u);

    QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
    EXPECT_FALSE(workspace.marks().canPasteRegions(Pane::anatomy));
    // The refused paste adds nothing: the original and its one copy remain.
    EXPECT_FALSE(workspace.marks().pasteRegions(Pane::anatomy));
    EXPECT_EQ(workspace.marks().measurements().size(), 2u);
}

} // namespace
