/*
 * Checks the texts in a pane's corners in the two steps that produce them: paneCornerState gathers
 * a plain state from a pane model, and cornerTexts turns that state into texts, or into nothing
 * without a volume. The first test fills the state by hand and varies it case by case. The second
 * reads it through a stub model over a real workspace. Both use volumes whose series text ends in
 * the slice index, so the text found tells which slice's header was read.
 */
#include "viewport/PaneCornerTexts.h"

#include "support/StationDefaults.h"
#include "viewport/PaneFacts.h"
#include "viewport/PaneModel.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 4 × 4 × 3 voxels of 1 mm; slice k carries the series text prefix + k.
std::shared_ptr<Volume> slices(const QString &modality, const QString &series)
{
    Volume::Parameters p;
    p.modality = modality;
    p.size = {4, 4, 3};
    p.voxels.assign(4 * 4 * 3, 1.0f);
    // The series text counts slices from 0 but image numbers count from 1: at z = 2 the header
    // reads "CT 2" and the image is 3 of 3.
    for (int k = 0; k < 3; ++k) {
        ClinicalMetadata frame;
        frame.series = series + QString::number(k);
        frame.patient = QStringLiteral("Doe Jane");
        p.clinicalFrames.push_back(frame);
    }
    return Volume::create(std::move(p));
}

using Image = std::optional<std::pair<std::int64_t, std::int64_t>>;

} // namespace

TEST(PaneCornerTexts, BuiltFromThePaneState)
{
    const auto ct = slices(QStringLiteral("CT"), QStringLiteral("CT "));
    const auto pet = slices(QStringLiteral("PT"), QStringLiteral("PET "));
    const Vec3 middle{1, 1, 1};
    const Vec3 axial{0, 0, 1};
    const Vec3 sagittal{1, 0, 0};

    PaneCornerState plain;
    plain.role = Pane::axial;
    plain.volume = ct;
    plain.emission = pet;
    plain.location = middle;
    plain.normal = axial;

    struct Case {
        const char *name;
        PaneCornerState state;
        QString series;
        QString secondSeries;
        QString processing;
        Image image;
    };
    // Edits a copy, so no case sees the changes of another; a case states only what differs from
    // the plain axial slice.
    auto with = [&](auto edit) {
        PaneCornerState state = plain;
        edit(state);
        return state;
    };
    // The header follows the location along the slices even when the camera looks elsewhere: with
    // the sagittal normal the number is 2 of the 4 columns, yet the series stays "CT 1". A
    // location past the end is held at the last slice for both, so z = 40 gives "CT 2" and 3 of 3.
    const std::vector<Case> cases{
        {"a slice: its header and its number", plain, "CT 1", "", "", Image({2, 3})},
        {"the header of the slice the pane passes", with([](auto &s) { s.location = {1, 1, 2}; }), "CT 2", "",
         "", Image({3, 3})},
        {"the number along the camera's normal", with([&](auto &s) { s.normal = sagittal; }), "CT 1", "", "",
         Image({2, 4})},
        {"a fused pane names the emission series", with([](auto &s) { s.showsFusion = true; }), "CT 1", "PET 1",
         "", Image({2, 3})},
        {"fused without an emission volume", with([](auto &s) {
             s.showsFusion = true;
             s.emission = nullptr;
         }),
         "CT 1", "", "", Image({2, 3})},
        {"the correction on display", with([](auto &s) { s.marStrength = MARStrength::high; }), "CT 1", "",
         "MAR \u00b7 High", Image({2, 3})},
        {"no correction on an emission pane", with([&](auto &s) {
             s.role = Pane::emission;
             s.volume = pet;
             s.marStrength = MARStrength::low;
         }),
         "PET 1", "", "", Image({2, 3})},
        {"a projection has no image number", with([](auto &s) {
             s.showsProjection = true;
             // The frame position is set here on purpose: the empty result shows that a projection
             // suppresses even a number that would otherwise win over the slice.
             s.planarFrame = Image({4, 9});
         }),
         "CT 1", "", "", std::nullopt},
        {"a planar frame before the slice", with([](auto &s) { s.planarFrame = Image({4, 9}); }), "CT 1", "", "",
         Image({4, 9})},
        {"no camera, no image number", with([](auto &s) { s.normal.reset(); }), "CT 1", "", "", std::nullopt},
        {"beyond the last slice: the last slice's header", with([](auto &s) { s.location = {1, 1, 40}; }), "CT 2",
         "", "", Image({3, 3})},
    };
    for (const Case &c : cases) {
        const auto texts = cornerTexts(c.state);
        // The checks below dereference the result, so an empty one has to end the test here.
        ASSERT_TRUE(texts) << c.name;
        EXPECT_EQ(texts->metadata.series, c.series) << c.name;
        EXPECT_EQ(texts->secondSeries, c.secondSeries) << c.name;
        EXPECT_EQ(texts->processing, c.processing) << c.name;
        EXPECT_EQ(texts->image, c.image) << c.name;
    }
    // The emission volume is still set, but it does not stand in for the pane's own.
    EXPECT_FALSE(cornerTexts(with([](auto &s) { s.volume = nullptr; })));
}

namespace {

// A pane model with canned answers: the test sets the slice and the planar frame directly, the
// other queries return nothing, and the actions do nothing. It keeps a reference to the workspace,
// which must outlive it.
class FixedPaneModel final : public PaneModel
{
public:
    explicit FixedPaneModel(Workspace &workspace) : workspace_(workspace) {}
    Workspace &workspace() override { return workspace_; }
    std::optional<Camera> camera(Pane, QSizeF) override { return std::nullopt; }
    std::vector<ReferenceLimb> intersectionLimbs(Pane, const Camera &) override { return {}; }
    std::optional<Vec3> cursorLocation(Pane) override { return std::nullopt; }
    bool cursorFromOtherFrame(Pane) override { return false; }
    Vec3 sliceLocation(Pane) override { return slice; }
    std::optional<std::pair<std::int64_t, std::int64_t>> planarFramePosition() override { return frame; }
    void toggleMaximized(Pane) override {}
    void toggleStatisticsCard(const QUuid &, Pane, bool) override {}
    void applyTracerAdministration(TracerField, const QString &, const QString &,
                                   const std::shared_ptr<Volume> &) override
    {
    }

    Vec3 slice{1, 1, 0};
    Image frame;

private:
    Workspace &workspace_;
};

} // namespace

TEST(PaneCornerTexts, StateReadFromTheModel)
{
    dicomtest::useStationDefaults();
    Workspace workspace;
    FixedPaneModel model(workspace);
    const auto ct = slices(QStringLiteral("CT"), QStringLiteral("CT "));
    const auto pet = slices(QStringLiteral("PT"), QStringLiteral("PET "));
    workspace.anatomy.set(ct);
    workspace.nuclear.set(pet);

    Camera camera;
    camera.normal = {0, 1, 0};
    // The centre lies on slice 2 while the model's slice is 0, so "PET 0" or "PET 2" shows which
    // location was used.
    camera.center = {1, 1, 2};
    PaneFacts facts = paneFacts(workspace, Pane::emission, false);

    // The pane's slice, its own volume and the camera's normal.
    PaneCornerState state = paneCornerState(model, Pane::emission, facts, std::nullopt, camera);
    EXPECT_EQ(state.volume, pet);
    EXPECT_EQ(state.emission, pet);
    EXPECT_EQ(state.location, model.slice);
    EXPECT_EQ(state.normal, camera.normal);
    EXPECT_FALSE(state.marStrength);
    EXPECT_EQ(cornerTexts(state)->metadata.series, QStringLiteral("PET 0"));

    // An export preview reads the header at its fixed camera's centre; a
    // planar frame position is passed on.
    model.frame = Image({2, 5});
    state = paneCornerState(model, Pane::emission, facts, camera, camera);
    EXPECT_EQ(state.location, camera.center);
    EXPECT_EQ(cornerTexts(state)->metadata.series, QStringLiteral("PET 2"));
    // The camera's normal along y would give 2 of 4 rows; 2 of 5 can only come from the model's
    // frame.
    EXPECT_EQ(cornerTexts(state)->image, model.frame);

    // A projection asks for neither.
    facts.showsProjection = true;
    state = paneCornerState(model, Pane::emission, facts, std::nullopt, camera);
    // The model still holds its frame and a camera is still passed in; the projection fact alone
    // leaves both fields empty.
    EXPECT_FALSE(state.planarFrame);
    EXPECT_FALSE(state.normal);

    // Without a volume there is nothing to read.
    Workspace empty;
    // The stub is bound to its workspace when constructed, so the empty workspace needs a model of
    // its own.
    FixedPaneModel none(empty);
    EXPECT_FALSE(cornerTexts(paneCornerState(none, Pane::axial, paneFacts(empty, Pane::axial, false), std::nullopt,
                                             camera)));
}
