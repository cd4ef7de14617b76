/*
 * Checks what Volume::create derives from its parameters, what it refuses, and what carries over
 * when withVoxels makes a volume with new values. Tests start from a valid parameter set made by
 * the helpers, change the fields of interest and read the finished volume or the ImportError
 * message. The rest covers state attached after creation: tracer calibration, the detector view,
 * the annotation study and the metal reduction controller. That state sits on one volume, so
 * several tests check that a derived volume does not inherit it.
 */
#include "base/ImportError.h"
#include "volume/Volume.h"
#include "volume/TracerCalibration.h"
#include "mar/MetalReduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <type_traits>

namespace {

// The size is passed apart from the voxels, so nothing here makes them agree; create has to check
// that. Window, thickness and depths stay unset, which leaves create to apply its defaults.
Volume::Parameters cube(const QString &modality, std::vector<float> voxels, std::array<std::int64_t, 3> size)
{
    Volume::Parameters p;
    p.name = modality + QStringLiteral(" test");
    p.modality = modality;
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.4");
    p.unit = modality == u"CT" ? QStringLiteral("HU") : QStringLiteral("a.u.");
    p.size = size;
    p.spacing = {1, 1, 2};
    p.voxels = std::move(voxels);
    p.sourceStack = QStringLiteral("series/sop1/0/sop9/0/2");
    return p;
}

Volume::Parameters line(const QString &modality, std::vector<float> voxels)
{
    // The count is read before the vector is moved from, since its size is unspecified afterwards.
    const auto n = std::int64_t(voxels.size());
    return cube(modality, std::move(voxels), {n, 1, 1});
}

// Each value is computed from its index instead of by repeated addition, so rounding errors do not
// pile up along the ramp. For example, ramp(5, -1000, 500) gives -1000, -500, 0, 500, 1000.
std::vector<float> ramp(int n, float start = 0, float step = 1)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = start + step * float(i);
    return v;
}

// Turns the outcome into a string so that accepted and refused input fit the same comparison. Only
// ImportError is caught; another exception type escapes and fails the test.
QString creationMessage(Volume::Parameters p)
{
    try {
        Volume::create(std::move(p));
    } catch (const ImportError &error) {
        return error.message;
    }
    return QStringLiteral("(accepted)");
}

} // namespace

static_assert(!std::is_copy_constructible_v<Volume>, "volumes are shared, never copied");

TEST(VolumeDefaultWindow, FollowsTheModalityWhenNoneIsGiven)
{
    auto shuffled = ramp(101);
    // Percentiles depend on sorted values, so the shuffled order must not matter. The fixed seed
    // keeps runs repeatable.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    // CT gets a fixed 400/40 although its voxels span -1000 to 1000. The others use the value
    // range: PT from 0.2 to 12.2 gives width 12 and level 6.2. A flat volume keeps a width of 1
    // rather than 0, and an empty one gets 1/0.5. For the MR ramp 0 to 100, the 2nd and 98th
    // percentiles are 2 and 98, hence 96/50.
    struct Case {
        const char *label;
        Volume::Parameters parameters;
        Volume::Window window;
        std::optional<Volume::Window> percentile;
    } cases[] = {
        {"CT", line("CT", ramp(5, -1000, 500)), {400, 40}, std::nullopt},
        {"flat MR", line("MR", std::vector<float>(9, 7.f)), {1, 7}, std::nullopt},
        {"MR ramp", line("MR", shuffled), {100, 50}, Volume::Window{96, 50}},
        {"PT", line("PT", ramp(13, 0.2f, 1.f)), {12, 6.2f}, std::nullopt},
        {"empty NM", cube("NM", {}, {0, 0, 0}), {1, 0.5f}, std::nullopt},
    };
    for (auto &c : cases) {
        const auto volume = Volume::create(c.parameters);
        EXPECT_NEAR(volume->defaultWindow.width, c.window.width, 1e-5) << c.label;
        EXPECT_NEAR(volume->defaultWindow.level, c.window.level, 1e-5) << c.label;
        EXPECT_EQ(volume->percentileWindow, c.percentile) << c.label;
    }
}

TEST(VolumeDefaultWindow, RangeOfALargeVolumeIsTheRangeOfEveryVoxel)
{
    // Several million voxels, so the range is found in parallel runs; the
    // extremes sit in different runs, one of them in the very last voxel.
    const std::array<std::int64_t, 3> size{128, 128, 200};
    const std::size_t count = std::size_t(size[0] * size[1] * size[2]);
    // The first voxel, one deep inside and the last one: a range search that drops a chunk or its
    // tail would miss an extreme.
    for (const std::size_t lowestAt : {std::size_t(0), std::size_t(1) << 20, count - 1}) {
        std::vector<float> voxels(count);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> spread(-50.f, 50.f);
        for (float &v : voxels)
            v = spread(random);
        voxels[lowestAt] = -900.f;
        // Half the volume away from the minimum, wrapped round by the modulo so the index stays
        // valid when the minimum is the last voxel.
        voxels[(lowestAt + count / 2) % count] = 1300.f;
        const auto [low, high] = std::minmax_element(voxels.begin(), voxels.end());
        // The extremes are read through iterators into voxels, so this must happen before the
        // vector is moved into the parameters.
        const Volume::Window expected{std::max(*high - *low, 1.f), (*low + *high) / 2};
        const auto volume = Volume::create(cube(QStringLiteral("PT"), std::move(voxels), size));
        EXPECT_EQ(volume->defaultWindow, expected) << lowestAt;
        // The same window from known numbers: 1300 - (-900) = 2200 and (1300 - 900) / 2 = 200.
        // This does not rely on the serial search above.
        EXPECT_EQ(volume->defaultWindow, (Volume::Window{2200.f, 200.f})) << lowestAt;
    }
}

TEST(VolumeCreation, NonFiniteVoxelAnywhereInALargeVolumeIsRefused)
{
    const std::array<std::int64_t, 3> size{128, 128, 100};
    const std::size_t count = std::size_t(size[0] * size[1] * size[2]);
    // The middle position is three past a power of two, so the bad value does not sit right on a
    // round index.
    for (const std::size_t at : {std::size_t(0), (std::size_t(1) << 20) + 3, count - 1}) {
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            // A new vector is needed on each pass because the previous one was moved away.
            std::vector<float> voxels(count, 1.f);
            voxels[at] = bad;
            EXPECT_EQ(creationMessage(cube(QStringLiteral("CT"), std::move(voxels), size)),
                      QStringLiteral("Invalid rescale"))
                << at;
        }
    }
}

TEST(VolumeCreation, VoxelsHandedOverApartAreKeptWithoutACopy)
{
    // The elements hold no defined values until iota writes 0 to 7, so nothing may read them
    // earlier.
    VoxelArray voxels = VoxelArray::uninitialized(8);
    std::iota(voxels.begin(), voxels.end(), 0.f);
    // The address is taken before the move; finding it again in the volume proves that the buffer
    // changed owner and was not copied.
    const float *storage = voxels.data();
    const auto volume = Volume::create(cube(QStringLiteral("PT"), {}, {2, 2, 2}), std::move(voxels));
    EXPECT_EQ(volume->voxels.data(), storage);
    EXPECT_EQ(volume->defaultWindow, (Volume::Window{7.f, 3.5f}));

    // Voxels in both places would leave one set unused.
    EXPECT_THROW(Volume::create(cube(QStringLiteral("PT"), ramp(8), {2, 2, 2}), VoxelArray(ramp(8))), ImportError);
}

TEST(VolumeDefaultWindow, GivenWindowWinsEvenForCT)
{
    // Without a given window CT would get 400/40, so the modality rule must yield to the explicit
    // value.
    auto p = line("CT", ramp(4));
    p.window = Volume::Window{1500, -600};
    EXPECT_EQ(Volume::create(p)->defaultWindow, (Volume::Window{1500, -600}));
}

TEST(VolumeDefaultWindow, PercentilesRoundHalvesAwayFromZero)
{
    // 26 voxels: 0.02 × 25 = 0.5 rounds to index 1, 0.98 × 25 = 24.5 to index 25.
    auto p = line("MR", ramp(26, 0, 10));
    // Indices 1 and 25 hold 10 and 250, so width is 240 and level 130. Rounding halves to even
    // would pick 0 and 240: the same width but level 120, so the level is what tells the two
    // apart.
    EXPECT_EQ(Volume::create(p)->percentileWindow, (Volume::Window{240, 130}));
}

TEST(VolumeCreation, NominalThicknessFallsBackToSliceSpacing)
{
    const std::pair<std::optional<float>, float> cases[] = {
        {std::nullopt, 2.f},
        {0.f, 2.f},
        {-1.f, 2.f},
        {std::numeric_limits<float>::quiet_NaN(), 2.f},
        {2.5f, 2.5f},
    };
    // The fallback of 2 is the z spacing set by cube. NaN needs its own case because a plain "not
    // positive" comparison such as given <= 0 is false for it.
    for (const auto &[given, expected] : cases) {
        auto p = line("CT", ramp(2));
        p.nominalThickness = given;
        EXPECT_FLOAT_EQ(Volume::create(p)->nominalThickness, expected);
    }
}

TEST(VolumeCreation, RefusesGeometryThatCannotBeIndexedOrInverted)
{
    const QString inconsistent = QStringLiteral("Inconsistent stack geometry or calibration");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each change is applied to a valid 2 × 2 × 3 stack, and the first case proves that this stack
    // is accepted unchanged. Two sides of 2^40 would multiply past 64 bits even though the third
    // side is 0. Two equal axis columns give a determinant of zero. Depths need one entry per
    // slice and must strictly ascend, so the repeated 1.5 is refused. A NaN voxel has a separate
    // message because the geometry is sound.
    struct Case {
        const char *label;
        std::function<void(Volume::Parameters &)> change;
        QString expected;
    } cases[] = {
        {"valid", [](auto &) {}, QStringLiteral("(accepted)")},
        {"voxel count differs", [](auto &p) { p.voxels.pop_back(); }, inconsistent},
        {"negative size", [](auto &p) { p.size = {-2, -1, 3}; }, inconsistent},
        {"overflowing size", [](auto &p) { p.size = {std::int64_t(1) << 40, std::int64_t(1) << 40, 0}; }, inconsistent},
        {"zero spacing", [](auto &p) { p.spacing.z = 0; }, inconsistent},
        {"NaN spacing", [=](auto &p) { p.spacing.x = nan; }, inconsistent},
        {"infinite origin", [](auto &p) { p.origin.y = std::numeric_limits<float>::infinity(); }, inconsistent},
        {"singular axes", [](auto &p) { p.axes = Mat3::fromColumns({1, 0, 0}, {1, 0, 0}, {0, 0, 1}); }, inconsistent},
        {"depths of wrong count", [](auto &p) { p.depths = {0, 1}; }, inconsistent},
        {"depths not ascending", [](auto &p) { p.depths = {0, 1.5f, 1.5f}; }, inconsistent},
        {"NaN voxel", [=](auto &p) { p.voxels[1] = nan; }, QStringLiteral("Invalid rescale")},
    };
    for (auto &c : cases) {
        // Parameters are rebuilt for each case so that one change cannot leak into the next.
        auto p = cube("CT", ramp(12), {2, 2, 3});
        c.change(p);
        EXPECT_EQ(creationMessage(p), c.expected) << c.label;
    }
}

TEST(VolumeCreation, WorldToTextureMapsTheOuterVoxelFacesToZeroAndOne)
{
    auto p = cube("CT", ramp(4 * 3 * 2), {4, 3, 2});
    p.spacing = {0.5f, 2, 3};
    p.origin = {10, -20, 30};
    // A tilted stack: the slice direction leans towards the row direction.
    p.axes = Mat3::fromColumns({0, 1, 0}, {0, 0, -1}, Vec3{0.3f, 0, 1}.normalized());
    const auto v = Volume::create(p);
    const auto corners = v->corners();
    for (int j = 0; j < 8; ++j) {
        // The corners are built from the tilted axes, yet the texture box is a unit cube. Bits 1,
        // 2 and 4 of the index say whether x, y and z sit on the high face.
        const Vec3 t = v->worldToTexture.transformPoint(corners[std::size_t(j)]);
        EXPECT_NEAR(t.x, (j & 1) ? 1 : 0, 1e-5) << j;
        EXPECT_NEAR(t.y, (j & 2) ? 1 : 0, 1e-5) << j;
        EXPECT_NEAR(t.z, (j & 4) ? 1 : 0, 1e-5) << j;
    }
    // The origin is the centre of the first voxel, half a voxel in from the faces: 0.5 / 4, 0.5 /
    // 3 and 0.5 / 2. Mapping centres to 0 and 1 instead would shift the image by half a voxel.
    const Vec3 first = v->worldToTexture.transformPoint(v->origin);
    EXPECT_NEAR(first.x, 1.f / 8, 1e-5);
    EXPECT_NEAR(first.y, 1.f / 6, 1e-5);
    EXPECT_NEAR(first.z, 1.f / 4, 1e-5);
}

TEST(VolumeSeriesKind, TestsSubstringsInAFixedOrder)
{
    // The first match wins, so the order of tests matters for text naming two kinds: FLAIR beats
    // T2 and T1 beats T2. Lower case "t2" is recognised too, and text without a known kind gives
    // no value.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"ep2d_diff_tracew", QStringLiteral("DWI")},
        {"t2_tse_tra", QStringLiteral("T2")},
        {"Ax FLAIR", QStringLiteral("FLAIR")},
        {"ADC map", QStringLiteral("ADC")},
        {"Apparent Diffusion Coefficient", QStringLiteral("ADC")},
        {"FLAIR T2", QStringLiteral("FLAIR")},
        {"T1 T2", QStringLiteral("T1")},
        {"localizer", std::nullopt},
    };
    for (const auto &[text, kind] : cases)
        EXPECT_EQ(Volume::seriesKindOfMR(QString::fromUtf8(text)), kind) << text;
}

TEST(VolumeSeriesKind, MRReadsNameAndDescriptionOtherModalitiesNothing)
{
    // The name holds no known kind, so T1 can only come from the description. The CT name below is
    // full of keywords and must still give nothing.
    auto mr = line("MR", ramp(3));
    mr.name = QStringLiteral("Brain");
    mr.description = QStringLiteral("t1_mprage");
    EXPECT_EQ(Volume::create(mr)->mrSeriesKind, QStringLiteral("T1"));

    auto ct = line("CT", ramp(3));
    ct.name = QStringLiteral("T1 T2 FLAIR");
    EXPECT_EQ(Volume::create(ct)->mrSeriesKind, std::nullopt);
}

TEST(VolumeWithVoxels, KeepsGeometryAndWindowButNotCalibrationOrMetal)
{
    // The given 10/5 differs from the 100/50 that the range would yield, so a recomputed window
    // would show up in the copy.
    auto p = line("MR", ramp(101));
    p.window = Volume::Window{10, 5};
    p.metalSliceIndices = std::vector<std::int64_t>{0};
    p.description = QStringLiteral("flair");
    const auto original = Volume::create(p);
    // Calibration and annotation study are set on the finished volume and are not creation
    // parameters. The copy therefore starts without a calibration, and its annotation study falls
    // back to the study.
    original->tracerCalibration = std::make_shared<TracerCalibration>(TracerAdministration{});
    original->annotationStudy = QStringLiteral("catalogue key");

    // toVector yields a separate vector, so doubling it leaves the original volume untouched.
    std::vector<float> doubled = original->voxels.toVector();
    for (float &v : doubled)
        v *= 2;
    const auto copy = original->withVoxels(doubled);
    EXPECT_NE(copy->id, original->id);
    EXPECT_EQ(copy->voxels, doubled);
    EXPECT_EQ(copy->defaultWindow, (Volume::Window{10, 5}));
    // Unlike the default window, the percentile window is recomputed: the doubled ramp has 4 and
    // 196 at its 2nd and 98th percentiles, giving 192/100.
    EXPECT_EQ(copy->percentileWindow, (Volume::Window{192, 100}));
    EXPECT_EQ(copy->metalSliceIndices, std::nullopt);
    EXPECT_EQ(copy->tracerCalibration, nullptr);
    EXPECT_EQ(copy->mrSeriesKind, std::nullopt) << "the description is not carried over";
    EXPECT_EQ(copy->annotationStudy, copy->study);
    EXPECT_EQ(copy->size, original->size);
    EXPECT_EQ(copy->sourceStack, original->sourceStack);

    // 100 values for 101 voxels: the new data must match the size that is kept.
    EXPECT_THROW(original->withVoxels(ramp(100)), ImportError);
}

TEST(VolumeWithVoxels, CarriesEveryMetadataFieldItWasCreatedWith)
{
    // Fields are given distinctive values so that one forgotten by withVoxels would appear as a
    // default and fail. A new metadata field needs a value here and a comparison below.
    auto p = cube("PT", ramp(8), {2, 2, 2});
    p.origin = {-4, 5, 6};
    p.axes = Mat3::fromColumns({0, 1, 0}, {1, 0, 0}, {0, 0, -1});
    p.inverted = true;
    p.depths = {0, 1.5f};
    p.petCorrections = {QStringLiteral("ATTN"), QStringLiteral("DECY")};
    p.acquisition = AcquisitionInfo(QStringLiteral("20240301"), 615, QStringLiteral("Arterial"));
    p.patientKey = QStringLiteral("issuer|17");
    p.clinicalFrames.resize(2);
    p.clinicalFrames[1].patient = QStringLiteral("Doe Jane");
    p.tracerRows = QStringList{QStringLiteral("F-18 FDG")};
    p.tracerNames = QStringList{QStringLiteral("Fluorodeoxyglucose")};
    p.normalizations = SUVNormalizations(0.8f, 0.04f);
    p.reconstructionKernel = QStringLiteral("B30f");
    p.nominalThickness = 3.5f;
    // p is passed without a move because it serves as the reference for the comparisons below.
    const auto original = Volume::create(p);
    const auto copy = original->withVoxels(ramp(8, 10));

    EXPECT_EQ(copy->name, p.name);
    EXPECT_EQ(copy->modality, p.modality);
    EXPECT_EQ(copy->study, p.study);
    EXPECT_EQ(copy->frame, p.frame);
    EXPECT_EQ(copy->unit, p.unit);
    EXPECT_EQ(copy->size, p.size);
    EXPECT_EQ(copy->spacing, p.spacing);
    EXPECT_EQ(copy->origin, p.origin);
    EXPECT_EQ(copy->axes, p.axes);
    // The inverse axes and texture matrix are derived on creation and have no counterpart in p, so
    // they are compared with the original volume.
    EXPECT_EQ(copy->inverseAxes, original->inverseAxes);
    EXPECT_EQ(copy->worldToTexture, original->worldToTexture);
    EXPECT_EQ(copy->inverted, p.inverted);
    EXPECT_EQ(copy->depths, p.depths);
    EXPECT_EQ(copy->petCorrections, p.petCorrections);
    EXPECT_EQ(copy->sourceStack, p.sourceStack);
    EXPECT_EQ(copy->acquisition, p.acquisition);
    EXPECT_EQ(copy->patientKey, p.patientKey);
    EXPECT_EQ(copy->clinicalFrames, p.clinicalFrames);
    EXPECT_EQ(copy->tracerRows, p.tracerRows);
    EXPECT_EQ(copy->tracerNames, p.tracerNames);
    EXPECT_EQ(copy->normalizations, p.normalizations);
    EXPECT_EQ(copy->reconstructionKernel, p.reconstructionKernel);
    EXPECT_FLOAT_EQ(copy->nominalThickness, 3.5f);
    // The new values 10 to 17 would give level 13.5; matching the original's 3.5 shows that even a
    // derived window is carried over and not recomputed.
    EXPECT_EQ(copy->defaultWindow, original->defaultWindow);
    EXPECT_EQ(copy->voxels, ramp(8, 10));
    EXPECT_EQ(original->voxels, ramp(8)) << "the original keeps its own values";
}

TEST(VolumeDisplayUnit, AppliesNormalisationAndTracerMultiplier)
{
    // A multiplier of 0 means that no calibration object is attached at all, which is a different
    // state from a calibration with a multiplier of 1.
    const auto make = [](const char *unit, std::optional<SUVNormalizations> normalizations, float multiplier) {
        auto p = line("PT", ramp(3));
        p.unit = QString::fromLatin1(unit);
        p.normalizations = normalizations;
        auto v = Volume::create(p);
        if (multiplier != 0) {
            v->tracerCalibration = std::make_shared<TracerCalibration>(TracerAdministration{});
            v->tracerCalibration->update(TracerAdministration{}, multiplier);
        }
        return v;
    };
    // The scale is the normalisation factor times the tracer multiplier: 0.8 × 1.1 = 0.88 for SUL
    // and 0.25 × 1.1 = 0.275 for SUVbsa. If the requested factor is missing, the unit stays SUVbw
    // and only the multiplier applies. Without a calibration the multiplier counts as 1. A BQML
    // volume ignores both, so its scale and calibration stay 1 despite the 1.1.
    struct Case {
        std::shared_ptr<Volume> volume;
        const char *normalization;
        const char *unit;
        float scale;
        float calibration;
    } cases[] = {
        {make("SUVbw", SUVNormalizations(0.8f, 0.25f), 1.1f), "SUVlbm / SUL", "SUL", 0.88f, 1.1f},
        {make("SUVbw", SUVNormalizations(0.8f, 0.25f), 1.1f), "SUVbsa", "SUVbsa", 0.275f, 1.1f},
        {make("SUVbw", SUVNormalizations(0.8f, std::nullopt), 1.1f), "SUVbsa", "SUVbw", 1.1f, 1.1f},
        {make("SUVbw", std::nullopt, 2.f), "SUVlbm / SUL", "SUVbw", 2.f, 2.f},
        {make("SUVbw", SUVNormalizations(0.8f, 0.25f), 0), "SUVlbm / SUL", "SUL", 0.8f, 1.f},
        {make("BQML", std::nullopt, 1.1f), "SUVlbm / SUL", "BQML", 1.f, 1.f},
    };
    for (const auto &c : cases) {
        const auto shown = c.volume->displayUnit(QString::fromLatin1(c.normalization));
        EXPECT_EQ(shown.unit, QString::fromLatin1(c.unit)) << c.normalization << " " << c.unit;
        EXPECT_NEAR(shown.scale, c.scale, 1e-6) << c.normalization << " " << c.unit;
        EXPECT_NEAR(shown.calibration, c.calibration, 1e-6) << c.normalization << " " << c.unit;
    }
}

TEST(VolumeIdentity, AnnotationKeyAndEmission)
{
    auto v = Volume::create(line("NM", ramp(2)));
    EXPECT_TRUE(v->isEmission());
    EXPECT_FALSE(Volume::create(line("CT", ramp(2)))->isEmission());
    EXPECT_EQ(v->annotationStudy, v->study);
    // Identical parameters still give different ids, so an id names the object and not its
    // content.
    EXPECT_NE(v->id, Volume::create(line("NM", ramp(2)))->id);

    EXPECT_EQ(v->annotationKey(), v->sourceStack);
    v->detectorView = Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), true, false};
    EXPECT_EQ(v->annotationKey(), v->sourceStack);
    // Having a detector view is not enough to change the key; only the dynamic flag switches it
    // from the source stack to the frame. The key is worked out on each call, so it follows later
    // changes to the view.
    v->detectorView->dynamic = true;
    EXPECT_EQ(v->annotationKey(), v->frame);
}

TEST(VolumeMetalReduction, CreatedOnFirstUseOffAtMediumStrength)
{
    auto ct = Volume::create(line("CT", ramp(4)));
    // This query must come before metalReductionOf, which creates the controller, and must not
    // create one itself.
    EXPECT_FALSE(hasMetalReduction(*ct));
    MetalReduction &controller = metalReductionOf(*ct);
    EXPECT_TRUE(hasMetalReduction(*ct));
    // Comparing addresses shows that a second call returns the existing controller, so its
    // settings persist between calls.
    EXPECT_EQ(&metalReductionOf(*ct), &controller);
    EXPECT_FALSE(controller.enabled());
    EXPECT_EQ(controller.strength(), MARStrength::medium);
    EXPECT_EQ(controller.progress(), std::nullopt);
    EXPECT_TRUE(controller.message().isEmpty());
    EXPECT_EQ(controller.generation(), 0);

    const auto corrected = ct->withVoxels(ct->voxels);
    // The order matters again: the next line creates a controller for the corrected volume, after
    // which this check would fail. The copy gets its own controller, separate from the one on the
    // source CT.
    EXPECT_FALSE(hasMetalReduction(*corrected));
    EXPECT_NE(&metalReductionOf(*corrected), &controller);
}
