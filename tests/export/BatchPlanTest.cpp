/*
 * Checks BatchPlan, the editable description of a batch export of slices or MIP rotations,
 * together with the formats, preferences and ExportStack it builds on. Most tests hand-build a
 * volume shape or write the stacks and corners directly, set properties, then read back derived
 * values such as frame counts, levels, cameras, crops and names. Setters emit a signal pair and
 * may write through to a shared BatchPreferences object, so tests attach preferences and connect
 * counters just before the step they measure. Slice numbers start at 1 and frame numbers at 0.
 * Expected figures are mostly exact results of small sums, so a change to a margin, bound or
 * rounding rule shows up here.
 */
#include "export/BatchPlan.h"

#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Non-finite floats stand in the tables beside ordinary values, because converting them to an
// integer is undefined in C++ and the code under test has to clamp or ignore them first.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

// The locale of a test's texts, restored when it ends.
class DefaultLocale
{
public:
    // previous_ is initialised before this body runs, and a default-constructed QLocale takes the
    // current default, so the old locale is captured before it is replaced.
    explicit DefaultLocale(const char *name) { QLocale::setDefault(QLocale(QLatin1String(name))); }
    ~DefaultLocale() { QLocale::setDefault(previous_); }

private:
    // Must stay a member with default initialisation: if it were assigned after setDefault, the
    // destructor would put the test's own locale back.
    QLocale previous_;
};

// A volume's shape built by hand: voxel centres from 0 to (size − 1) × spacing
// on identity axes, the bounding box half a voxel beyond.
ExportVolumeShape boxShape(std::array<int, 3> size, Vec3 spacing)
{
    ExportVolumeShape shape;
    shape.name = QStringLiteral("CT 2.5 mm");
    // Distance from the first to the last voxel centre: 512 voxels at 0.8 mm span 511 × 0.8 =
    // 408.8 mm, not 409.6.
    const Vec3 last{float(size[0] - 1) * spacing.x, float(size[1] - 1) * spacing.y, float(size[2] - 1) * spacing.z};
    shape.center = last * 0.5f;
    for (int k = 0; k < 8; ++k) {
        // Bits 0, 1 and 2 of k choose the low or high end in x, y and z, so the eight values of k
        // visit each corner once.
        const Vec3 pick{(k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f, (k & 4) ? 1.0f : 0.0f};
        shape.cornerVoxels[std::size_t(k)] = last.times(pick);
        // pick × 2 − 1 is −1 at the low end and +1 at the high end, which pushes the corner
        // outward by half a spacing. With 200 slices of 2.5 mm, z runs from −1.25 to 498.75 while
        // the voxel centres run from 0 to 497.5.
        shape.corners[std::size_t(k)] = last.times(pick) + (pick * 2.0f - Vec3{1, 1, 1}).times(spacing) * 0.5f;
    }
    shape.spacing = spacing;
    return shape;
}

// A plan framed on a box of the given size (mm) around the origin, with a
// uniform stack per plane of 1 mm slices through it.
void frameBox(BatchPlan &plan, Vec3 extent)
{
    const Vec3 half = extent * 0.5f;
    // Clearing first lets a plan be framed again without keeping the corners of an earlier box.
    plan.corners.clear();
    for (int k = 0; k < 8; ++k)
        plan.corners.push_back({(k & 1) ? half.x : -half.x, (k & 2) ? half.y : -half.y, (k & 4) ? half.z : -half.z});
    // The MIP pane is framed on these corners, so they are filled as well and its camera can be
    // tested without a projection volume.
    plan.projectionCorners = plan.corners;
    // The fields are axis, first level, pitch, slice count and native levels. An extent of 199 mm
    // gives a first level of −99.5 and 200 slices, the last at +99.5; the extra one counts both
    // ends.
    plan.stacks[Pane::axial] = {{0, 0, 1}, -half.z, 1, std::int64_t(extent.z) + 1, {}};
    plan.stacks[Pane::sagittal] = {{1, 0, 0}, -half.x, 1, std::int64_t(extent.x) + 1, {}};
    plan.stacks[Pane::coronal] = {{0, 1, 0}, -half.y, 1, std::int64_t(extent.y) + 1, {}};
}

TEST(BatchFormat, RawValuesInPickerOrderAndExactMatching)
{
    const auto cases = allCases<BatchFormat>();
    // ASSERT rather than EXPECT, because the indexing below would run past the end if there were
    // fewer cases.
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_EQ(rawValue(cases[0]), QStringLiteral("DICOM"));
    EXPECT_EQ(rawValue(cases[1]), QStringLiteral("PNG"));
    EXPECT_EQ(rawValue(cases[2]), QStringLiteral("JPEG"));
    EXPECT_EQ(rawValue(cases[3]), QStringLiteral("MP4 Cine"));
    EXPECT_EQ(fromRawValue<BatchFormat>(u"MP4 Cine"), BatchFormat::mp4);
    // Matching is case-sensitive, and a text that matches nothing yields no value; falling back to
    // DICOM is left to batchFormatOrDicom.
    EXPECT_EQ(fromRawValue<BatchFormat>(u"mp4 cine"), std::nullopt);
    EXPECT_EQ(fromRawValue<BatchFormat>(u""), std::nullopt);
    EXPECT_EQ(batchFormatOrDicom(u"JPEG"), BatchFormat::jpeg);
    EXPECT_EQ(batchFormatOrDicom(u"TIFF"), BatchFormat::dicom);
}

TEST(BatchPreferences, DefaultsComeFromTheStation)
{
    StationConfiguration station;
    station.format = QStringLiteral("PNG");
    station.burn = true;
    const BatchPreferences preferences = BatchPreferences::fromStation(station);
    EXPECT_EQ(preferences.format, BatchFormat::png);
    EXPECT_TRUE(preferences.overlays);
    EXPECT_EQ(preferences.thickness, 3.0f);
    EXPECT_EQ(preferences.namePattern, QStringLiteral("{modality} MPR"));
    EXPECT_EQ(preferences.cropWidth, std::nullopt);

    // An unknown station format is not an error: it ends up as DICOM, just as an unknown text does
    // in batchFormatOrDicom.
    station.format = QStringLiteral("Movie");
    station.burn = false;
    EXPECT_EQ(BatchPreferences::fromStation(station).format, BatchFormat::dicom);
    EXPECT_FALSE(BatchPreferences::fromStation(station).overlays);
}

TEST(BatchPlan, FormatAndOverlaysWriteThroughToThePreferences)
{
    BatchPlan plan;
    EXPECT_EQ(plan.format(), BatchFormat::dicom);
    EXPECT_FALSE(plan.overlays());
    plan.format.set(BatchFormat::jpeg); // no preferences yet: nothing to write
    auto preferences = std::make_shared<BatchPreferences>();
    plan.preferences = preferences;
    int announced = 0;
    int changed = 0;
    QObject::connect(&plan, &BatchPlan::willChange, [&] { ++announced; });
    QObject::connect(&plan, &BatchPlan::changed, [&] { ++changed; });
    plan.format.set(BatchFormat::mp4);
    plan.overlays.set(true);
    EXPECT_EQ(preferences->format, BatchFormat::mp4);
    EXPECT_TRUE(preferences->overlays);
    // Other properties stay in the plan.
    plan.zoom.set({{Pane::axial, 2.0f}});
    plan.startAngle.set(30);
    // Four setters ran after the counters were connected: format, overlays, zoom and start angle.
    // The earlier JPEG call came before the connection and is not counted.
    EXPECT_EQ(announced, 4);
    EXPECT_EQ(changed, 4);
    // Thickness was not set on the plan, so the preference keeps its default; setting one property
    // must not copy the others across.
    EXPECT_EQ(preferences->thickness, 3.0f);
}

} // namespace

namespace {

TEST(ExportStack, NearestSliceAndLevels)
{
    // Levels run from −100 to 100 in steps of 2. Level −99 lies (−99 + 100) / 2 = 0.5 steps up, a
    // tie that rounds to the higher slice, 2.
    const ExportStack uniform{{0, 0, 1}, -100, 2, 101, {}};
    // The levels 0, 2 and 5 are uneven, so the nearest one is found by distance: 3.4 is 1.4 from
    // level 2 and 1.6 from level 5, giving slice 2, while 3.6 gives slice 3.
    const ExportStack native{{0, 0, 1}, 0, 2, 3, {0, 2, 5}};
    struct Case {
        const char *name;
        // A reference, so the two stacks above have to outlive the table.
        const ExportStack &stack;
        float level;
        std::int64_t slice;
    };
    const Case cases[] = {
        {"on slice 1", uniform, -100, 1},
        {"half a pitch rounds up", uniform, -99, 2},
        {"below the first, clamped", uniform, -101.5f, 1},
        {"beyond the last, clamped", uniform, 500, 101},
        {"not a number", uniform, notANumber, 1},
        {"infinitely high", uniform, infinite, 101},
        {"infinitely low", uniform, -infinite, 1},
        {"native tie goes up", native, 1, 2},
        {"native nearer the lower", native, 3.4f, 2},
        {"native nearer the higher", native, 3.6f, 3},
        {"native below all", native, -7, 1},
        {"native above all", native, 99, 3},
        {"native not a number", native, notANumber, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.stack.slice(c.level), c.slice) << c.name;
    // Slice numbers start at 1, so slice 3 lies two pitches above the first: −100 + 2 × 2 = −96.
    EXPECT_EQ(uniform.level(3), -96.0f);
    // Native levels take precedence over the pitch: first level and pitch alone would give 0 + 2 ×
    // 2 = 4 here.
    EXPECT_EQ(native.level(3), 5.0f);
    // Slices beyond the native levels take the nearest one.
    EXPECT_EQ(native.level(9), 5.0f);
    EXPECT_EQ(native.level(-4), 0.0f);
    // A stack of pitch 0 (a damaged file) still answers within its slices.
    const ExportStack flat{{0, 0, 1}, 0, 0, 5, {}};
    // In floating point 3 / 0 is infinite and 0 / 0 is not a number, and the answers agree with
    // the table above: infinitely high gives the last slice, not a number the first.
    EXPECT_EQ(flat.slice(3), 5);
    EXPECT_EQ(flat.slice(0), 1);
}

TEST(BatchPlan, TargetsInListOrder)
{
    EXPECT_EQ(BatchPlan::targets(), (std::vector<Pane>{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip}));
}

TEST(BatchPlanConfigure, StacksFollowTheVolume)
{
    BatchPlan plan;
    // Set before configure so that the check below can tell a kept target from one reset to the
    // default, axial.
    plan.target.set(Pane::coronal);
    plan.configure(boxShape({512, 512, 200}, {0.8f, 0.8f, 2.5f}), QStringLiteral("PT/CT"), std::nullopt, {}, nullptr);
    const ExportStack &axial = plan.stacks.at(Pane::axial);
    // On identity axes the slices coincide with the voxel planes: 497.5 mm / 2.5 mm + 1 = 200
    // axially, and 408.8 / 0.8 + 1 = 512 in the other two planes.
    EXPECT_EQ(axial.count, 200);
    EXPECT_FLOAT_EQ(axial.pitch, 2.5f);
    EXPECT_FLOAT_EQ(axial.first, 0);
    EXPECT_TRUE(axial.nativeLevels.empty());
    for (const Pane pane : {Pane::sagittal, Pane::coronal}) {
        EXPECT_EQ(plan.stacks.at(pane).count, 512);
        EXPECT_FLOAT_EQ(plan.stacks.at(pane).pitch, 0.8f);
    }
    EXPECT_EQ(plan.target(), Pane::coronal); // left as the workspace set it
    EXPECT_EQ(plan.sourceName, QStringLiteral("CT 2.5 mm"));
    EXPECT_EQ(plan.modalityName, QStringLiteral("PT/CT"));
    EXPECT_EQ(plan.corners.size(), 8u);
    EXPECT_EQ(plan.projectionCorners, plan.corners); // no projection volume: the source's
}

TEST(BatchPlanConfigure, UnevenSlicesGiveNativeAxialLevels)
{
    const auto volume = Volume::create({.name = QStringLiteral("PET"),
                                        .modality = QStringLiteral("PT"),
                                        .size = {4, 4, 3},
                                        .spacing = {1, 1, 2},
                                        .voxels = std::vector<float>(48, 1.0f),
                                        .depths = {0, 0.4f, 2}});
    BatchPlan plan;
    // This overload takes the volume itself, so unlike a hand-built shape it also exercises the
    // reading of uneven slice depths.
    plan.configure(*volume, QStringLiteral("PT"), nullptr, {}, nullptr);
    const ExportStack &axial = plan.stacks.at(Pane::axial);
    // Depths are given in units of the z spacing: 0, 0.4 and 2 times 2 mm become levels 0, 0.8 and
    // 4. They concern the axial stack alone; the in-plane directions stay uniform.
    EXPECT_EQ(axial.nativeLevels, (std::vector<float>{0, 0.8f, 4}));
    EXPECT_EQ(axial.count, 3);
    EXPECT_EQ(axial.first, 0.0f);
    EXPECT_TRUE(plan.stacks.at(Pane::sagittal).nativeLevels.empty());
    EXPECT_TRUE(plan.stacks.at(Pane::coronal).nativeLevels.empty());
    EXPECT_EQ(plan.stacks.at(Pane::sagittal).count, 4);
}

TEST(BatchPlanConfigure, TiltedBaseCameraGivesTheAxis)
{
    const float c = std::cos(0.3f);
    const float s = std::sin(0.3f);
    Camera tilted;
    tilted.right = {1, 0, 0};
    tilted.down = {0, c, -s};
    // right × down gives (0, s, c), the z axis tilted by 0.3 radians towards y. The three vectors
    // have to stay orthonormal, since the normal becomes the axis of the stack.
    tilted.normal = Vec3{1, 0, 0}.cross(tilted.down);
    tilted.size = QSizeF(300, 300);
    BatchPlan plan;
    plan.configure(boxShape({100, 100, 50}, {1, 1, 2}), QStringLiteral("CT"), std::nullopt,
                   {{Pane::axial, tilted}}, nullptr);
    const ExportStack &axial = plan.stacks.at(Pane::axial);
    EXPECT_EQ(axial.axis, tilted.normal);
    // The extent of the corner voxels along the tilted normal, at its native pitch.
    float lo = infinite;
    float hi = -infinite;
    for (const Vec3 &corner : boxShape({100, 100, 50}, {1, 1, 2}).cornerVoxels) {
        lo = std::min(lo, corner.dot(tilted.normal));
        hi = std::max(hi, corner.dot(tilted.normal));
    }
    // The pitch is the inverse length of the normal measured in voxels, where the 2 is the z
    // spacing. Untilted it would be 2 mm; here it is about 1.78 mm, and the extent of about 122.88
    // mm gives 69 steps and so 70 slices.
    const float pitch = 1 / Vec3{tilted.normal.x, tilted.normal.y, tilted.normal.z / 2}.length();
    EXPECT_EQ(axial.count, std::int64_t(std::round((hi - lo) / pitch)) + 1);
    EXPECT_FLOAT_EQ(axial.first, lo);
    EXPECT_EQ(plan.bases.size(), 1u);
}

TEST(BatchPlanConfigure, ZeroSpacingLeavesOneSliceWithoutUndefinedArithmetic)
{
    ExportVolumeShape shape = boxShape({10, 10, 10}, {1, 1, 1});
    // The corner voxels still span 0 to 9 in x. Dividing that extent by a zero pitch would be
    // infinite, and the conversion to a slice count undefined, so the stack has to settle for one
    // slice.
    shape.spacing = {0, 1, 1};
    const ExportStack sagittal = BatchPlan::stackAlong(shape, {1, 0, 0});
    EXPECT_EQ(sagittal.count, 1);
    const ExportStack axial = BatchPlan::stackAlong(shape, {0, 0, 1});
    // The axial axis has no x part, so the zero spacing must not spoil it through a 0 / 0 term; 9
    // / 1 + 1 = 10 slices remain.
    EXPECT_EQ(axial.count, 10);
    // Corners that are not numbers: still one slice.
    for (Vec3 &corner : shape.cornerVoxels)
        corner = {notANumber, notANumber, notANumber};
    EXPECT_EQ(BatchPlan::stackAlong(shape, {0, 0, 1}).count, 1);
}

TEST(BatchPlanConfigure, TakesTheDefaultsAndWritesThemBack)
{
    auto preferences = std::make_shared<BatchPreferences>();
    preferences->format = BatchFormat::png;
    preferences->overlays = true;
    preferences->thickness = 5;
    preferences->namePattern = QStringLiteral("{series} export");
    preferences->cropWidth = 0.5;
    BatchPlan plan;
    int changes = 0;
    QObject::connect(&plan, &BatchPlan::changed, [&] { ++changes; });
    plan.configure(boxShape({10, 10, 10}, {1, 1, 1}), QStringLiteral("CT"), std::nullopt, {}, preferences);
    EXPECT_EQ(plan.format(), BatchFormat::png);
    EXPECT_TRUE(plan.overlays());
    EXPECT_EQ(plan.thickness(), 5.0f);
    EXPECT_EQ(plan.namePattern(), QStringLiteral("{series} export"));
    EXPECT_EQ(plan.restoredWidth, 0.5);
    // The four announcements match the four properties checked above: format, overlays, thickness
    // and name pattern. restoredWidth is a plain member and is assigned without a signal.
    EXPECT_EQ(changes, 4);
    // The plan holds the same object, not a copy, so later edits of the plan reach the preferences
    // the caller passed in.
    EXPECT_EQ(plan.preferences, preferences);
}

TEST(BatchPlanFrames, CountsValidityAndNames)
{
    BatchPlan fresh;
    EXPECT_EQ(fresh.target(), Pane::axial);
    EXPECT_EQ(fresh.rotationStep(), 10);
    EXPECT_EQ(fresh.thickness(), 3.0f);
    // No stack exists before configure, hence no frames. isExportable is nevertheless true,
    // because it judges the settings and not the count; a caller that needs frames has to check
    // both.
    EXPECT_EQ(fresh.frameCount(), 0);
    EXPECT_TRUE(fresh.isExportable());
    // With no modality set the placeholder becomes empty text, and the space after it is kept.
    EXPECT_EQ(fresh.expandedName(), QStringLiteral(" MPR"));

    struct MipCase {
        std::int64_t step;
        std::int64_t frames;
        bool exportable;
    };
    // The frame count is 360 / step rounded up: a step of 7 gives 51.4, so 52 frames. Steps below
    // 1 count as 1, and steps outside 1 to 360 are not exportable even though a count is returned.
    // The largest integer is included because adding to the step in order to round up would
    // overflow.
    for (const MipCase c : {MipCase{10, 36, true}, MipCase{7, 52, true}, MipCase{360, 1, true},
                            MipCase{0, 360, false}, MipCase{-5, 360, false}, MipCase{361, 1, false},
                            MipCase{std::numeric_limits<std::int64_t>::max(), 1, false}}) {
        BatchPlan plan;
        plan.target.set(Pane::mip);
        plan.rotationStep.set(c.step);
        EXPECT_EQ(plan.frameCount(), c.frames) << c.step;
        EXPECT_EQ(plan.isExportable(), c.exportable) << c.step;
    }

    struct SpanCase {
        float span;
        float thickness;
        std::int64_t frames;
        bool exportable;
    };
    // Frames are the whole thicknesses that fit in the span, plus one: 99 / 3 + 1 and 100 / 3 + 1
    // both give 34. Too thin or non-finite values give 0 frames, while 300 still gives 1 but is
    // not exportable. 3e38 / 0.1 exceeds the float range and has to clamp to the largest 32-bit
    // count.
    for (const SpanCase c : {SpanCase{99, 3, 34, true}, SpanCase{100, 3, 34, true}, SpanCase{0, 3, 1, true},
                             SpanCase{99, 0.05f, 0, false}, SpanCase{99, 300, 1, false}, SpanCase{99, notANumber, 0, false},
                             SpanCase{99, infinite, 0, false}, SpanCase{3e38f, 0.1f, std::numeric_limits<std::int32_t>::max(), true}}) {
        BatchPlan plan;
        // Two slices with the span as their pitch make a stack exactly that long.
        plan.stacks[Pane::axial] = {{0, 0, 1}, 0, c.span, 2, {}};
        plan.thickness.set(c.thickness);
        EXPECT_EQ(plan.frameCount(), c.frames) << c.span << " at " << c.thickness;
        EXPECT_EQ(plan.isExportable(), c.exportable) << c.span << " at " << c.thickness;
    }

    BatchPlan named;
    named.target.set(Pane::coronal);
    named.thickness.set(2.5f);
    named.namePattern.set(QStringLiteral("{plane} {thickness} mm"));
    EXPECT_EQ(named.expandedName(), QStringLiteral("Coronal 2.5 mm"));
    {
        // The inner scope ends the German locale before the next checks, which expect a decimal
        // point again.
        const DefaultLocale german("de_DE");
        EXPECT_EQ(named.expandedName(), QStringLiteral("Coronal 2,5 mm"));
    }
    named.thickness.set(3);
    EXPECT_EQ(named.expandedName(), QStringLiteral("Coronal 3 mm"));
    // At most three decimals are written, rounded, so 1.23456 becomes 1.235, while whole numbers
    // such as 3 above carry no decimals.
    named.thickness.set(1.23456f);
    EXPECT_EQ(named.expandedName(), QStringLiteral("Coronal 1.235 mm"));
    // Later placeholders apply to text an earlier one produced.
    named.modalityName = QStringLiteral("{plane}");
    named.namePattern.set(QStringLiteral("{modality}"));
    EXPECT_EQ(named.expandedName(), QStringLiteral("Coronal"));
    // A pattern of spaces would leave a file without a usable name, so it blocks the export
    // although thickness and target are valid.
    named.namePattern.set(QStringLiteral("   "));
    EXPECT_FALSE(named.isExportable());

    // A projection's movie is named for the one volume it shows.
    BatchPlan projection;
    projection.modalityName = QStringLiteral("PT/CT");
    projection.namePattern.set(QStringLiteral("{modality} MIP"));
    EXPECT_EQ(projection.expandedName(), QStringLiteral("PT/CT MIP"));
    projection.target.set(Pane::mip);
    // Of a fused name the part before the slash is used, and only for the MIP target; the slice
    // planes keep PT/CT.
    EXPECT_EQ(projection.expandedName(), QStringLiteral("PT MIP"));
    projection.modalityName = QStringLiteral("CT");
    EXPECT_EQ(projection.expandedName(), QStringLiteral("CT MIP"));
}

TEST(BatchPlanFrames, FrameLevelsAndTheFrozenCopy)
{
    BatchPlan plan;
    plan.stacks[Pane::axial] = {{0, 0, 1}, -50, 2, 51, {}};
    plan.ranges.set({{Pane::axial, {11, 40}}});
    // Frame 0 lies on slice 11, at −50 + 10 × 2 = −30. Later frames advance by the thickness of 3
    // mm and not by the pitch of 2, so frame 2 lies at −24.
    EXPECT_EQ(plan.frameLevel(0), -30.0f);
    EXPECT_EQ(plan.frameLevel(2), -24.0f);

    plan.namePattern.set(QStringLiteral("{modality} MPR"));
    plan.modalityName = QStringLiteral("CT");
    plan.sourceName = QStringLiteral("Chest");
    plan.preferences = std::make_shared<BatchPreferences>();
    plan.crops.set({{Pane::axial, QRectF(0.1, 0.2, 0.5, 0.4)}});
    plan.startAngle.set(12);
    plan.wheelRemainders[Pane::axial] = 0.3f;
    const std::unique_ptr<BatchPlan> frozen = plan.copy();
    // copy() writes the expanded name into the pattern and clears the names it came from, so
    // expanding it again gives the same text whatever the original plan does later.
    EXPECT_EQ(frozen->namePattern(), QStringLiteral("CT MPR"));
    EXPECT_EQ(frozen->expandedName(), plan.expandedName());
    EXPECT_TRUE(frozen->modalityName.isEmpty());
    EXPECT_TRUE(frozen->sourceName.isEmpty());
    // Without preferences, setters on the copy cannot write to the user's defaults.
    EXPECT_FALSE(frozen->preferences);
    EXPECT_TRUE(frozen->wheelRemainders.empty());
    EXPECT_EQ(frozen->ranges(), plan.ranges());
    EXPECT_EQ(frozen->crops(), plan.crops());
    EXPECT_EQ(frozen->stacks, plan.stacks);
    EXPECT_EQ(frozen->startAngle(), 12.0f);

    BatchPlan mip;
    mip.target.set(Pane::mip);
    mip.startAngle.set(5);
    mip.rotationStep.set(15);
    // For the MIP target the level is an angle in degrees: 5 + 3 × 15 = 50.
    EXPECT_EQ(mip.frameLevel(3), 50.0f);
}

TEST(BatchPlanGeometry, CamerasOfThePanes)
{
    BatchPlan plan;
    frameBox(plan, {400, 400, 100});
    const Camera axial = plan.exportCamera(Pane::axial, std::nullopt, QSizeF(512, 512));
    // The scale is millimetres per point with a 2 % margin around the box: 400 × 1.02 / 512 =
    // 0.796875.
    EXPECT_FLOAT_EQ(axial.scale, 0.796875f);
    EXPECT_EQ(axial.right, (Vec3{1, 0, 0}));
    EXPECT_EQ(axial.down, (Vec3{0, 1, 0}));
    EXPECT_EQ(axial.sliceThickness, 3.0f);
    // No current slice: the target shows the middle of its range.
    EXPECT_NEAR(axial.center.z, plan.frameLevel(plan.previewFrame()), 1e-4);
    plan.slices.set({{Pane::axial, 21}});
    // Slice 21 lies 20 pitches of 1 mm above the first level of −50, and a current slice takes
    // precedence over the middle of the range.
    EXPECT_FLOAT_EQ(plan.exportCamera(Pane::axial, std::nullopt, QSizeF(512, 512)).center.z, -30);

    const Camera projection = plan.exportCamera(Pane::mip, 90.0f, QSizeF(512, 512));
    EXPECT_NEAR(projection.right.x, 0, 1e-6);
    // At 90° the view's right turns from +x to +y, and the normal, right × down with down at −z,
    // points to −x.
    EXPECT_NEAR(projection.right.y, 1, 1e-6);
    EXPECT_NEAR(projection.normal.x, -1, 1e-6);
    EXPECT_NEAR(projection.normal.y, 0, 1e-6);
    EXPECT_EQ(plan.exportCamera(Pane::mip, 0.0f, QSizeF(512, 512)).right, (Vec3{1, 0, 0}));

    plan.flips.set({{Pane::coronal, Vec2{-1, 1}}});
    plan.pan.set({{Pane::coronal, Vec2{10, 0}}});
    const Camera coronal = plan.exportCamera(Pane::coronal, std::nullopt, QSizeF(512, 512));
    EXPECT_EQ(coronal.right, (Vec3{-1, 0, 0}));
    EXPECT_EQ(coronal.down, (Vec3{0, 0, -1}));
    // The flip mirrors right but not the normal: recomputing it from the flipped right would give
    // −y and turn the slice direction round.
    EXPECT_EQ(coronal.normal, (Vec3{0, 1, 0}));
    // The pan moves along the unflipped right: +10 mm in x.
    EXPECT_FLOAT_EQ(coronal.center.x, 10);

    const float unzoomed = plan.exportCamera(Pane::sagittal, std::nullopt, QSizeF(512, 512)).scale;
    plan.zoom.set({{Pane::sagittal, 2.0f}});
    // Zoom divides the scale, so at zoom 2 a point covers half the millimetres.
    EXPECT_FLOAT_EQ(plan.exportCamera(Pane::sagittal, std::nullopt, QSizeF(512, 512)).scale, unzoomed / 2);

    // A view of no size divides by 1, never by 0.
    const Camera empty = plan.exportCamera(Pane::axial, std::nullopt, QSizeF(0, 0));
    EXPECT_TRUE(std::isfinite(empty.scale));
}

TEST(BatchPlanGeometry, OutputFramesFollowTheCrop)
{
    struct Case {
        QRectF crop;
        QSizeF pixels;
    };
    // The longer side of the crop is scaled to 512 pixels: 200 × 100 points become 512 × 256.
    // Sides under one point count as one when the factor is taken, so 0.5 × 0.25 points become 256
    // × 128 and not a full-size frame. A width that is not a number ends as one pixel.
    for (const Case &c : {Case{QRectF(0, 0, 200.0 / 512, 100.0 / 512), QSizeF(512, 256)},
                          Case{QRectF(0, 0, 0.5 / 512, 0.25 / 512), QSizeF(256, 128)},
                          Case{QRectF(0, 0, std::nan(""), 0.5), QSizeF(1, 512)}}) {
        BatchPlan plan;
        frameBox(plan, {400, 400, 100});
        plan.crops.set({{Pane::axial, c.crop}});
        EXPECT_EQ(plan.frameCamera(0).size, c.pixels) << c.crop.width();
    }

    BatchPlan plan;
    frameBox(plan, {200, 400, 100});
    // A stored size under one point counts as missing.
    plan.previewSizes.set({{Pane::axial, QSizeF(0, 300)}});
    EXPECT_EQ(plan.previewSize(), QSizeF(512, 512));
    plan.previewSizes.set({{Pane::axial, QSizeF(640, 480)}});
    EXPECT_EQ(plan.previewSize(), QSizeF(640, 480));

    // The default crop frames the box at zoom 1; a remembered width wins.
    plan.previewSizes.set({});
    const QRectF crop = plan.normalizedCrop();
    // The taller side sets the scale, 400 × 1.02 / 512 = 0.796875 mm per point, so the 200 mm
    // width covers about 251 of 512 points, or 0.49. The height would be 1 / 1.02, about 0.9804,
    // and is capped at 0.98.
    EXPECT_NEAR(crop.width(), 200 / (400 * 1.02 / 512) / 512, 1e-5);
    EXPECT_DOUBLE_EQ(crop.height(), 0.98); // the most a default crop covers
    EXPECT_NEAR(crop.center().x(), 0.5, 1e-9);
    plan.restoredWidth = 0.5;
    EXPECT_EQ(plan.normalizedCrop().width(), 0.5);
    // Only the width is remembered; the height is still derived from the box.
    EXPECT_NEAR(plan.normalizedCrop().height(), crop.height(), 1e-12);
    plan.target.set(Pane::mip);
    EXPECT_EQ(plan.normalizedCrop(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(plan.geometryDescription(), QStringLiteral("3D MIP"));
}

TEST(BatchPlanGeometry, DescriptionIsTheSameInEveryLocale)
{
    BatchPlan plan;
    frameBox(plan, {512, 512, 100});
    // Slice 12 lies at 15 + 11 × 2.5 = 42.5 mm, and the span of 40 × 2.5 = 100 mm at 3 mm
    // thickness gives the 34 frames in the text.
    plan.stacks[Pane::axial] = {{0, 0, 1}, 15, 2.5f, 41, {}};
    plan.slices.set({{Pane::axial, 12}});
    // Zoom 1.02 cancels the 2 % margin, so one point is one millimetre. The crop starting at point
    // (131, 96) then begins at 131 − 256 = −125 and 96 − 256 = −160 mm.
    plan.zoom.set({{Pane::axial, 1.02f}});
    plan.crops.set({{Pane::axial, QRectF(131.0 / 512, 96.0 / 512, 250.0 / 512, 250.0 / 512)}});
    const QString expected = QStringLiteral(
        "Slice 12. 34 export frames. Crop origin LPS mm -125.000000, -160.000000, 42.500000. Row direction "
        "1.000000, 0.000000, 0.000000. Column direction 0.000000, 1.000000, 0.000000. Field of view mm "
        "250.0 \u00D7 250.0.");
    EXPECT_EQ(plan.geometryDescription(), expected);
    const DefaultLocale german("de_DE");
    EXPECT_EQ(plan.geometryDescription(), expected);
    plan.thickness.set(0.05f);
    // With too small a thickness there is no frame to describe, so just the plane's name is left.
    EXPECT_EQ(plan.geometryDescription(), QStringLiteral("Axial"));
}

TEST(BatchPlanEditing, RangesSlicesAndCrops)
{
    const auto prepared = [](BatchPlan &plan) {
        frameBox(plan, {400, 400, 199}); // 200 axial slices, 1 mm apart
    };
    struct Case {
        const char *name;
        std::function<void(BatchPlan &)> edit;
        std::function<void(const BatchPlan &)> check;
    };
    const std::vector<Case> cases{
        {"upper end beyond the stack stores nothing", [](BatchPlan &p) { p.setRangeEnd(250, false); },
         [](const BatchPlan &p) {
             // The second argument of setRangeEnd is true for the lower end. Here 250 clamps to
             // 200, which leaves the full stack selected, and a full range is represented by no
             // entry; range() then answers 1 to 200.
             EXPECT_TRUE(p.ranges().empty());
             EXPECT_EQ(p.range(), (ExportSliceRange{1, 200}));
             EXPECT_EQ(p.slices().at(Pane::axial), 200);
         }},
        {"lower end below 1 shows slice 1", [](BatchPlan &p) { p.setRangeEnd(0, true); },
         [](const BatchPlan &p) { EXPECT_EQ(p.slices().at(Pane::axial), 1); }},
        {"lower end past the upper", [](BatchPlan &p) {
             p.ranges.set({{Pane::axial, {50, 80}}});
             // The dragged end stops at the other one, which stays put, so a range keeps at least
             // one slice.
             p.setRangeEnd(90, true);
         },
         [](const BatchPlan &p) { EXPECT_EQ(p.range(), (ExportSliceRange{80, 80})); }},
        {"upper end below the lower", [](BatchPlan &p) {
             p.ranges.set({{Pane::axial, {50, 80}}});
             p.setRangeEnd(10, false);
         },
         [](const BatchPlan &p) { EXPECT_EQ(p.range(), (ExportSliceRange{50, 50})); }},
        {"huge ends clamp", [](BatchPlan &p) {
             p.setRangeEnd(std::numeric_limits<std::int64_t>::max(), true);
             p.setRangeEnd(std::numeric_limits<std::int64_t>::min(), false);
         },
         [](const BatchPlan &p) { EXPECT_EQ(p.range(), (ExportSliceRange{200, 200})); }},
        {"shift up clamps to the stack", [](BatchPlan &p) {
             p.ranges.set({{Pane::axial, {150, 190}}});
             // The arguments are the range and the slice at the start of the drag, with the shift
             // between them. Only 10 of the 30 slices fit above 190, and both the range and the
             // shown slice move by that 10, so the range keeps its 41 slices.
             p.shiftRange(150, 190, 30, 170);
         },
         [](const BatchPlan &p) {
             EXPECT_EQ(p.range(), (ExportSliceRange{160, 200}));
             EXPECT_EQ(p.slices().at(Pane::axial), 180);
         }},
        {"shift down clamps to slice 1", [](BatchPlan &p) {
             p.ranges.set({{Pane::axial, {150, 190}}});
             p.shiftRange(150, 190, -200, 150);
         },
         [](const BatchPlan &p) { EXPECT_EQ(p.range(), (ExportSliceRange{1, 41})); }},
        {"fractional scrolls add up", [](BatchPlan &p) {
             p.slices.set({{Pane::axial, 100}});
             p.scrollSlice(Pane::axial, 0.4f);
             p.scrollSlice(Pane::axial, 0.4f);
             EXPECT_EQ(p.slices().at(Pane::axial), 100);
             // The remainder reaches 0.4 + 0.4 + 0.4 = 1.2, which yields one slice and leaves 0.2
             // for the next scroll.
             p.scrollSlice(Pane::axial, 0.4f);
         },
         [](const BatchPlan &p) {
             EXPECT_EQ(p.slices().at(Pane::axial), 101);
             EXPECT_NEAR(p.wheelRemainders.at(Pane::axial), 0.2f, 1e-5);
         }},
        {"a negative scroll", [](BatchPlan &p) {
             p.slices.set({{Pane::axial, 100}});
             p.scrollSlice(Pane::axial, -1.5f);
         },
         [](const BatchPlan &p) {
             // The sum is truncated towards zero: −1.5 gives one slice down and keeps −0.5, where
             // rounding down would give two.
             EXPECT_EQ(p.slices().at(Pane::axial), 99);
             EXPECT_FLOAT_EQ(p.wheelRemainders.at(Pane::axial), -0.5f);
         }},
        {"sagittal scrolls against its axis", [](BatchPlan &p) {
             p.slices.set({{Pane::sagittal, 100}});
             p.scrollSlice(Pane::sagittal, 1);
         },
         [](const BatchPlan &p) { EXPECT_EQ(p.slices().at(Pane::sagittal), 99); }},
        {"scrolls stop at the ends", [](BatchPlan &p) {
             p.slices.set({{Pane::axial, 3}});
             p.scrollSlice(Pane::axial, -1e30f);
             // A value that is not a number must neither move the slice nor stick in the
             // remainder, where it would spoil later scrolls.
             p.scrollSlice(Pane::axial, notANumber);
         },
         [](const BatchPlan &p) { EXPECT_EQ(p.slices().at(Pane::axial), 1); }},
        {"sync moves every stack to a point", [](BatchPlan &p) { p.syncSlices({-100, 50, -1}); },
         [](const BatchPlan &p) {
             // Each stack takes its own coordinate: z = −1 lies 98.5 pitches above −99.5 and
             // rounds up to slice 100, x = −100 gives 100 + 1 and y = 50 gives 250 + 1.
             EXPECT_EQ(p.slices(), (std::map<Pane, std::int64_t>{
                                       {Pane::axial, 100}, {Pane::sagittal, 101}, {Pane::coronal, 251}}));
         }},
        {"right crop edge past the left on 512 points", [](BatchPlan &p) {
             p.crops.set({{Pane::axial, QRectF(0.2, 0.2, 0.5, 0.5)}});
             p.dragCropEdge(true, false, {-1000, 0, 0});
         },
         [](const BatchPlan &p) {
             // The left edge stays at 0.2 and the width stops at three points of the 512-point
             // preview. Horizontal drags also store the new width in the preferences.
             EXPECT_NEAR(p.crops().at(Pane::axial).width(), 3.0 / 512, 1e-12);
             EXPECT_DOUBLE_EQ(p.crops().at(Pane::axial).x(), 0.2);
             EXPECT_NEAR(*p.preferences->cropWidth, 3.0 / 512, 1e-12);
         }},
        {"left crop edge stops at 0", [](BatchPlan &p) {
             p.crops.set({{Pane::axial, QRectF(0.2, 0.2, 0.5, 0.5)}});
             p.dragCropEdge(true, true, {-1000, 0, 0});
         },
         [](const BatchPlan &p) {
             EXPECT_DOUBLE_EQ(p.crops().at(Pane::axial).x(), 0);
             // The right edge stays at 0.2 + 0.5 = 0.7, so the width grows to 0.7 rather than the
             // whole crop sliding left.
             EXPECT_NEAR(p.crops().at(Pane::axial).width(), 0.7, 1e-12);
         }},
        {"bottom edge on a 40-point preview", [](BatchPlan &p) {
             p.previewSizes.set({{Pane::axial, QSizeF(40, 40)}});
             p.crops.set({{Pane::axial, QRectF(0.2, 0.2, 0.5, 0.5)}});
             p.dragCropEdge(false, false, {0, -1000, 0});
         },
         [](const BatchPlan &p) {
             // On a preview this small three points would be 3 / 40 = 0.075 of the height, and the
             // smaller limit of 0.05 applies instead.
             EXPECT_NEAR(p.crops().at(Pane::axial).height(), 0.05, 1e-12);
             EXPECT_FALSE(p.preferences->cropWidth); // vertical drags keep the width
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatchPlan plan;
        prepared(plan);
        // Each case gets a new plan and new preferences, so a stored crop width cannot leak into
        // the next case.
        plan.preferences = std::make_shared<BatchPreferences>();
        c.edit(plan);
        c.check(plan);
    }
}

TEST(BatchPlanEditing, ADragThatChangesNothingStoresNothing)
{
    BatchPlan plan;
    frameBox(plan, {400, 400, 199});
    plan.preferences = std::make_shared<BatchPreferences>();
    plan.crops.set({{Pane::axial, QRectF(0, 0.2, 0.5, 0.5)}});
    int changes = 0;
    QObject::connect(&plan, &BatchPlan::changed, [&] { ++changes; });
    plan.dragCropEdge(true, true, {-1000, 0, 0}); // already at 0
    plan.dragCropEdge(true, true, {notANumber, 0, 0});
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(plan.preferences->cropWidth);
}

TEST(BatchPlanWriteThrough, ThicknessOnlyWithinBounds)
{
    BatchPlan plan;
    auto preferences = std::make_shared<BatchPreferences>();
    plan.preferences = preferences;
    for (const float value : {250.0f, notANumber, infinite, 0.05f}) {
        plan.thickness.set(value);
        EXPECT_EQ(preferences->thickness, 3.0f) << value;
    }
    // Both bounds, 0.1 and 200, are themselves accepted. The plan takes the values outside them
    // too, but the preference keeps the last valid one.
    plan.thickness.set(0.1f);
    EXPECT_EQ(preferences->thickness, 0.1f);
    plan.thickness.set(200);
    EXPECT_EQ(preferences->thickness, 200.0f);
    plan.namePattern.set(QStringLiteral("{plane}"));
    EXPECT_EQ(preferences->namePattern, QStringLiteral("{plane}"));
    // Also an equal value is announced.
    int changes = 0;
    QObject::connect(&plan, &BatchPlan::changed, [&] { ++changes; });
    // The target is already axial by default and the thickness already 200. Observers therefore
    // cannot take a signal as proof that a value differs.
    plan.target.set(Pane::axial);
    plan.thickness.set(200);
    EXPECT_EQ(changes, 2);
}

TEST(BatchPlanSaved, RestoreGoesThroughTheSettersAndRecomputesNothing)
{
    BatchPlan source;
    frameBox(source, {400, 400, 199});
    source.target.set(Pane::mip);
    source.rotationStep.set(15);
    source.crops.set({{Pane::axial, QRectF(0.1, 0.2, 0.3, 0.4)}, {Pane::mip, QRectF(0, 0, 0.9, 0.8)}});
    source.restoredWidth = 0.6;
    BatchPlan::Saved saved = source.snapshot();
    // An out-of-bounds thickness in the saved state shows that restore neither clamps nor rejects
    // it, while the setter still keeps it out of the preferences.
    saved.thickness = 500;

    BatchPlan restored;
    auto preferences = std::make_shared<BatchPreferences>();
    restored.preferences = preferences;
    int changes = 0;
    QObject::connect(&restored, &BatchPlan::changed, [&] { ++changes; });
    restored.restore(saved);
    // Equality of the whole snapshot also covers the crops and the restored width, so none of them
    // may be recomputed on the way in.
    EXPECT_EQ(restored.snapshot(), saved);
    EXPECT_EQ(restored.thickness(), 500.0f);
    EXPECT_EQ(preferences->thickness, 3.0f); // out of bounds: not written through
    EXPECT_FALSE(preferences->cropWidth);    // the restored width stays in the plan
    // Since equal values are announced as well, the count does not depend on what was saved; it
    // changes when a published property is added to or removed from restore.
    EXPECT_EQ(changes, 15); // one per published property
}

} // namespace
