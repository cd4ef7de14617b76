/*
 * Builds workspaces, volumes and marks by hand, so that a test spells out only the values it
 * checks. A workspace reads the preferences when it is constructed, so usePreferences has to run
 * first; WorkspaceTest::SetUp does this with the defaults, and a test that needs other values
 * calls it again before making its workspace. The volume makers turn a small spec into
 * Volume::Parameters, while addRow and obliqueFamily join separate workspaces through owner, row
 * and tab links.
 */
#include "workspace/WorkspaceFixture.h"

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/TestApplication.h"

#include <QTemporaryDir>

namespace workspacetest {

void usePreferences(const StationConfiguration &configuration)
{
    // Initialising a static runs the lambda once per process, on the first call. The directory is
    // static too: a plain local would be deleted, with the ini file, when the lambda returned.
    static const bool ready = [] {
        dicomtest::ensureCoreApplication();
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
        return true;
    }();
    Q_UNUSED(ready);
    StationPreferences::shared().setConfiguration(configuration);
}

// Each call starts again from the defaults, so two edits in a row don't add up: the second undoes
// the first.
void usePreferences(const std::function<void(StationConfiguration &)> &edit)
{
    StationConfiguration configuration = StationConfiguration::defaults();
    edit(configuration);
    usePreferences(configuration);
}

std::shared_ptr<Volume> makeVolume(const VolumeSpec &spec)
{
    Volume::Parameters p;
    p.modality = spec.modality;
    p.unit = spec.unit;
    p.frame = spec.frame;
    p.study = QStringLiteral("1.2.840.1");
    // Slices are 2 × 2, so the default eight voxels give a depth of 8 / 4 = 2. Pass multiples of
    // four, as the division drops a remainder.
    p.size = {2, 2, std::int64_t(spec.voxels.size() / 4)};
    p.voxels = spec.voxels;
    // No metal slices: switching the reduction on starts no background work
    // unless a test put a corrected display in the cache.
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

std::shared_ptr<Volume> makeBox(const BoxSpec &spec)
{
    Volume::Parameters p;
    p.modality = spec.modality;
    p.unit = spec.unit;
    p.frame = spec.frame;
    p.study = QStringLiteral("1.2.840.1");
    p.size = spec.size;
    p.spacing = spec.spacing;
    p.origin = spec.origin;
    const auto count = std::size_t(spec.size[0] * spec.size[1] * spec.size[2]);
    // The fill value counts only when voxels is empty: size {2, 2, 3} with value 5 gives twelve
    // fives. A given list must match size in length.
    p.voxels = spec.voxels.empty() ? std::vector<float>(count, spec.value) : spec.voxels;
    // Asks whether a thickness was given, not whether it is nonzero, so 0 fills the headers too.
    if (spec.sliceThickness) {
        ClinicalMetadata header;
        header.thickness = spec.sliceThickness;
        p.clinicalFrames.assign(std::size_t(spec.size[2]), header);
    }
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

std::shared_ptr<Volume> ct()
{
    return makeVolume({});
}

std::shared_ptr<Volume> mr()
{
    return makeVolume({.modality = QStringLiteral("MR"), .unit = QString()});
}

std::shared_ptr<Volume> petSUV()
{
    return makeVolume({.modality = QStringLiteral("PT"), .unit = QStringLiteral("SUVbw")});
}

std::shared_ptr<Workspace> addRow(Workspace &maker, int slot)
{
    auto row = std::make_shared<Workspace>();
    row->primaryOwner = &maker;
    row->marks().annotationOwner = &maker;
    row->marks().patientNotes = maker.marks().patientNotes;
    row->views().synchronized.set(maker.views().synchronized());
    row->referenceLines.set(maker.referenceLines());
    row->oblique.set(maker.oblique());
    row->didFocus = Workspace::focusReporter(maker, slot);
    // Stored last, so that anything reacting to the map finds a fully linked row. A row already in
    // the slot is replaced.
    maker.rows().assignedPanes.modify([&](auto &rows) { rows[slot] = row; });
    return row;
}

ObliqueFamily obliqueFamily()
{
    ObliqueFamily family;
    family.primary = std::make_shared<Workspace>();
    family.oblique = std::make_shared<Workspace>();
    family.oblique->tabs().isObliqueSession = true;
    family.primary->tabs().obliqueTab.set(family.oblique);
    family.exportOverOblique = std::make_shared<Workspace>();
    family.exportOverOblique->tabs().isBatchPreview = true;
    // A bare pointer back to the host, so that the two don't own each other in a cycle.
    family.exportOverOblique->tabs().obliqueExportHost = family.oblique.get();
    family.oblique->tabs().exportOverOblique.set(family.exportOverOblique);
    return family;
}

// Counting starts here, so earlier writes are not seen. The lambdas capture this, and the QObject
// member keeps the counter from being copied or moved away from that address.
Announcements::Announcements(Workspace &workspace)
{
    QObject::connect(&workspace, &Workspace::willChange, &context_, [this] { ++willChange; });
    QObject::connect(&workspace, &Workspace::imageChanged, &context_, [this] { ++image; });
    QObject::connect(&workspace, &Workspace::viewChanged, &context_, [this] { ++view; });
    QObject::connect(&workspace, &Workspace::gridChanged, &context_, [this] { ++grid; });
    QObject::connect(&workspace, &Workspace::overlayChanged, &context_, [this] { ++overlay; });
    QObject::connect(&workspace, &Workspace::sessionChanged, &context_, [this] { ++session; });
    QObject::connect(&workspace, &Workspace::marImageChanged, &context_, [this] { ++marImage; });
    QObject::connect(&workspace, &Workspace::windowsWillChange, &context_,
                     [this](const PaneWindows &next) { windowsAnnounced.push_back(next); });
    QObject::connect(&workspace, &Workspace::palettesWillChange, &context_,
                     [this](const PanePalettes &next) { palettesAnnounced.push_back(next); });
}

void WorkspaceTest::SetUp()
{
    usePreferences(StationConfiguration::defaults());
}

ImageMeasurement circleOn(const std::shared_ptr<Volume> &volume, Vec3 centre, Vec3 normal)
{
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.normal = normal;
    mark.a = centre;
    // The radius runs along x whatever the normal is, so pass a normal at right angles to x to
    // keep b in the circle's plane.
    mark.b = centre + Vec3{3, 0, 0};
    mark.drawingRight = {1, 0, 0};
    mark.targetVolume = volume;
    if (volume && volume->isEmission())
        mark.emissionSourceID = volume->id;
    return mark;
}

ImageMeasurement noteOn(const std::shared_ptr<Volume> &volume, Vec3 anchor)
{
    ImageMeasurement mark;
    mark.tool = DrawTool::annotate;
    mark.normal = {0, 0, 1};
    mark.a = anchor;
    mark.b = anchor + Vec3{5, 0, 0};
    mark.note = QStringLiteral("lesion");
    mark.targetVolume = volume;
    return mark;
}

} // namespace workspacetest
