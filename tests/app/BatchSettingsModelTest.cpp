/*
 * Drives the settings column of a batch export without any window: its rows, typed entries, slab
 * preview, progress and the export command. BatchSettingsModel works on the plan of a workspace,
 * so the tests act through the model and read the plan or the workspace's slabs, or change the
 * plan and read the model. The fixture gives that plan fixed stacks, which makes the slice numbers
 * predictable. The last test works out the geometry of the range slider.
 */
#include "app/BatchSettingsModel.h"

#include "pane/SlabSettings.h"
#include "support/EventLoop.h"
#include "support/TestApplication.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocale>

#include <limits>

namespace {

// An export workspace whose plan has an axial stack of 200 slices.
struct ExportSettingsFixture {
    // Fills the plan by hand, with no volume loaded. Setting corners and stacks directly keeps the
    // counts independent of any image.
    ExportSettingsFixture()
    {
        model.tabs().isBatchPreview = true;
        BatchPlan &plan = *model.tabs().batchPlan;
        // The three low bits of k choose the signs of a box corner. For k = 5, binary 101, the
        // corner is (200, -200, 100).
        for (int k = 0; k < 8; ++k)
            plan.corners.push_back({(k & 1) ? 200.0f : -200.0f, (k & 2) ? 200.0f : -200.0f, (k & 4) ? 100.0f : -100.0f});
        // From -99.5 in steps of 1, the 200th slice lies at -99.5 + 199 = 99.5, half a step inside
        // the box.
        plan.stacks[Pane::axial] = {{0, 0, 1}, -99.5f, 1, 200, {}};
        // The 401 slices run from -200 to 200, both ends included.
        plan.stacks[Pane::sagittal] = {{1, 0, 0}, -200, 1, 401, {}};
        plan.stacks[Pane::coronal] = {{0, 1, 0}, -200, 1, 401, {}};
    }
    Workspace model;
};

TEST(BatchSettingsModel, RowsFollowTheTargetAndTheFormat)
{
    ExportSettingsFixture f;
    BatchSettingsModel settings(f.model, nullptr);
    BatchPlan &plan = settings.plan();
    EXPECT_EQ(BatchSettingsModel::formatTitles(), (QStringList{"DICOM", "PNG", "JPEG", "MP4 Cine"}));
    EXPECT_EQ(settings.targetTitles(), (QStringList{"Axial", "Sagittal", "Coronal", "3D MIP"}));
    EXPECT_FALSE(settings.showsDone());
    EXPECT_EQ(settings.block(), BatchSettingsModel::Block::range);
    EXPECT_EQ(settings.stackCount(), 200);
    EXPECT_EQ(settings.countLine(), QStringLiteral("Number of slices   67"));
    EXPECT_EQ(settings.fromText(), QStringLiteral("1"));
    EXPECT_EQ(settings.toText(), QStringLiteral("200"));

    // The choice is offered for DICOM. Going to PNG and back hides the row without losing the
    // value.
    settings.setAddToStudy(true);
    EXPECT_TRUE(settings.showsAddToStudy());
    settings.chooseFormat(1);
    EXPECT_EQ(plan.format(), BatchFormat::png);
    EXPECT_FALSE(settings.showsAddToStudy());
    settings.chooseFormat(0);
    EXPECT_TRUE(settings.showsAddToStudy());
    EXPECT_TRUE(settings.addToStudy());

    settings.chooseTarget(3);
    EXPECT_EQ(plan.target(), Pane::mip);
    EXPECT_EQ(settings.block(), BatchSettingsModel::Block::rotation);
    EXPECT_EQ(settings.countLine(), QStringLiteral("Number of projections   36"));
    settings.chooseTarget(9); // no such choice
    EXPECT_EQ(plan.target(), Pane::mip);
    // A target that is not in the list can still be set on the plan; the index is then -1 and no
    // block shows.
    plan.target.set(Pane::fused);
    EXPECT_EQ(settings.block(), BatchSettingsModel::Block::none);
    EXPECT_EQ(settings.targetIndex(), -1);
}

TEST(BatchSettingsModel, OverTheObliqueTabOnlyItsPlanesAndDone)
{
    ExportSettingsFixture f;
    auto oblique = std::make_shared<Workspace>();
    auto exported = std::make_shared<Workspace>();
    oblique->tabs().exportOverOblique.set(exported);
    BatchSettingsModel settings(f.model, oblique.get());
    EXPECT_EQ(settings.targetTitles(), (QStringList{"Sagittal", "Axial", "Coronal"}));
    EXPECT_TRUE(settings.showsDone());
    // Done takes the export off the oblique workspace. The test's own pointer keeps the exported
    // one alive.
    settings.done();
    EXPECT_EQ(oblique->tabs().exportOverOblique(), nullptr);
}

TEST(BatchSettingsModel, TypedEntriesParseOrLeaveTheValue)
{
    ExportSettingsFixture f;
    BatchSettingsModel settings(f.model, nullptr);
    BatchPlan &plan = settings.plan();
    struct Case {
        const char *name;
        std::function<void()> enter;
        std::function<void()> check;
    };
    // The cases run in order on one plan, so each starts from what the last one left. After " 20 "
    // the range is 20 to 200, 250 is cut to 200, 120 is taken, and "1,000" leaves 120 in place.
    const std::vector<Case> cases{
        {"from", [&] { settings.enterFrom(QStringLiteral(" 20 ")); },
         [&] { EXPECT_EQ(plan.range(), (ExportSliceRange{20, 200})); }},
        {"to beyond the stack clamps", [&] { settings.enterTo(QStringLiteral("250")); },
         [&] { EXPECT_EQ(plan.range(), (ExportSliceRange{20, 200})); }},
        {"to", [&] { settings.enterTo(QStringLiteral("120")); },
         [&] { EXPECT_EQ(plan.range(), (ExportSliceRange{20, 120})); }},
        {"grouped digits are no whole number", [&] { settings.enterTo(QStringLiteral("1,000")); },
         [&] { EXPECT_EQ(plan.range(), (ExportSliceRange{20, 120})); }},
        {"letters", [&] { settings.enterFrom(QStringLiteral("abc")); },
         [&] { EXPECT_EQ(plan.range().lower, 20); }},
        {"a number past 64 bits", [&] { settings.enterFrom(QStringLiteral("99999999999999999999999")); },
         [&] { EXPECT_EQ(plan.range().lower, 20); }},
        {"thickness", [&] { settings.enterThickness(QStringLiteral("1.25")); },
         [&] { EXPECT_EQ(plan.thickness(), 1.25f); }},
        {"thickness that does not parse", [&] { settings.enterThickness(QStringLiteral("thin")); },
         [&] { EXPECT_EQ(plan.thickness(), 1.25f); }},
        {"rotation", [&] { settings.enterRotation(QStringLiteral("15")); },
         [&] { EXPECT_EQ(plan.rotationStep(), 15); }},
        {"stepper stops at 360", [&] {
             // The first step goes from 359 to 360, the second has to stay there.
             plan.rotationStep.set(359);
             settings.stepRotation(1);
             settings.stepRotation(1);
         },
         [&] { EXPECT_EQ(plan.rotationStep(), 360); }},
        {"stepper from an absurd step", [&] {
             // Subtracting 1 from the smallest 64-bit number would overflow, so the step has to be
             // brought into range first. It ends at 1.
             plan.rotationStep.set(std::numeric_limits<std::int64_t>::min());
             settings.stepRotation(-1);
         },
         [&] { EXPECT_EQ(plan.rotationStep(), 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        c.check();
    }
    // The default locale counts for the whole process, so it is kept here and restored for the
    // tests that follow.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    settings.enterThickness(QStringLiteral("2,5"));
    EXPECT_EQ(plan.thickness(), 2.5f);
    EXPECT_EQ(settings.thicknessText(), QStringLiteral("2,5"));
    QLocale::setDefault(previous);
}

TEST(BatchSettingsModel, SlabsFollowThePositiveThickness)
{
    ExportSettingsFixture f;
    // Just the projection has a slab at first, so the entries of the three planes read below come
    // from the model.
    f.model.slabs.set({{Pane::mip, SlabSettings{7, SlabMode::maximum}}});
    BatchSettingsModel settings(f.model, nullptr);
    // On screen: the slabs take the plan's thickness at once.
    EXPECT_EQ(f.model.slabs().at(Pane::axial).thickness, 3.0f);
    settings.plan().thickness.set(2.5f);
    for (const Pane pane : {Pane::axial, Pane::sagittal, Pane::coronal}) {
        EXPECT_EQ(f.model.slabs().at(pane).thickness, 2.5f);
        EXPECT_EQ(f.model.slabs().at(pane).mode, SlabMode::average);
    }
    EXPECT_EQ(f.model.slabs().at(Pane::mip).thickness, 7.0f);
    EXPECT_EQ(f.model.slabs().at(Pane::mip).mode, SlabMode::maximum);
    // Zero, a negative value and NaN are no usable thickness. The slabs keep the last good one,
    // 2.5, while the plan itself may hold the odd value.
    for (const float ignored : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        settings.plan().thickness.set(ignored);
        EXPECT_EQ(f.model.slabs().at(Pane::axial).thickness, 2.5f) << ignored;
    }
}

TEST(BatchSettingsModel, SyncingSlabsTheyAlreadyHaveWritesNothing)
{
    ExportSettingsFixture f;
    BatchSettingsModel settings(f.model, nullptr);
    int images = 0;
    // Connected after the model was built, so the first sync of the slabs is not counted.
    QObject::connect(&f.model, &Workspace::imageChanged, [&] { ++images; });
    // "Export Now…" syncs once more: the previews must not redraw for it.
    settings.syncPreviewSlabs();
    EXPECT_EQ(images, 0);
    settings.plan().thickness.set(2);
    // Three planes change, but the image is announced once.
    EXPECT_EQ(images, 1);
    EXPECT_EQ(f.model.slabs().at(Pane::coronal).thickness, 2.0f);
}

TEST(BatchSettingsModel, ProgressIsKeptAtOnceAndAnnouncedTenTimesASecondAtMost)
{
    dicomtest::ensureCoreApplication();
    ExportSettingsFixture f;
    BatchSettingsModel settings(f.model, nullptr);
    std::vector<std::int64_t> announced;
    int changes = 0;
    QObject::connect(&settings, &BatchSettingsModel::progressed, [&] { announced.push_back(settings.progress()); });
    QObject::connect(&settings, &BatchSettingsModel::changed, [&] { ++changes; });
    settings.setExporting(true);
    // Drops whatever the start of the export announced, so that the count below covers progress
    // alone.
    changes = 0;
    QElapsedTimer clock;
    clock.start();
    // A burst of frames: the first count shows at once, the rest come
    // together with the last one after the pause.
    for (std::int64_t done = 1; done <= 500; ++done) {
        settings.setProgress(done);
        EXPECT_EQ(settings.progress(), done);
    }
    // On a machine too slow for this the pause would end within the burst and the counts below
    // would mean nothing, so the test stops here.
    ASSERT_LT(clock.elapsed(), BatchSettingsModel::progressPace) << "the burst took longer than the pace";
    EXPECT_EQ(announced, (std::vector<std::int64_t>{1}));
    ASSERT_TRUE(testloop::spinUntil([&] { return announced.size() == 2; }, 2000));
    EXPECT_EQ(announced.back(), 500);
    // The 5 ms allow for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), BatchSettingsModel::progressPace - 5);
    testloop::spin(2 * BatchSettingsModel::progressPace);
    EXPECT_EQ(announced.size(), 2u) << "nothing new, nothing announced";
    EXPECT_EQ(changes, 0) << "progress leaves the rest of the column alone";
    // The run's end refreshes the whole column with the count as it stands,
    // and no late announcement follows.
    settings.setProgress(501);
    // 501 is announced at once because the pause has long passed, and 502 waits. The end of the
    // run drops that wait, which leaves three announcements: 1, 500 and 501.
    settings.setProgress(502);
    settings.setExporting(false);
    EXPECT_EQ(changes, 1);
    testloop::spin(2 * BatchSettingsModel::progressPace);
    EXPECT_EQ(announced.size(), 3u);
}

TEST(BatchSettingsModel, ExportNowNeedsARunAndAnExportablePlan)
{
    ExportSettingsFixture f;
    BatchSettingsModel settings(f.model, nullptr);
    EXPECT_FALSE(settings.canExport()); // no run supplied yet
    int runs = 0;
    settings.setExportRun([&] { ++runs; });
    EXPECT_TRUE(settings.canExport());
    // Too thin to export. exportNow checks this itself, so calling it past a disabled button
    // starts nothing.
    settings.plan().thickness.set(0.05f);
    EXPECT_FALSE(settings.canExport());
    settings.exportNow();
    EXPECT_EQ(runs, 0);
    settings.plan().thickness.set(3);
    // With a good thickness again, the running export alone blocks a second one.
    settings.setExporting(true);
    EXPECT_FALSE(settings.canExport());
    settings.setExporting(false);
    settings.exportNow();
    EXPECT_EQ(runs, 1);
}

TEST(BatchRangeSliderGeometry, SlicesAndPositions)
{
    // The track keeps 9 at each end, so a width of 218 leaves 200. Slice 1 sits at 9 and slice 100
    // at 209. Position 110 gives 1 + 101 / 200 × 99 = 50.995, rounded to 51.
    EXPECT_DOUBLE_EQ(BatchSettingsModel::sliderX(1, 100, 218), 9);
    EXPECT_DOUBLE_EQ(BatchSettingsModel::sliderX(100, 100, 218), 209);
    EXPECT_EQ(BatchSettingsModel::sliderSlice(110, 100, 218), 51);
    // A single slice leaves no distance to divide by; it sits at the left end, and each position
    // gives slice 1.
    EXPECT_DOUBLE_EQ(BatchSettingsModel::sliderX(1, 1, 218), 9);
    EXPECT_EQ(BatchSettingsModel::sliderSlice(150, 1, 218), 1);
    // Narrow controls: the usable width is 1.
    EXPECT_LE(BatchSettingsModel::sliderSlice(9, 50, 19), 1);
    EXPECT_GE(BatchSettingsModel::sliderSlice(10, 50, 19), 50);
    // Absurd pointer positions stay defined; the plan clamps.
    EXPECT_GT(BatchSettingsModel::sliderSlice(1e300, 50, 218), 50);
    EXPECT_EQ(BatchSettingsModel::sliderSlice(std::numeric_limits<double>::quiet_NaN(), 50, 218), 1);

    ExportSettingsFixture f;
    BatchSettingsModel settings(f.model, nullptr);
    // With 200 slices, position 110 gives 1 + 101 / 200 × 199 = 101.495, hence 101. The last
    // argument picks the lower handle.
    settings.dragHandle(110, 218, true);
    EXPECT_EQ(settings.plan().range().lower, 101);
    settings.dragHandle(-500, 218, false); // past the lower handle: the plan keeps lo ≤ hi
    EXPECT_EQ(settings.plan().range(), (ExportSliceRange{101, 101}));
}

} // namespace
