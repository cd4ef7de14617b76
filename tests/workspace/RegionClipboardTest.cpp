/*
 * Exercises copying selected measurement marks and pasting them into panes. `copyRegions` keeps
 * the marks with the annotation owner, writes a marker entry listing their ids to the pasteboard,
 * and records the pasteboard's change count; pasting is allowed only while that count and entry
 * still stand. The fixture supplies an in-memory pasteboard and a CT, and the paste tests take the
 * ids before and after to find the new marks. The later tests cover where pasted marks land, which
 * volume they attach to, and the rotation that turns them into the target plane.
 */
#include "workspace/Workspace.h"

#include "base/TextFormat.h"
#include "workspace/QuaternionArithmetic.h"
#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

// Has to match the type under which `copyRegions` stores its id list, as the tests look the entry
// up by it.
const QString regionType = QStringLiteral("local.quorrin.viewer.region");

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

std::shared_ptr<Volume> ctScan()
{
    return scan({.slices = 10, .side = 8, .spacing = 2, .stack = QStringLiteral("ct")});
}

// Same slice count, size and spacing as `ctScan`, so a position such as (5, 6, 4) falls on
// corresponding places in both.
std::shared_ptr<Volume> petScan()
{
    return scan({.modality = QStringLiteral("PT"), .slices = 10, .side = 8, .spacing = 2, .stack = QStringLiteral("pt")});
}

// A CT (and optionally a PET of the same frame) shown in a clinical layout,
// with its own pasteboard.
class RegionClipboard : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        // The base class sets up first. The fixture's pasteboard then replaces the workspace's own
        // before any test copies, so what a test reads from `board` is what its workspace wrote.
        WorkspaceTest::SetUp();
        workspace.marks().regionPasteboard = board;
        workspace.anatomy.set(ct);
        // z = 4 is the height at which most marks below are drawn.
        workspace.views().sliceLocation.set({7, 7, 4});
    }

    // Adds the mark to the workspace's list and selects it, alone.
    ImageMeasurement add(Workspace &target, ImageMeasurement mark)
    {
        target.marks().addMeasurement(mark, false);
        // Returns the mark as stored, with whatever adding filled in, such as its number. This
        // relies on new marks going to the end of the list, and a copy is returned so later
        // changes to the list cannot affect it.
        return target.marks().measurements().back();
    }

    // Marks whose ids were absent from `before`, in list order. Call `idsNow` just ahead of the
    // paste, or marks from earlier steps are counted as new.
    std::vector<ImageMeasurement> newMarks(const std::set<QUuid> &before) const
    {
        std::vector<ImageMeasurement> added;
        for (const ImageMeasurement &mark : workspace.marks().measurements())
            if (!before.count(mark.id))
                added.push_back(mark);
        return added;
    }

    std::set<QUuid> idsNow() const
    {
        std::set<QUuid> ids;
        for (const ImageMeasurement &mark : workspace.marks().measurements())
            ids.insert(mark.id);
        return ids;
    }

    // The tests take normals from the pane's camera instead of writing them down, so they do not
    // depend on which way the pane faces.
    Vec3 normalOf(Pane pane) const { return workspace.views().camera(pane, QSizeF(128, 128)).normal; }

    // Declared before the workspace, like the CT, and therefore destroyed after it.
    std::shared_ptr<MemoryPasteboard> board = std::make_shared<MemoryPasteboard>();
    std::shared_ptr<Volume> ct = ctScan();
    Workspace workspace;
};

TEST_F(RegionClipboard, NewWorkspacesTakeTheInstalledPasteboard)
{
    const auto installed = std::make_shared<MemoryPasteboard>();
    RegionPasteboard::install(installed);
    Workspace made;
    // The installation is process-wide, so it is withdrawn before the first expectation; a failing
    // check cannot leave this pasteboard in place for other tests.
    RegionPasteboard::install(nullptr);
    EXPECT_EQ(made.marks().regionPasteboard, installed);
    Workspace later;
    EXPECT_NE(later.marks().regionPasteboard, installed);
    // Without an installed pasteboard a new workspace still gets one of its own rather than null.
    EXPECT_TRUE(later.marks().regionPasteboard);
}

TEST_F(RegionClipboard, NothingSelectedCopiesNothingAndLeavesThePasteboard)
{
    // Foreign content that an empty copy must neither replace nor clear. The change count below
    // would reveal even a clear followed by the same text.
    board->setString(QStringLiteral("someone else's"), QStringLiteral("text/plain"));
    const auto count = board->changeCount();
    add(workspace, circleOn(ct, {5, 6, 4}));
    // `add` leaves its mark selected, so the selection has to be emptied explicitly.
    workspace.marks().selectMeasurement(std::nullopt, false, false);

    EXPECT_FALSE(workspace.marks().copyRegions());
    EXPECT_EQ(board->changeCount(), count);
    EXPECT_EQ(board->string(QStringLiteral("text/plain")), QStringLiteral("someone else's"));
    EXPECT_TRUE(workspace.marks().copiedRegions.empty());
    EXPECT_FALSE(workspace.marks().regionClipboardVersion);
}

TEST_F(RegionClipboard, CopyListsMainMarksBeforeRowsAndAnyLaterWriteDisablesPaste)
{
    const auto row = addRow(workspace, 1);
    row->anatomy.set(ct);
    const ImageMeasurement inRow = add(*row, circleOn(ct, {9, 6, 4}));
    const ImageMeasurement first = add(workspace, circleOn(ct, {5, 6, 4}));
    const ImageMeasurement second = add(workspace, circleOn(ct, {5, 9, 4}));
    // Selected in the row first: the copy still takes the main workspace first.
    row->marks().selectedIDs.set({inRow.id});
    // The ids are selected in reverse on purpose: the copy follows the order of the marks in the
    // list, first before second.
    workspace.marks().selectedIDs.set({second.id, first.id});

    ASSERT_TRUE(row->marks().copyRegions()) << "the row copies for its whole group";
    EXPECT_EQ(board->entries().size(), 1u);
    // One id per line without a newline at the end: the main workspace's two marks, then the
    // row's.
    EXPECT_EQ(board->string(regionType),
              uuidText(first.id) + u'\n' + uuidText(second.id) + u'\n' + uuidText(inRow.id));
    ASSERT_EQ(workspace.marks().copiedRegions.size(), 3u);
    EXPECT_TRUE(row->marks().copiedRegions.empty()) << "the clipboard lives on the annotation owner";
    EXPECT_EQ(workspace.marks().copiedRegions[0].id, first.id);
    EXPECT_EQ(workspace.marks().copiedRegions[2].id, inRow.id);
    // This equality ties the kept marks to the pasteboard. Any later write raises the count and
    // makes them stale.
    EXPECT_EQ(workspace.marks().regionClipboardVersion, board->changeCount());

    EXPECT_TRUE(workspace.marks().canPasteRegions(Pane::anatomy));
    EXPECT_TRUE(row->marks().canPasteRegions(Pane::anatomy));

    // A different type is enough: the paste is refused because the count moved on, for the row as
    // well as for the main workspace.
    board->setString(QStringLiteral("copied text"), QStringLiteral("text/plain"));
    for (Pane pane : {Pane::anatomy, Pane::fused, Pane::mip}) {
        EXPECT_FALSE(workspace.marks().canPasteRegions(pane)) << rawValue(pane).toStdString();
        EXPECT_FALSE(row->marks().canPasteRegions(pane)) << rawValue(pane).toStdString();
    }
    const auto before = idsNow();
    // Asking `canPasteRegions` first is not required. The paste refuses by itself and adds
    // nothing.
    EXPECT_FALSE(workspace.marks().pasteRegions(Pane::anatomy));
    EXPECT_EQ(idsNow(), before);
}

TEST_F(RegionClipboard, FailedCopiesKeepThePreviousClipboard)
{
    const ImageMeasurement kept = add(workspace, circleOn(ct, {5, 6, 4}));
    ASSERT_TRUE(workspace.marks().copyRegions());
    const auto version = workspace.marks().regionClipboardVersion;

    // A selected mark without a source volume ends the copy before any write.
    ImageMeasurement orphan = circleOn(nullptr, {5, 6, 4});
    // A fresh random id matches no loaded volume, so the source cannot be found that way either.
    orphan.drawingVolumeID = QUuid::createUuid();
    // Put straight into the list, bypassing `addMeasurement`, so the mark keeps its missing
    // volume.
    workspace.marks().measurements.modify([&](auto &list) { list.push_back(orphan); });
    workspace.marks().selectedIDs.set({kept.id, orphan.id});
    const auto count = board->changeCount();
    EXPECT_FALSE(workspace.marks().copyRegions());
    // An unchanged count shows that the sources are checked before the pasteboard is cleared, so
    // one bad mark does not cost the user the earlier copy.
    EXPECT_EQ(board->changeCount(), count);
    EXPECT_EQ(board->string(regionType), uuidText(kept.id));

    // A refused write leaves the pasteboard cleared and the clipboard as it was.
    workspace.marks().selectedIDs.set({kept.id});
    // Here the failure comes later, after the pasteboard has been cleared. The kept marks and
    // their version must still be those of the first copy, since they are replaced only once the
    // write succeeds.
    board->refusesWrites = true;
    EXPECT_FALSE(workspace.marks().copyRegions());
    EXPECT_TRUE(board->entries().empty());
    ASSERT_EQ(workspace.marks().copiedRegions.size(), 1u);
    EXPECT_EQ(workspace.marks().copiedRegions[0].id, kept.id);
    EXPECT_EQ(workspace.marks().regionClipboardVersion, version);
    EXPECT_FALSE(workspace.marks().canPasteRegions(Pane::anatomy)) << "the marker entry is gone";
}

TEST_F(RegionClipboard, PasteInPlaceLandsOnTheShownSliceAtTheSameInPlanePlace)
{
    const Vec3 normal = normalOf(Pane::anatomy);
    const ImageMeasurement original = add(workspace, circleOn(ct, {5, 6, 4}, normal));
    ASSERT_TRUE(workspace.marks().copyRegions());
    // Moves the shown slice from z = 4 to z = 12 after the copy, so the paste has a distance to
    // bridge.
    workspace.views().sliceLocation.set({7, 7, 12});
    const Vec3 centre = workspace.views().camera(Pane::anatomy, QSizeF(128, 128)).center;

    const auto before = idsNow();
    ASSERT_TRUE(workspace.marks().pasteRegions(Pane::anatomy));
    const auto pasted = newMarks(before);
    ASSERT_EQ(pasted.size(), 1u);
    const ImageMeasurement &mark = pasted[0];
    // Only the part of the way to the centre that lies along the normal is used. With the mark at
    // z = 4 and the slice at z = 12 the circle moves 8 mm along z and keeps x = 5 and y = 6.
    const Vec3 shift = normal * (centre - original.a).dot(normal);
    expectNear(mark.a, original.a + shift);
    expectNear(mark.b, original.b + shift);
    EXPECT_NEAR((mark.a - centre).dot(normal), 0, 1e-4);
    EXPECT_EQ(mark.targetVolume, ct);
    EXPECT_EQ(mark.ctSourceID, ct->id);
    EXPECT_FALSE(mark.emissionSourceID);
    EXPECT_EQ(mark.sourcePane, Pane::anatomy);
    // The statistics belonged to the old place, so the pasted mark starts without them and without
    // the anchors of their box.
    EXPECT_TRUE(mark.stats == Measurements{});
    EXPECT_TRUE(mark.statisticsBoxAnchors.empty());
    ASSERT_TRUE(mark.sliceAnchor) << "drawn square to the CT's axes";
    EXPECT_TRUE(mark.sliceAnchor->contains(mark.a));
}

TEST_F(RegionClipboard, PasteAtAPointPutsTheFirstAnchorThereAndTurnsTheOthersIntoThePlane)
{
    // Drawn on a plane at right angles to the target pane.
    const Vec3 drawnNormal{0, 1, 0};
    const ImageMeasurement first = add(workspace, circleOn(ct, {5, 6, 4}, drawnNormal));
    ImageMeasurement secondMark = circleOn(ct, {8, 6, 9}, drawnNormal);
    const ImageMeasurement second = add(workspace, secondMark);
    // Each `add` selects its mark alone, so both ids have to be selected together before the copy.
    workspace.marks().selectedIDs.set({first.id, second.id});
    ASSERT_TRUE(workspace.marks().copyRegions());

    const Vec3 point{10, 11, 6};
    const Vec3 normal = normalOf(Pane::anatomy);
    auto before = idsNow();
    ASSERT_TRUE(workspace.marks().pasteRegions(Pane::anatomy, point));
    auto pasted = newMarks(before);
    ASSERT_EQ(pasted.size(), 2u);
    expectNear(pasted[0].a, point);
    // From (5, 6, 4) to (8, 6, 9) this is (3, 0, 5), about 5.83 long. It lies in the drawn plane
    // but leaves the target plane, hence the turn.
    const Vec3 offset = second.a - first.a;
    // The same rotation takes the drawn normal onto the pane's, so the group turns as a rigid
    // whole: spacing is kept and the offset ends up in the plane.
    const Vec3 turned = rotate(MeasurementSession::shortestArcRotation(drawnNormal, normal), offset);
    expectNear(pasted[1].a, point + turned);
    EXPECT_NEAR((pasted[1].a - point).dot(normal), 0, 1e-4) << "the offset now lies in the pane's plane";
    EXPECT_NEAR((pasted[1].a - point).length(), offset.length(), 1e-4);
    for (const ImageMeasurement &mark : pasted) {
        expectNear(mark.normal, normal);
        // The radius of 3 survives the turn, and the rim point lies in the pane's plane together
        // with the centre.
        EXPECT_NEAR((mark.b - mark.a).length(), 3, 1e-4);
        EXPECT_NEAR((mark.b - mark.a).dot(normal), 0, 1e-4);
    }

    // On a projection the offsets are kept as they are, and only the move
    // across the viewing direction counts.
    ASSERT_TRUE(workspace.views().showsProjection(Pane::mip));
    const Vec3 view = normalOf(Pane::mip);
    // Taken again, as the first paste added two marks. The clipboard still holds the copied
    // originals, so the second paste starts from them and not from the pasted ones.
    before = idsNow();
    ASSERT_TRUE(workspace.marks().pasteRegions(Pane::mip, point));
    pasted = newMarks(before);
    ASSERT_EQ(pasted.size(), 2u);
    expectNear(pasted[1].a - pasted[0].a, offset);
    const Vec3 move = point - first.a;
    // The move is (5, 5, 2). For a view along y its middle part is dropped, and the first centre
    // lands at (10, 6, 6) instead of at the clicked depth.
    expectNear(pasted[0].a, first.a + move - view * move.dot(view));
}

TEST_F(RegionClipboard, AnEmissionRegionPastesOntoTheEmissionVolumeOfAFusedPane)
{
    const auto pet = petScan();
    workspace.nuclear.set(pet);
    ASSERT_TRUE(workspace.showsFusion(Pane::fused));
    // Drawn on the PET, which is what sends the paste to the emission volume although the fused
    // pane also shows a CT.
    add(workspace, circleOn(pet, {5, 6, 4}, normalOf(Pane::fused)));
    ASSERT_TRUE(workspace.marks().copyRegions());

    const auto before = idsNow();
    ASSERT_TRUE(workspace.marks().pasteRegions(Pane::fused));
    const auto pasted = newMarks(before);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0].targetVolume, pet);
    EXPECT_EQ(pasted[0].emissionSourceID, pet->id);
    // Just one of the two source ids is set, the one for the volume being measured.
    EXPECT_FALSE(pasted[0].ctSourceID);
    EXPECT_EQ(pasted[0].drawingVolumeID, ct->id) << "drawn on the pane's own volume";

    // Without an emission volume there is nothing to paste it onto.
    workspace.nuclear.set(nullptr);
    EXPECT_FALSE(workspace.marks().canPasteRegions(Pane::fused));
}

TEST_F(RegionClipboard, PlanarRegionsPasteOnlyOntoFramesOfTheSameStudyAndSpacingKind)
{
    const ReferenceSeries series = planarSeries(2, false);
    // References into `series`, which therefore has to outlive them.
    const auto &source = series.frames[0].planarVolume;
    const auto &sibling = series.frames[1].planarVolume;
    ImageMeasurement copy = circleOn(source, {0, 0, 0});

    Workspace frame;
    frame.nuclear.set(sibling);
    // The target is the frame the pane shows, not the one the mark was drawn on. `pasteTarget` is
    // asked directly, so no copy or pasteboard is involved.
    EXPECT_EQ(frame.marks().pasteTarget(copy, Pane::emission), sibling);

    struct Case {
        const char *what;
        QString study;
        bool calibrated;
    };
    // Each case breaks one condition: the first changes the study, the second keeps it and marks
    // the spacing as calibrated.
    for (const Case &c : {Case{"another study", QStringLiteral("1.2.9"), false},
                          Case{"other spacing", source->study, true}}) {
        const ReferenceSeries other = planarSeries(1, false, c.study, QStringLiteral("1.2.9.9"));
        // Set before the volume is shown, so the workspace only sees the frame in its final state.
        other.frames[0].planarVolume->detectorView->calibratedSpacing = c.calibrated;
        Workspace elsewhere;
        elsewhere.nuclear.set(other.frames[0].planarVolume);
        EXPECT_FALSE(elsewhere.marks().pasteTarget(copy, Pane::emission)) << c.what;
    }
}

TEST_F(RegionClipboard, PastingTwiceMakesNewMarksAndSelectsOnlyTheSecondSet)
{
    const ImageMeasurement original = add(workspace, circleOn(ct, {5, 6, 4}, normalOf(Pane::anatomy)));
    ASSERT_TRUE(workspace.marks().copyRegions());

    auto before = idsNow();
    ASSERT_TRUE(workspace.marks().pasteRegions(Pane::anatomy));
    const auto once = newMarks(before);
    // Includes the marks of the first paste, so `twice` holds only those of the second.
    before = idsNow();
    ASSERT_TRUE(workspace.marks().pasteRegions(Pane::anatomy));
    const auto twice = newMarks(before);

    ASSERT_EQ(once.size(), 1u);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_NE(once[0].id, original.id);
    EXPECT_NE(twice[0].id, once[0].id);
    // Pasted marks take new numbers instead of repeating the original's, rising with each paste.
    // The series number rises from one paste to the next as well.
    EXPECT_LT(original.number, once[0].number);
    EXPECT_LT(once[0].number, twice[0].number);
    EXPECT_LT(once[0].seriesNumber, twice[0].seriesNumber);
    // The comparison is with the whole list, so neither the original nor the first pasted mark may
    // stay selected.
    EXPECT_EQ(workspace.marks().selectedIDs(), std::vector<QUuid>{twice[0].id});
}

TEST_F(RegionClipboard, PasteIsRefusedWhileAReferenceSeriesIsShown)
{
    add(workspace, circleOn(ct, {5, 6, 4}, normalOf(Pane::anatomy)));
    ASSERT_TRUE(workspace.marks().copyRegions());
    // Confirms that pasting works at this point, so the refusal below can only come from the
    // reference series.
    ASSERT_TRUE(workspace.marks().canPasteRegions(Pane::anatomy));

    // Uses the CT's own study, so a difference in study is not what blocks the paste.
    workspace.referenceSeries.set(captureSeries(QStringLiteral("CR"), ct->study, QStringLiteral("1.2.840.10.5")));
    const auto before = idsNow();
    EXPECT_FALSE(workspace.marks().canPasteRegions(Pane::anatomy));
    EXPECT_FALSE(workspace.marks().pasteRegions(Pane::anatomy));
    EXPECT_EQ(idsNow(), before);
}

TEST(ShortestArcRotation, TakesTheFirstDirectionOntoTheSecond)
{
    struct Case {
        const char *what;
        Vec3 from;
        Vec3 to;
    };
    // All directions have unit length. The opposite pairs matter most, because there the sum of
    // both vectors vanishes and leaves no half direction to build the rotation from.
    const Case cases[] = {
        {"same", {0, 0, 1}, {0, 0, 1}},
        {"right angle", {0, 1, 0}, {0, 0, 1}},
        {"obtuse", {0, 0, 1}, Vec3{1, 0, -1}.normalized()},
        {"opposite", {0, 0, 1}, {0, 0, -1}},
        {"opposite, oblique", Vec3{1, 2, 3}.normalized(), -Vec3{1, 2, 3}.normalized()},
        {"nearly opposite", {0, 0, 1}, Vec3{0, 1e-6f, -1}.normalized()},
    };
    for (const Case &c : cases) {
        const Quaternion q = MeasurementSession::shortestArcRotation(c.from, c.to);
        // Checks the effect and not the components: a half turn has many valid axes, and all of
        // them pass.
        expectNear(rotate(q, c.from), c.to, 1e-5f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-5) << c.what;
    }
}

TEST(ShortestArcRotation, OppositeDirectionsTurnHalfwayAboutTheLeastAlignedAxis)
{
    // The normalised sum's squared length decides: 1e-12 is above 2⁻⁴⁶, 1e-16 below.
    const Quaternion arc = MeasurementSession::shortestArcRotation({0, 0, 1}, {0, 1e-6f, -1});
    EXPECT_NEAR(arc.x, -1, 1e-6);
    EXPECT_NEAR(arc.y, 0, 1e-6);

    // Here the squared length is 1e-16, below 2⁻⁴⁶ ≈ 1.4e-14, so the sum is ignored and a fixed
    // axis is used. The x and y components of (0, 0, 1) are both 0 and x wins the tie: z × x = y.
    const Quaternion half = MeasurementSession::shortestArcRotation({0, 0, 1}, {0, 1e-8f, -1});
    EXPECT_EQ(half, (Quaternion{0, 1, 0, 0})) << "about normalise(u × x)";
    // Smallest component y: the axis is u × y.
    const Quaternion aboutY = MeasurementSession::shortestArcRotation({3, 0.5f, 2}, {-3, -0.5f, -2});
    EXPECT_EQ(aboutY.w, 0);
    expectNear({aboutY.x, aboutY.y, aboutY.z}, Vec3{3, 0.5f, 2}.cross({0, 1, 0}).normalized(), 1e-6f);
}

} // namespace
