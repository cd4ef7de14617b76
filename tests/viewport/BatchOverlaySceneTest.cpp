/*
 * Checks the overlay built for one batch frame of a pane: text blocks in the corners, and the
 * measurements that belong on that frame. Tests fill a workspace with small synthetic volumes, aim
 * a camera at a volume's centre, call batchOverlayScene and read its flat item list and its list
 * of marks. An item with its mark set belongs to a measurement; text without one is a corner
 * block. Marks come from the workspace's export list and are matched to open volumes by source id.
 */
#include "viewport/BatchOverlayScene.h"

#include "preferences/StationConfiguration.h"
#include "support/TestApplication.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The volume measures 16 × 16 × 18 mm and has one voxel value throughout. Study and frame
// identifiers are fixed, so volumes made here share one coordinate frame. The same header is
// repeated for the 6 slices, so the depth at which it is looked up does not change the text.
std::shared_ptr<Volume> headedVolume(const QString &modality, const QString &series, float value)
{
    ClinicalMetadata info;
    info.institution = QStringLiteral("St. Elsewhere");
    info.series = series;
    info.date = QStringLiteral("2026-01-02");
    info.patient = QStringLiteral("DOE JANE");
    info.id = QStringLiteral("P123");
    return Volume::create({.name = series,
                           .modality = modality,
                           .study = QStringLiteral("1.2.3"),
                           .frame = QStringLiteral("1.2.3.4"),
                           .size = {8, 8, 6},
                           .spacing = {2, 2, 3},
                           .voxels = std::vector<float>(8 * 8 * 6, value),
                           .clinicalFrames = std::vector<ClinicalMetadata>(6, info)});
}

// At 0.25 mm per point the 64 × 48 point view covers 16 × 12 mm. The corner anchors expected below
// follow from this size, and the slice thickness equals the volumes' 3 mm slice spacing.
Camera axialCamera(const Volume &volume)
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.center = volume.center();
    camera.scale = 0.25f;
    camera.size = QSizeF(64, 48);
    camera.sliceThickness = 3;
    return camera;
}

// A circle region around the volume's centre, drawn on the axial plane.
ImageMeasurement regionMark(const Volume &volume, std::int64_t number)
{
    // No source volume is set here. The caller ties the mark to one through ctSourceID or
    // emissionSourceID.
    ImageMeasurement mark;
    mark.number = number;
    mark.seriesNumber = number;
    mark.tool = DrawTool::roi;
    mark.normal = {0, 0, 1};
    mark.a = volume.center();
    mark.b = volume.center() + Vec3{3, 0, 0};
    mark.drawingRight = {1, 0, 0};
    mark.sourcePane = Pane::axial;
    mark.sourcePlane = Pane::axial;
    return mark;
}

// Gives the first free text in a corner, or null if there is none. Mark labels are text items too,
// so they have to be filtered out. The pointer refers into the scene's items, so the scene must be
// kept in a variable that outlives it.
const BatchOverlayItem *cornerText(const BatchOverlayScene &scene, BatchOverlayItem::Corner corner)
{
    for (const BatchOverlayItem &item : scene.items)
        if (item.kind == BatchOverlayItem::Kind::text && !item.mark && item.corner == corner)
            return &item;
    return nullptr;
}

class BatchOverlaySceneTest : public ::testing::Test
{
protected:
    // Static because the framework calls it once, before any fixture object of the suite exists.
    static void SetUpTestSuite() { dicomtest::ensureCoreApplication(); }

    void SetUp() override
    {
        ct = headedVolume(QStringLiteral("CT"), QStringLiteral("CT 3 mm"), 0);
        pet = headedVolume(QStringLiteral("PT"), QStringLiteral("PET AC"), 1);
        model.anatomy.set(ct);
        model.nuclear.set(pet);
        // Only the axial pane gets a window here; its 0 to 7.5 is the range the bottom left text
        // is expected to print.
        PaneWindows windows;
        PaneIntensity axial;
        axial.emission.lower = 0;
        axial.emission.upper = 7.5;
        windows[Pane::axial] = axial;
        model.windows.set(windows);
    }

    Workspace model;
    std::shared_ptr<Volume> ct;
    std::shared_ptr<Volume> pet;
    StationConfiguration station;
};

} // namespace

TEST_F(BatchOverlaySceneTest, CornerTextsFollowHiddenPatientData)
{
    using Corner = BatchOverlayItem::Corner;
    const Camera camera = axialCamera(*ct);
    // The unit is asked of the PET volume under the station's normalization instead of being
    // spelled out, so the expectation follows the configured default.
    const QString unit = pet->displayUnit(station.normalization).unit;
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        const BatchOverlayScene scene = batchOverlayScene(model, Pane::axial, camera, hidden, station);
        const BatchOverlayItem *topLeft = cornerText(scene, Corner::topLeft);
        const BatchOverlayItem *topRight = cornerText(scene, Corner::topRight);
        const BatchOverlayItem *bottomLeft = cornerText(scene, Corner::bottomLeft);
        // Stops the test on a missing block before the pointers are dereferenced.
        ASSERT_TRUE(topLeft && topRight && bottomLeft);
        // Hiding patient data removes the institution from this block; the series and the pane
        // title stay.
        EXPECT_EQ(topLeft->text, hidden ? QStringLiteral("CT 3 mm\nAxial") : QStringLiteral("St. Elsewhere\nCT 3 mm\nAxial"));
        EXPECT_EQ(topLeft->anchor, QPointF(8, 8));
        const ClinicalMetadata info = ct->clinicalMetadata(camera.center);
        // Hidden, the block is reduced to the date. Shown, it holds the header's patient lines,
        // one per row.
        EXPECT_EQ(topRight->text, hidden ? QStringLiteral("2026-01-02") : info.patientLines().join(u'\n'));
        EXPECT_FALSE(topRight->text.contains(QStringLiteral("St. Elsewhere")));
        // Texts stand 8 points in from the edges: x is 64 − 8 = 56 for the right block, and y is
        // 48 − 8 = 40 for the bottom one.
        EXPECT_EQ(topRight->anchor, QPointF(64 - 8, 8));
        // The emission window on a CT frame too, as stored, with an en dash.
        EXPECT_EQ(bottomLeft->text, unit + QStringLiteral("  0.00 \u2013 7.50"));
        EXPECT_EQ(bottomLeft->anchor, QPointF(8, 48 - 8));
    }
}

TEST_F(BatchOverlaySceneTest, WithoutVolumesOnlyThePaneTitleShows)
{
    Workspace empty;
    // The camera is borrowed from the CT volume for its geometry alone; the workspace has no
    // volume. A single item means that neither a patient block nor an emission range is added.
    const BatchOverlayScene scene = batchOverlayScene(empty, Pane::coronal, axialCamera(*ct), false, station);
    ASSERT_EQ(scene.items.size(), 1u);
    EXPECT_EQ(scene.items[0].text, "Coronal");
}

TEST_F(BatchOverlaySceneTest, TheTopLeftBlockNamesWhatEveryPaneKindShows)
{
    // A planar detector view: a renal dynamic without a label, and a static
    // view with its own.
    const auto planar = [](const QString &label, bool dynamic) {
        auto volume = headedVolume(QStringLiteral("NM"), QStringLiteral("Renal Dynamic MAG3"), 1);
        // Having a detector view is what sets a planar volume apart: the same modality without one
        // is titled as SPECT below.
        volume->detectorView = Volume::DetectorView{QStringLiteral("1.2.9"), label, false, dynamic};
        return volume;
    };
    const auto spect = headedVolume(QStringLiteral("NM"), QStringLiteral("SPECT AC"), 1);
    struct Case {
        const char *name;
        std::shared_ptr<Volume> anatomy;
        std::shared_ptr<Volume> emission;
        Pane pane;
        QString title;
    };
    // The planar rows share one series name containing "Dynamic", yet the static one must read
    // "Planar NM": the title follows the flag, not the series text. A label of its own replaces
    // both wordings.
    const Case cases[] = {
        {"PET/CT axial", ct, pet, Pane::axial, QStringLiteral("Axial")},
        {"PET/CT sagittal", ct, pet, Pane::sagittal, QStringLiteral("Sagittal")},
        {"PET/CT coronal", ct, pet, Pane::coronal, QStringLiteral("Coronal")},
        {"PET/CT projection", ct, pet, Pane::mip, QStringLiteral("3D MIP")},
        {"PET/CT anatomy", ct, pet, Pane::anatomy, QStringLiteral("CT Only")},
        {"PET/CT emission", ct, pet, Pane::emission, QStringLiteral("PET Only")},
        {"PET/CT fused", ct, pet, Pane::fused, QStringLiteral("Fused PET/CT")},
        {"SPECT/CT emission", ct, spect, Pane::emission, QStringLiteral("SPECT Only")},
        {"SPECT/CT fused", ct, spect, Pane::fused, QStringLiteral("Fused SPECT/CT")},
        {"renal dynamic", nullptr, planar(QString(), true), Pane::emission, QStringLiteral("Dynamic NM")},
        {"static planar", nullptr, planar(QString(), false), Pane::emission, QStringLiteral("Planar NM")},
        {"labelled view", nullptr, planar(QStringLiteral("ANT"), false), Pane::emission, QStringLiteral("ANT")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        workspace.anatomy.set(c.anatomy);
        workspace.nuclear.set(c.emission);
        // The pane decides which volume supplies the header. In the planar rows there is no
        // anatomy, so it has to be the emission volume.
        const std::shared_ptr<Volume> header = workspace.volume(c.pane);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(batchOverlayTitle(workspace, c.pane, header.get()), c.title);
        const BatchOverlayScene scene = batchOverlayScene(workspace, c.pane, axialCamera(*header), true, station);
        const BatchOverlayItem *topLeft = cornerText(scene, BatchOverlayItem::Corner::topLeft);
        ASSERT_NE(topLeft, nullptr);
        // The scene was built with patient data hidden, so no institution line comes first and the
        // block is the series followed by the title.
        EXPECT_EQ(topLeft->text, header->clinicalMetadata(header->center()).series + u'\n' + c.title);
        // Every row has an emission volume, so it can be dereferenced. The check bites only on
        // planar rows, which must not be described as PET.
        EXPECT_FALSE(c.emission->detectorView && topLeft->text.contains(QStringLiteral("PET")))
            << topLeft->text.toStdString();
    }
}

TEST_F(BatchOverlaySceneTest, RegionMarksCarryTheirMaximumInTheirVolumesUnit)
{
    const Camera camera = axialCamera(*ct);
    ImageMeasurement onCT = regionMark(*ct, 1);
    onCT.ctSourceID = ct->id;
    // The distribution is optional and has to be created before its maximum can be set. The PET
    // mark is left without one to cover the plain label.
    onCT.stats.distribution = RegionStatistics{};
    onCT.stats.distribution->maximum = 123.456;
    ImageMeasurement onPET = regionMark(*pet, 2);
    onPET.emissionSourceID = pet->id;
    ImageMeasurement elsewhere = regionMark(*ct, 3);
    elsewhere.ctSourceID = QUuid::createUuid(); // its volume is no longer open
    model.tabs().exportMarks = {onCT, onPET, elsewhere};

    const BatchOverlayScene scene = batchOverlayScene(model, Pane::axial, camera, false, station);
    // Three marks go in and two come out, in their original order; the one with an unknown source
    // id is dropped.
    ASSERT_EQ(scene.marks.size(), 2u);
    EXPECT_EQ(scene.marks[0].id, onCT.id);
    EXPECT_EQ(scene.marks[1].id, onPET.id);
    std::vector<const BatchOverlayItem *> labels;
    for (const BatchOverlayItem &item : scene.items)
        if (item.mark && item.kind == BatchOverlayItem::Kind::text)
            labels.push_back(&item);
    ASSERT_EQ(labels.size(), 2u);
    const Volume::DisplayUnit ctUnit = ct->displayUnit(station.normalization);
    // The stored maximum is multiplied by the display scale and then rounded to two decimals; with
    // a scale of 1, 123.456 would read 123.46.
    EXPECT_EQ(labels[0]->text, onCT.label() + QStringLiteral(" \u00B7 max ") +
                                   QString::number(123.456 * ctUnit.scale, 'f', 2) + u' ' + ctUnit.unit);
    EXPECT_EQ(labels[1]->text, onPET.label()); // no distribution: the label alone
    // The label starts 6 points right of and 4 points below the projected centre of the region.
    EXPECT_EQ(labels[0]->anchor, camera.project(*onCT.regionCenter()) + QPointF(6, 4));

    // A frame the marks do not cut shows none of them.
    Camera away = camera;
    // A shift of 7 mm along the normal is more than twice the 3 mm slice thickness, so the frame
    // no longer reaches the marks' plane.
    away.center = camera.center + Vec3{0, 0, 7};
    EXPECT_TRUE(batchOverlayScene(model, Pane::axial, away, false, station).marks.empty());
}

TEST_F(BatchOverlaySceneTest, OnTheProjectionRegionsAreRingsBesideTheirLabel)
{
    ImageMeasurement onPET = regionMark(*pet, 1);
    onPET.emissionSourceID = pet->id;
    ImageMeasurement onCT = regionMark(*ct, 2);
    onCT.ctSourceID = ct->id; // closed below: its volume is no longer open
    ImageMeasurement arrow = regionMark(*ct, 3);
    // The arrow has no source id at all. It is still kept, unlike the CT region, whose id names a
    // volume that is closed.
    arrow.tool = DrawTool::arrow;
    model.tabs().exportMarks = {onPET, onCT, arrow};
    // The projection shows the emission volume when only it is loaded.
    model.anatomy.set(std::shared_ptr<Volume>());
    Camera camera = axialCamera(*pet);
    // Marks are expected despite a thickness of 0, so on the projection they are not selected by a
    // slab around the camera's plane.
    camera.sliceThickness = 0;
    const BatchOverlayScene scene = batchOverlayScene(model, Pane::mip, camera, false, station);
    ASSERT_EQ(scene.marks.size(), 2u); // the CT mark belongs to no open volume
    std::vector<BatchOverlayItem::Kind> kinds;
    for (const BatchOverlayItem &item : scene.items)
        if (item.mark)
            kinds.push_back(item.kind);
    // The order counts: the PET region gives a ring and then its label, and the arrow follows as a
    // plain mark without text.
    EXPECT_EQ(kinds, (std::vector<BatchOverlayItem::Kind>{BatchOverlayItem::Kind::ring, BatchOverlayItem::Kind::text,
                                                          BatchOverlayItem::Kind::mark}));
    const QPointF centre = camera.project(*onPET.regionCenter());
    const auto ring = std::find_if(scene.items.begin(), scene.items.end(),
                                   [](const BatchOverlayItem &item) { return item.kind == BatchOverlayItem::Kind::ring; });
    EXPECT_EQ(ring->anchor, centre);
}
