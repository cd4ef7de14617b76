/*
 * Exercises the general settings page against a real store, with the administrator check replaced
 * by a callback whose answer the test controls. Accent tests first put the record into a given
 * state through store.change, then act on the page and compare the stored result. Where a refusal
 * must leave no trace, a ChangeCount created just before the action shows that nothing was
 * announced. Cine stepping and picker lists are checked against fixed tables.
 */
#include "settings/GeneralPage.h"

#include "preferences/WorkstationTheme.h"
#include "settings/PreferencesForm.h"
#include "settings/SettingsFixture.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <limits>

using namespace settingstest;

namespace {

class GeneralPageTest : public ::testing::Test
{
protected:
    void SetUp() override { dicomtest::ensureCoreApplication(); }

    StationConfiguration record() const { return store.preferences.configuration(); }

    Store store;
    PreferencesForm form{store.preferences, store.defaults};
    int administratorChecks = 0;
    bool administratorGrants = false;
    // The callback captures the fixture and reads the flag at call time, so a test can change the
    // answer after the page has been built. The counter tells a check that was refused from one
    // that was never made.
    GeneralPage page{form, [this] {
                         ++administratorChecks;
                         return administratorGrants;
                     }};
};

NamedAccent night()
{
    // Each call creates a new id, so a test that needs to compare ids must keep the returned value
    // instead of calling again.
    return {QUuid::createUuid(), QStringLiteral("Night"), {0.1, 0.1, 0.4}};
}

} // namespace

TEST_F(GeneralPageTest, TheCustomColourRowsExistOnlyWhileTheAccentIsCustom)
{
    EXPECT_FALSE(page.showsCustomColor()) << "Green";
    store.change([](StationConfiguration &r) { r.accent = WorkstationAccent::custom; });
    EXPECT_TRUE(page.showsCustomColor());
    store.change([](StationConfiguration &r) { r.accent = WorkstationAccent::orange; });
    EXPECT_FALSE(page.showsCustomColor());
}

TEST_F(GeneralPageTest, APickedColourChangesOnlyTheSelectedSavedAccent)
{
    const NamedAccent saved = night();
    store.change([&](StationConfiguration &r) {
        r.savedAccents = {saved};
        r.accent = WorkstationAccent::custom;
        r.selectedAccentID = saved.id;
    });
    // Kept so the test can prove that editing a saved accent leaves the separate custom colour as
    // it was.
    const AccentRGB custom = record().customAccentRGB;

    ASSERT_TRUE(page.setCustomAccentColor({0.9, 0.2, 0.3}));
    EXPECT_EQ(record().savedAccents.at(0).rgb, (AccentRGB{0.9, 0.2, 0.3}));
    EXPECT_EQ(record().customAccentRGB, custom);
    EXPECT_EQ(record().selectedAccentID, saved.id);
    EXPECT_EQ(page.customAccentColor(), (AccentRGB{0.9, 0.2, 0.3}));

    // "Custom" without a saved accent: the custom colour.
    store.change([](StationConfiguration &r) { r.selectedAccentID.reset(); });
    ASSERT_TRUE(page.setCustomAccentColor({0.0, 0.5, 1.0}));
    EXPECT_EQ(record().customAccentRGB, (AccentRGB{0.0, 0.5, 1.0}));
    EXPECT_EQ(record().savedAccents.at(0).rgb, (AccentRGB{0.9, 0.2, 0.3}));
    EXPECT_EQ(record().accent, WorkstationAccent::custom);
}

TEST_F(GeneralPageTest, AColourThatIsNoSRGBColourIsIgnored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ChangeCount changes(store.preferences);
    // Each colour has one bad channel. NaN needs its own attention: both NaN < 0 and NaN > 1 are
    // false, so a test written as those two comparisons would let it through.
    for (const AccentRGB &bad : {AccentRGB{nan, 0, 0}, AccentRGB{0, inf, 0}, AccentRGB{0, 0, 1.5},
                                 AccentRGB{-0.1, 0, 0}})
        EXPECT_FALSE(page.setCustomAccentColor(bad));
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(record().customAccentRGB, defaultCustomAccentRGB);
}

TEST_F(GeneralPageTest, ANameIsSavedTrimmedSelectedAndTheFieldEmptied)
{
    store.change([](StationConfiguration &r) {
        r.accent = WorkstationAccent::custom;
        r.customAccentRGB = {0.3, 0.2, 0.1};
    });
    // The title lives in the form and the page reads it from there, which is why it is set on one
    // object and saved through the other.
    form.setAccentTitle(QStringLiteral("  Night  "));
    ASSERT_TRUE(page.canSaveAccentName());
    page.saveAccentName();

    const StationConfiguration saved = record();
    ASSERT_EQ(saved.savedAccents.size(), 1u);
    EXPECT_EQ(saved.savedAccents[0].name, QStringLiteral("Night"));
    EXPECT_EQ(saved.savedAccents[0].rgb, (AccentRGB{0.3, 0.2, 0.1}));
    // The new accent must also become the selected one, since later colour picks edit whichever
    // accent selectedAccentID names.
    EXPECT_EQ(saved.selectedAccentID, saved.savedAccents[0].id);
    EXPECT_EQ(saved.accentName(), QStringLiteral("Night"));
    EXPECT_TRUE(form.accentTitle().isEmpty());
}

TEST_F(GeneralPageTest, BuiltInSavedAndBlankNamesCannotBeSaved)
{
    store.change([](StationConfiguration &r) {
        r.accent = WorkstationAccent::custom;
        r.savedAccents = {night()};
    });
    // Names are compared without regard to case or outer spaces, so " NIGHT " collides with the
    // saved "Night". The blank entries are refused because nothing remains after trimming.
    for (const QString name : {"green", "GREEN", "Custom", "", "   ", "night", " NIGHT "}) {
        form.setAccentTitle(name);
        EXPECT_FALSE(page.canSaveAccentName()) << '"' << name.toStdString() << '"';
    }
    // Contains a built-in name as its beginning, which shows that whole names are compared and not
    // prefixes.
    form.setAccentTitle(QStringLiteral("Greenish"));
    EXPECT_TRUE(page.canSaveAccentName());
}

TEST_F(GeneralPageTest, SecurityGoesOnOnlyWhenAnAdministratorGrantsIt)
{
    ChangeCount changes(store.preferences);
    // The return value is the resulting state of the setting, not a success flag: a refused
    // switch-on gives false, and so does the successful switch-off further down.
    EXPECT_FALSE(page.setSecurity(true));
    EXPECT_EQ(administratorChecks, 1);
    EXPECT_FALSE(record().security);
    EXPECT_EQ(changes.count, 0) << "a refusal stores nothing";

    administratorGrants = true;
    EXPECT_TRUE(page.setSecurity(true));
    EXPECT_TRUE(record().security);
    EXPECT_EQ(administratorChecks, 2);

    // The answer is set back to refusal so that switching off could not succeed if it depended on
    // the administrator.
    administratorGrants = false;
    EXPECT_FALSE(page.setSecurity(false));
    EXPECT_FALSE(record().security);
    EXPECT_EQ(administratorChecks, 2) << "switching off never asks";
}

TEST_F(GeneralPageTest, TheCineStepperStopsAtOneAndSixty)
{
    EXPECT_EQ(GeneralPage::cineLabel(15), QStringLiteral("Cine playback \u00B7 15 fps"));
    const struct {
        std::int64_t from;
        int steps;
        std::int64_t to;
    } cases[] = {{15, 1, 16}, {15, -1, 14}, {60, 1, 60}, {1, -1, 1}, {2, -1, 1}, {59, 1, 60},
                 // A value edited into the store steps back into the range.
                 {0, 1, 1}, {500, -1, 60}};
    // The sum is brought back into 1 to 60 after the step: 60 + 1 stays 60, and 500 - 1 becomes 60
    // rather than 499. The value is planted directly in the record, so out-of-range starts are
    // possible.
    for (const auto &c : cases) {
        store.change([&](StationConfiguration &r) { r.fps = c.from; });
        page.stepFPS(c.steps);
        EXPECT_EQ(record().fps, c.to) << c.from << " " << c.steps;
    }
    // The limits themselves must disable stepping outward, while one value inside them, 59 or 2,
    // still allows it.
    EXPECT_FALSE(GeneralPage::fpsRange.canStepUp(60));
    EXPECT_TRUE(GeneralPage::fpsRange.canStepUp(59));
    EXPECT_FALSE(GeneralPage::fpsRange.canStepDown(1));
    EXPECT_TRUE(GeneralPage::fpsRange.canStepDown(2));
}

TEST_F(GeneralPageTest, ThePickersListTheirChoicesInOrder)
{
    EXPECT_EQ(GeneralPage::themes(), (std::vector<QString>{"Dark Mode", "Light Mode", "System"}));
    EXPECT_EQ(GeneralPage::launchChoices(), (std::vector<QString>{"Launcher", "Reopen Last Study"}));
    EXPECT_EQ(GeneralPage::lengthUnits(), (std::vector<QString>{"mm", "cm"}));
}
