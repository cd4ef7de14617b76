/*
 * Tests how the PET page parses, validates and displays numbers, plus its palette list and balance
 * label, and ends with the picker lists of the CT and MR page. Text typed into a window field
 * passes through the page's locale parser, then a range check against the other end of the window,
 * and only then reaches the record. The main test uses a table that gives the expected return
 * value, both stored ends and the number of changes for each entry.
 */
#include "settings/PETPage.h"

#include "settings/CTMRPage.h"
#include "settings/SettingsFixture.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class PETPageTest : public ::testing::Test
{
protected:
    void SetUp() override { dicomtest::ensureCoreApplication(); }
    StationConfiguration record() const { return store.preferences.configuration(); }

    Store store;
    PreferencesForm form{store.preferences, store.defaults};
    // The C locale fixes the decimal point, so the results do not depend on the machine's regional
    // settings.
    PETPage page{form, LocaleDecimal(QLocale::c())};
};

} // namespace

TEST_F(PETPageTest, TheSUVWindowTakesOnlyEntriesThatKeepZeroAtMostMinimumBelowMaximum)
{
    // Each entry starts from the default window 0 … 10.
    const struct {
        // Selects the field: true enters the text as the minimum, false as the maximum.
        bool minimum;
        const char *text;
        // Expected return value, and also whether exactly one change is announced.
        bool stored;
        double suvMin;
        double suvMax;
    } cases[] = {
        {true, "12", false, 0, 10},    {true, "2.5", true, 2.5, 10},  {true, "-1", false, 0, 10},
        {true, "nan", false, 0, 10},   {true, "10", false, 0, 10},    {true, "inf", false, 0, 10},
        {true, "0", true, 0, 10},      {false, "0", false, 0, 10},    {false, "inf", false, 0, 10},
        {false, "-3", false, 0, 10},   {false, "25", true, 0, 25},    {false, "0.001", true, 0, 0.001},
        {true, "2,5", false, 0, 10},   {true, " 2", false, 0, 10},    {true, "", false, 0, 10},
        {false, "1e400", false, 0, 10}, {true, "2.5x", false, 0, 10},
    };
    // Every entry starts again from 0 and 10, so an accepted one cannot influence the next. Equal
    // ends are refused: "10" as minimum and "0" as maximum would both leave an empty window.
    // "1e400" does not fit in a double and is refused like infinity.
    for (const auto &c : cases) {
        store.change([](StationConfiguration &r) {
            r.suvMin = 0;
            r.suvMax = 10;
        });
        // Created after the reset, so the reset itself is not counted. Entering "0" as the minimum
        // still counts one change, although the stored number stays the same.
        ChangeCount changes(store.preferences);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(c.minimum ? page.commitMinimum(text) : page.commitMaximum(text), c.stored) << c.text;
        EXPECT_EQ(record().suvMin, c.suvMin) << c.text;
        EXPECT_EQ(record().suvMax, c.suvMax) << c.text;
        EXPECT_EQ(changes.count, c.stored ? 1 : 0) << c.text;
    }
    // The same value on the other end is ignored on both fields.
    store.change([](StationConfiguration &r) {
        r.suvMin = 2;
        r.suvMax = 6;
    });
    EXPECT_FALSE(page.setDefaultSUVMinimum(6));
    EXPECT_FALSE(page.setDefaultSUVMaximum(2));
    EXPECT_EQ(page.minimumText(), QStringLiteral("2"));
    EXPECT_EQ(page.maximumText(), QStringLiteral("6"));
}

TEST_F(PETPageTest, TheFieldsReadAndShowTheUsersLocaleWithAtMostThreeDecimals)
{
    // A second page over the same form, differing only in locale; both read the same record.
    PETPage german(form, LocaleDecimal(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_TRUE(german.commitMinimum(QStringLiteral("2,5")));
    EXPECT_EQ(record().suvMin, 2.5);
    EXPECT_EQ(german.minimumText(), QStringLiteral("2,5"));
    // In German notation the point separates thousands, so this could be taken for 1000. It is
    // refused instead, and the maximum stays 10.
    EXPECT_FALSE(german.commitMaximum(QStringLiteral("1.000"))) << "no grouping";
    EXPECT_EQ(german.maximumText(), QStringLiteral("10"));

    // A value stored as a float reads as its short decimal.
    store.change([](StationConfiguration &r) { r.suvMax = double(7.3f); });
    EXPECT_EQ(page.maximumText(), QStringLiteral("7.3"));
    // Here the limit really cuts digits: 0.12345 is shown as 0.123.
    store.change([](StationConfiguration &r) { r.suvMin = 0.12345; });
    EXPECT_EQ(page.minimumText(), QStringLiteral("0.123"));
}

TEST_F(PETPageTest, TheDefaultLUTListsTheTwentyEightPalettesStoringTheirRawValues)
{
    const std::vector<PickerOption> &items = PETPage::lutOptions();
    ASSERT_EQ(items.size(), 28u);
    // Finds the title by stored value. An unknown value yields an empty string, which fails
    // against the non-empty titles expected below.
    const auto item = [&](const char *stored) {
        for (const PickerOption &option : items)
            if (option.value == QLatin1String(stored))
                return option.title;
        return QString();
    };
    // The stored value and the shown title differ for this palette, so code must compare the
    // stored value and not the title.
    EXPECT_EQ(item("HotMetal"), QStringLiteral("WarmMetal (HotMetal)"));
    EXPECT_EQ(item("BW"), QStringLiteral("BW"));
    EXPECT_EQ(item("VRRedVessels"), QStringLiteral("VRRedVessels"));
    EXPECT_EQ(items.front().value, QStringLiteral("BW"));
    EXPECT_EQ(items.back().value, QStringLiteral("VRRedVessels"));
    // The default record's LUT is one of them.
    EXPECT_EQ(item(StationConfiguration::defaults().lut.toLatin1().constData()), QStringLiteral("WarmMetal (HotMetal)"));
}

TEST_F(PETPageTest, TheBalanceLabelRoundsHalvesAwayFromZero)
{
    // The halves tell the rounding rule apart: 0.125 is 12.5 percent and becomes 13, where
    // rounding to even would give 12. Values outside 0 to 1 are limited, so 1.7 shows 100% and -2
    // shows 0%, and NaN shows 0%.
    const struct {
        double balance;
        const char *label;
    } cases[] = {{0.37, "37%"}, {0.5, "50%"}, {0.005, "1%"}, {0.125, "13%"}, {0, "0%"}, {1, "100%"},
                 {1.7, "100%"}, {-2, "0%"}, {std::numeric_limits<double>::quiet_NaN(), "0%"}};
    for (const auto &c : cases)
        EXPECT_EQ(PETPage::balanceLabel(c.balance),
                  QStringLiteral("Default CT \u2194 PET balance \u00B7 ") + QString::fromLatin1(c.label))
            << c.balance;
    // Compared exactly, without tolerance, so tick 37 must give the same double as the literal
    // 0.37.
    EXPECT_EQ(PETPage::balanceScale.value(37), 0.37);
}

TEST(CTMRPageTest, ThePickersOfferTheirItemsInOrder)
{
    EXPECT_EQ(CTMRPage::startupWindows(),
              (std::vector<QString>{"Soft Tissue", "Lung", "Bone", "Brain", "DICOM Default"}));
    EXPECT_EQ(CTMRPage::adcColors(), (std::vector<QString>{"Grayscale", "Color LUT"}));
    // The default startup window is offered.
    const auto &windows = CTMRPage::startupWindows();
    // A default missing from the list would leave the picker with no entry for the stored value.
    EXPECT_NE(std::find(windows.begin(), windows.end(), StationConfiguration::defaults().ctStartup), windows.end());
}
