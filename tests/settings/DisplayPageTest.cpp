/*
 * Checks the display settings page end to end: a test builds a store, a form over it and a page
 * over the form, writes through the page's or form's bindings, then reads the stored record back.
 * Startup grids and overlay switches go through that path, while the crosshair and stroke labels
 * are static functions tested directly on numbers or on a record. The record is fetched afresh for
 * each check, so an assertion sees what was stored and not what the page remembers.
 */
#include "settings/DisplayPage.h"

#include "preferences/PaneGridPreset.h"
#include "settings/SettingsFixture.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <limits>

using namespace settingstest;

namespace {

class DisplayPageTest : public ::testing::Test
{
protected:
    void SetUp() override { dicomtest::ensureCoreApplication(); }
    StationConfiguration record() const { return store.preferences.configuration(); }

    // Members are built in declaration order, and form and page each take the one before them, so
    // this order must stay.
    Store store;
    PreferencesForm form{store.preferences, store.defaults};
    DisplayPage page{form};
};

} // namespace

TEST_F(DisplayPageTest, EveryGroupShowsTwoByTwoUntilItsOwnEntryIsWritten)
{
    // The comparison with startupLayoutGroups is order-sensitive, so reordering the groups fails
    // here too.
    const std::vector<QString> groups{"PT/CT", "NM/SPECT", "CT", "MR", "US", "XR"};
    EXPECT_EQ(startupLayoutGroups(), groups);
    for (const QString &group : groups)
        EXPECT_EQ(page.grid(group).read(), QStringLiteral("2\u00D72")) << group.toStdString();

    // No grid was written before this line, so the record must end up with the MR entry alone. The
    // 2×2 read for the other groups is a fallback and is not stored by reading it.
    page.grid(QStringLiteral("MR")).write(QStringLiteral("1\u00D73"));
    EXPECT_EQ(record().grids, (std::map<QString, QString>{{"MR", "1\u00D73"}}));
    EXPECT_EQ(page.grid(QStringLiteral("MR")).read(), QStringLiteral("1\u00D73"));
    EXPECT_EQ(page.grid(QStringLiteral("CT")).read(), QStringLiteral("2\u00D72"));

    // Another group's entry leaves this one alone.
    page.grid(QStringLiteral("PT/CT")).write(QStringLiteral("2+1"));
    EXPECT_EQ(record().grids.at(QStringLiteral("MR")), QStringLiteral("1\u00D73"));
    EXPECT_EQ(record().grids.size(), 2u);
}

TEST_F(DisplayPageTest, TheGridPickersListTheFourteenPresetLabels)
{
    const std::vector<QString> labels{"1\u00D71", "1\u00D72", "2\u00D71", "2\u00D72", "2+1", "1\u00D73", "2\u00D73",
                                      "3\u00D73", "3\u00D71", "3\u00D72", "1\u00D74", "2\u00D74", "2\u00D75", "2\u00D76"};
    EXPECT_EQ(DisplayPage::gridLabels(), labels);
    // Every label is one the study loader understands.
    for (const QString &label : labels)
        EXPECT_TRUE(PaneGridPreset::fromLabel(label).has_value()) << label.toStdString();
}

TEST_F(DisplayPageTest, AnOverlaySwitchIsOnWhileItsItemIsShown)
{
    // The last argument inverts the membership: the set holds hidden items, so the switch reads on
    // while the name is absent, and writing false inserts it.
    const PreferenceBinding<bool> name =
        form.membership(&StationConfiguration::hiddenOverlays, QStringLiteral("Patient Name"), true);
    EXPECT_TRUE(name.read());
    name.write(false);
    EXPECT_EQ(record().hiddenOverlays, std::set<QString>{QStringLiteral("Patient Name")});
    EXPECT_FALSE(record().showsOverlay(QStringLiteral("Patient Name")));
    name.write(true);
    EXPECT_TRUE(record().hiddenOverlays.empty());
}

TEST_F(DisplayPageTest, LabelsOfTheCrosshairRows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double gap;
        const char *label;
    } gaps[] = {{6, "Center gap \u00B7 6 pt"},   {20, "Center gap \u00B7 20 pt"}, {6.9, "Center gap \u00B7 6 pt"},
                {0, "Center gap \u00B7 0 pt"},   {-4, "Center gap \u00B7 0 pt"},  {1e300, "Center gap \u00B7 20 pt"},
                {nan, "Center gap \u00B7 0 pt"}};
    // The gap is limited to 0 to 20 and cut to whole points, not rounded: 6.9 gives 6, -4 gives 0
    // and 1e300 gives 20. NaN has to end as 0, because converting it to an integer directly is
    // undefined.
    for (const auto &c : gaps)
        EXPECT_EQ(DisplayPage::gapLabel(c.gap), QString::fromUtf8(c.label)) << c.gap;
    EXPECT_EQ(DisplayPage::gapLabel(StationConfiguration::defaults().gap), QStringLiteral("Center gap \u00B7 6 pt"));
    // Ties the end of the slider scale to the upper limit of the label, so the two cannot drift
    // apart.
    EXPECT_EQ(DisplayPage::gapLabel(DisplayPage::gapScale.value(DisplayPage::gapScale.lastTick())),
              QStringLiteral("Center gap \u00B7 20 pt"));
    EXPECT_EQ(DisplayPage::strokeLabel(StationConfiguration::defaults().lineWidth),
              QStringLiteral("Annotation stroke \u00B7 0.75 pt"));
    EXPECT_EQ(DisplayPage::strokeLabel(3), QStringLiteral("Annotation stroke \u00B7 3.00 pt"));
}

TEST_F(DisplayPageTest, TheCrosshairColourFollowsTheAccent)
{
    EXPECT_EQ(DisplayPage::crosshairColorText(record()), QStringLiteral("Matches accent \u00B7 Green"));
    store.change([](StationConfiguration &r) { r.accent = WorkstationAccent::teal; });
    EXPECT_EQ(DisplayPage::crosshairColorText(record()), QStringLiteral("Matches accent \u00B7 Teal"));
    // For a custom accent the text is the saved accent's name, so the accent is set to custom and
    // then saved under one.
    store.change([](StationConfiguration &r) {
        r.accent = WorkstationAccent::custom;
        r.saveAccent(QStringLiteral("Night"));
    });
    EXPECT_EQ(DisplayPage::crosshairColorText(record()), QStringLiteral("Matches accent \u00B7 Night"));
}
