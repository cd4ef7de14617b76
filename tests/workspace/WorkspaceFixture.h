#pragma once

// Workspaces and families built by hand for the workspace tests: preferences
// every new workspace reads, small volumes, rows and tabs linked as their
// makers link them, and a counter of announcements.

#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <vector>

// Readable failures: panes by title, texts as text.
inline void PrintTo(Pane pane, std::ostream *out)
{
    *out << rawValue(pane).toStdString();
}
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace workspacetest {

// The frame of reference that volumes and boxes are in unless told
// otherwise, and another one.
inline const QString frameA = QStringLiteral("1.2.3");
inline const QString frameB = QStringLiteral("4.5.6");

// Makes the shared station preferences hold this record (a temporary store
// replaces the user's own on first use).
void usePreferences(const StationConfiguration &configuration);
// The defaults with one edit.
void usePreferences(const std::function<void(StationConfiguration &)> &edit);

struct VolumeSpec {
    QString modality = QStringLiteral("CT");
    QString unit = QStringLiteral("HU");
    QString frame = frameA;
    std::vector<float> voxels{0, 0, 0, 0, 0, 0, 0, 0}; // 2 × 2 × 2
};
std::shared_ptr<Volume> makeVolume(const VolumeSpec &spec);
std::shared_ptr<Volume> ct();
std::shared_ptr<Volume> mr();
std::shared_ptr<Volume> petSUV();

// A box of voxels with a geometry of its own, for framing and ray tests.
struct BoxSpec {
    std::array<std::int64_t, 3> size{2, 2, 2};
    Vec3 spacing{1, 1, 1};
    Vec3 origin{};
    QString modality = QStringLiteral("CT");
    QString unit = QStringLiteral("HU");
    QString frame = frameA;
    // The header thickness of every slice; none leaves the headers empty.
    std::optional<float> sliceThickness{};
    // Every voxel's value, unless voxels gives them all.
    float value = 0;
    std::vector<float> voxels{};
};
std::shared_ptr<Volume> makeBox(const BoxSpec &spec);

// A row of a grid slot, linked to its maker as the maker links it: owner
// and annotation owner, the maker's patient notes, synchronisation,
// reference lines and oblique mode, and a didFocus that reports the slot.
std::shared_ptr<Workspace> addRow(Workspace &maker, int slot);
// The oblique session of a window and an export preview opened over it,
// each other's fusion partners.
struct ObliqueFamily {
    std::shared_ptr<Workspace> primary;
    std::shared_ptr<Workspace> oblique;
    std::shared_ptr<Workspace> exportOverOblique;
};
ObliqueFamily obliqueFamily();

// Counts a workspace's announcements and grouped signals.
class Announcements
{
public:
    explicit Announcements(Workspace &workspace);
    int willChange = 0;
    int image = 0;
    int view = 0;
    int grid = 0;
    int overlay = 0;
    int session = 0;
    int marImage = 0;
    std::vector<PaneWindows> windowsAnnounced;
    std::vector<PanePalettes> palettesAnnounced;

private:
    QObject context_; // ends the connections with the counter
};

// A 3 mm circle region around centre, measured on volume (an emission
// volume is also its emission source).
ImageMeasurement circleOn(const std::shared_ptr<Volume> &volume, Vec3 centre, Vec3 normal = {0, 0, 1});
// An axial annotation anchored at anchor, reading "lesion".
ImageMeasurement noteOn(const std::shared_ptr<Volume> &volume, Vec3 anchor);

// Resets the preferences to the defaults before every test.
class WorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

} // namespace workspacetest
