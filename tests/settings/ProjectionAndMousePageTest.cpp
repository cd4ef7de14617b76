/*
 * Checks the projection and mouse settings pages against a real preferences store, with no widgets
 * involved. Both pages share one form over one store, so a test drives a page or the form and then
 * reads the stored record back to see which fields moved. The label, range and option checks are
 * mostly calls on the page classes themselves and need no stored state. Out-of-range numbers are
 * put in the store first, to show how the stepper brings them back into its range.
 */
#include "settings/MousePage.h"
#include "settings/ProjectionPage.h"

#include "preferences/MouseMap.h"
#include "settings/SettingsFixture.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class ProjectionAndMousePageTest : public ::testing::Test
{
protected:
    void SetUp() override { dicomtest::ensureCoreApplication(); }
    // Fetches the configuration anew on each call, so an expectation sees the latest write and not
    // a copy taken earlier.
    StationConfiguration record() const { return store.preferences.configuration(); }

    // Declaration order matters here: the form is built on the store and both pages on the form,
    // and destruction runs the other way round.
    Store store;
    PreferencesForm form{store.preferences, store.defaults};
    ProjectionPage projection{form};
    MousePage mouse{form};
};

} // namespace

TEST_F(ProjectionAndMousePageTest, CPUIsStoredAsCpuAndLeavesTheQualityAlone)
{
    const auto engines = allCases<ComputeEngine>();
    ASSERT_EQ(engines.size(), 2u);
    EXPECT_EQ(rawValue(engines[0]), QStringLiteral("GPU"));
    EXPECT_EQ(rawValue(engines[1]), QStringLiteral("CPU"));
    // The quality is stored before the engine changes, so a setter that also rewrote the quality
    // would be caught below.
    store.change([](StationConfiguration &r) { r.quality = QStringLiteral("Ultra-High Precision"); });
    projection.setEngine(ComputeEngine::cpu);
    EXPECT_EQ(record().computeEngine, ComputeEngine::cpu);
    EXPECT_EQ(record().quality, QStringLiteral("Ultra-High Precision"));
    EXPECT_EQ(ProjectionPage::qualities(), (std::vector<QString>{"Interactive", "Ultra-High Precision"}));
}

TEST_F(ProjectionAndMousePageTest, TheRotationLabelsAtTheEndsOfTheirRanges)
{
    const SliderScale trackball = ProjectionPage::trackballScale;
    EXPECT_EQ(ProjectionPage::trackballLabel(trackball.value(0)), QStringLiteral("Trackball sensitivity \u00B7 0.10\u00D7"));
    EXPECT_EQ(ProjectionPage::trackballLabel(trackball.value(trackball.lastTick())),
              QStringLiteral("Trackball sensitivity \u00B7 4.00\u00D7"));
    EXPECT_EQ(ProjectionPage::trackballLabel(1), QStringLiteral("Trackball sensitivity \u00B7 1.00\u00D7"));
    EXPECT_EQ(ProjectionPage::cineStepLabel(0.5), QStringLiteral("Cine rotation step \u00B7 0.5\u00B0"));
    EXPECT_EQ(ProjectionPage::cineStepLabel(30), QStringLiteral("Cine rotation step \u00B7 30.0\u00B0"));
    EXPECT_EQ(ProjectionPage::cineStepLabel(1), QStringLiteral("Cine rotation step \u00B7 1.0\u00B0"));
}

TEST_F(ProjectionAndMousePageTest, TheRotationStepperStopsAtItsEnds)
{
    // One step is 0.5 and the result is limited to 0.5 to 30 after the step. From 100, one step
    // down gives 99.5, which becomes 30; limiting the start first would have given 29.5. In the
    // same way -5 goes to -4.5 and then to 0.5.
    const struct {
        double from;
        int steps;
        double to;
    } cases[] = {{1, 1, 1.5}, {1, -1, 0.5}, {0.5, -1, 0.5}, {30, 1, 30}, {29.5, 1, 30}, {100, -1, 30}, {-5, 1, 0.5}};
    for (const auto &c : cases) {
        store.change([&](StationConfiguration &r) { r.cineStep = c.from; });
        projection.stepCine(c.steps);
        EXPECT_EQ(record().cineStep, c.to) << c.from << " " << c.steps;
    }
    EXPECT_FALSE(ProjectionPage::cineStepRange.canStepUp(30));
    EXPECT_FALSE(ProjectionPage::cineStepRange.canStepDown(0.5));
}

TEST_F(ProjectionAndMousePageTest, TheMouseDefaultsAndTheSevenActions)
{
    EXPECT_EQ(mouseActionTitles(), (std::vector<QString>{"Pan", "Zoom", "Window / Level", "3D Rotate", "Scroll Slices",
                                                          "Toggle Crosshairs", "Context Menu"}));
    EXPECT_EQ(mouse.wheel().read(), MousePage::wheelOptions()[0].value);
    EXPECT_EQ(MousePage::wheelOptions()[0].title, QStringLiteral("Standard Radiology"));
    EXPECT_EQ(MousePage::wheelOptions()[1].title, wheelDirectionText(true)) << "the guide's words";
    std::vector<QString> actions;
    std::vector<QString> labels;
    for (const MousePage::ActionRow &row : MousePage::actionRows()) {
        labels.push_back(QString::fromLatin1(row.label));
        // Each row carries a pointer to a member of the configuration, so the label and the stored
        // field it edits are read from the same row.
        actions.push_back(record().*row.field);
    }
    EXPECT_EQ(labels, (std::vector<QString>{"Middle Click / Scroll-Wheel Press", "Right Click Drag", "Button 4",
                                            "Button 5"}));
    EXPECT_EQ(actions, (std::vector<QString>{"Pan", "Pan", "Context Menu", "Toggle Crosshairs"}));
    EXPECT_EQ(MousePage::sensitivityLabel(record().sensitivity),
              QStringLiteral("Window / Level sensitivity \u00B7 1.00\u00D7"));
}

TEST_F(ProjectionAndMousePageTest, ThePickersWriteTheirOwnFields)
{
    mouse.wheel().write(MousePage::wheelOptions()[1].value);
    EXPECT_TRUE(record().natural);
    mouse.wheel().write(MousePage::wheelOptions()[0].value);
    EXPECT_FALSE(record().natural);

    // Two buttons may hold the same action: the second write neither clears the first nor touches
    // the middle button.
    form.setting(&StationConfiguration::right).write(QStringLiteral("Zoom"));
    form.setting(&StationConfiguration::button4).write(QStringLiteral("Zoom"));
    EXPECT_EQ(record().right, QStringLiteral("Zoom"));
    EXPECT_EQ(record().button4, QStringLiteral("Zoom"));
    EXPECT_EQ(record().middle, QStringLiteral("Pan"));
}
