/*
 * Checks that clicks and drops from the series browser reach the workspace through its port. Each
 * test fills a workspace's volume list with a CT and a PET, shows the CT and then calls the port.
 * Fusing changes the workspace's own volumes, while placing a series gives the chosen slot a
 * workspace of its own.
 */
#include "viewport/WorkspaceBrowserPort.h"

#include "platform/UserDefaults.h"
#include "workspace/VolumeBoxes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using workspacetest::box;
using workspacetest::dragOf;

// A box of the modality in the frame of reference.
std::shared_ptr<Volume> boxOf(const QString &modality, const QString &frame = QStringLiteral("1.2.3"))
{
    workspacetest::GeometryBox spec;
    spec.modality = modality;
    spec.frame = frame;
    return workspacetest::box(spec);
}

class WorkspaceBrowserPortTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static, so the directory behind the redirected settings lasts until the process ends.
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
    }
};

} // namespace

TEST_F(WorkspaceBrowserPortTest, AClickedVolumeIsFusedWithItsPartnerInTheLibrary)
{
    Workspace windowWorkspace;
    const auto ct = box({});
    const auto pet = boxOf(QStringLiteral("PT"));
    windowWorkspace.volumes.set({ct, pet});
    windowWorkspace.anatomy.set(ct);
    WorkspaceBrowserPort port(windowWorkspace);

    // Only the PET is passed; the CT stays as its anatomical partner.
    port.fuseVolume(pet);
    EXPECT_EQ(windowWorkspace.anatomy(), ct);
    EXPECT_EQ(windowWorkspace.nuclear(), pet);
    // Nothing to fuse: nothing changes.
    port.fuseVolume(nullptr);
    EXPECT_EQ(windowWorkspace.nuclear(), pet);
}

TEST_F(WorkspaceBrowserPortTest, AClickedSeriesIsPlacedIntoTheSlotByTheLibrary)
{
    Workspace windowWorkspace;
    const auto ct = box({});
    const auto pet = boxOf(QStringLiteral("PT"));
    windowWorkspace.volumes.set({ct, pet});
    windowWorkspace.anatomy.set(ct);
    WorkspaceBrowserPort port(windowWorkspace);

    EXPECT_TRUE(port.placeSeries(dragOf(windowWorkspace, pet), 0, Pane::emission));
    // Asserted first, because at(0) would throw for a slot that has no workspace.
    ASSERT_TRUE(windowWorkspace.rows().assignedPanes->count(0));
    EXPECT_EQ(windowWorkspace.rows().assignedPanes->at(0)->nuclear(), pet);
    EXPECT_EQ(windowWorkspace.rows().assignedPanes->at(0)->focusedPane(), Pane::emission);

    // Another window's series is refused and reported as such.
    BrowserSeries foreign = dragOf(windowWorkspace, ct);
    // A fresh identifier matches no session of this window, so the drop is refused and slot 1
    // stays unassigned.
    foreign.session = QUuid::createUuid();
    EXPECT_FALSE(port.placeSeries(foreign, 1, std::nullopt));
    EXPECT_FALSE(windowWorkspace.rows().assignedPanes->count(1));
}
