/*
 * Drives the custom CT window presets page as a user would: choose an entry, edit name, width and
 * level, then save or delete. The page works on edit fields kept in the form and on a preset
 * library, and reports failures through the form's message. A number is checked twice, first as
 * text when it is committed and then as a usable window when the preset is saved. Saving also
 * passes the library's permission callback, which the fixture counts and grants. The last test
 * covers pinned palettes.
 */
#include "settings/PresetsPage.h"

#include "preferences/PaletteMenuModel.h"
#include "settings/SettingsFixture.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class PresetsPageTest : public ::testing::Test
{
protected:
    void SetUp() override { dicomtest::ensureCoreApplication(); }

    // Saves a preset through the page as a user would.
    void saveNew(const QString &name, const QString &width, const QString &level)
    {
        // Selecting the empty entry comes first, because saving while a saved preset is selected
        // would rename that preset instead of adding one.
        page.choosePreset(QString());
        page.setName(name);
        // A failed ASSERT leaves only this helper, not the calling test, which would then go on
        // with the preset unsaved.
        ASSERT_TRUE(page.commitWidth(width));
        ASSERT_TRUE(page.commitLevel(level));
        page.save();
        ASSERT_TRUE(form.message().isEmpty()) << form.message().toStdString();
    }

    Store store;
    PreferencesForm form{store.preferences, store.defaults};
    int checks = 0;
    // The settings window is the key window: the library asks nobody.
    CTWindowLibrary library{store.defaults, [this] {
                                // Counting shows that the library does consult the callback, even
                                // where the answer is granted at once.
                                ++checks;
                                return true;
                            }};
    // Declared last because it takes both the form and the library, which must be constructed
    // before it.
    PresetsPage page{form, library, LocaleDecimal(QLocale::c())};
};

} // namespace

TEST_F(PresetsPageTest, AFreshPageOffersANewPresetAfterNothingSaved)
{
    EXPECT_EQ(page.countText(), QStringLiteral("0 of 3 custom presets"));
    const std::vector<PickerOption> options = page.presetOptions();
    // One entry for a new preset followed by seven built-in ones; saved presets are appended after
    // these.
    ASSERT_EQ(options.size(), 8u);
    EXPECT_EQ(options[0], (PickerOption{QStringLiteral("New custom preset"), QString()}));
    EXPECT_EQ(options[2], (PickerOption{QStringLiteral("Lung"), QStringLiteral("Lung")}));
    EXPECT_EQ(options[7].title, QStringLiteral("Vascular"));
    // An empty preset value stands for a new preset, the same value the first option carries.
    EXPECT_EQ(page.state().preset, QString());
    EXPECT_EQ(page.state().name, QString());
    EXPECT_EQ(page.widthText(), QStringLiteral("400"));
    EXPECT_EQ(page.levelText(), QStringLiteral("40"));
    EXPECT_FALSE(page.deleteEnabled());
    EXPECT_TRUE(page.saveEnabled());
}

TEST_F(PresetsPageTest, ABuiltInPresetFillsTheFieldsAndCannotBeSavedUnderItsName)
{
    page.choosePreset(QStringLiteral("Lung"));
    EXPECT_EQ(page.state().name, QStringLiteral("Lung"));
    EXPECT_EQ(page.widthText(), QStringLiteral("1500"));
    EXPECT_EQ(page.levelText(), QStringLiteral("-600"));
    EXPECT_FALSE(page.deleteEnabled());
    // Save stays possible to call with a built-in name, but is refused with a message. The fields
    // and the selection remain, so the user can correct the entry.
    page.save();
    EXPECT_EQ(form.message(), QStringLiteral("Choose a preset name and enter a valid width and level."));
    EXPECT_EQ(page.state().name, QStringLiteral("Lung")) << "the fields are kept";
    EXPECT_EQ(page.state().preset, QStringLiteral("Lung"));
    EXPECT_TRUE(library.saved().empty());

    // Cleared first, because the same text is expected again below and a leftover message would
    // satisfy that check.
    form.dismissMessage();
    page.setName(QStringLiteral("Narrow"));
    // 0.5 is a valid number, so the commit succeeds; it is the save that refuses it as a width.
    ASSERT_TRUE(page.commitWidth(QStringLiteral("0.5")));
    page.save();
    EXPECT_EQ(form.message(), QStringLiteral("Choose a preset name and enter a valid width and level."));
    EXPECT_EQ(page.widthText(), QStringLiteral("0.5"));
}

TEST_F(PresetsPageTest, ASavedPresetIsSelectedAndReloadedFromWhatWasStored)
{
    // The outer spaces are removed on saving, and the page then selects the preset by its stored
    // name and not by the typed one.
    saveNew(QStringLiteral("  Liver Wide "), QStringLiteral("100"), QStringLiteral("40"));
    EXPECT_EQ(page.countText(), QStringLiteral("1 of 3 custom presets"));
    EXPECT_EQ(page.state().preset, QStringLiteral("Liver Wide"));
    EXPECT_EQ(page.state().name, QStringLiteral("Liver Wide")) << "trimmed as stored";
    EXPECT_TRUE(page.deleteEnabled());
    EXPECT_EQ(page.presetOptions().back().value, QStringLiteral("Liver Wide"));
    EXPECT_EQ(checks, 1) << "the check of the library runs, and is granted inside the window";
}

TEST_F(PresetsPageTest, WithThreeSavedOnlyASavedPresetCanBeSavedAndARenameKeepsThree)
{
    saveNew(QStringLiteral("A"), QStringLiteral("100"), QStringLiteral("10"));
    saveNew(QStringLiteral("B"), QStringLiteral("200"), QStringLiteral("20"));
    saveNew(QStringLiteral("C"), QStringLiteral("300"), QStringLiteral("30"));
    // At the limit of three a new preset cannot be saved, but choosing a saved one enables saving
    // again, since that replaces an entry instead of adding a fourth.
    page.choosePreset(QString());
    EXPECT_FALSE(page.saveEnabled());
    page.choosePreset(QStringLiteral("B"));
    EXPECT_TRUE(page.saveEnabled());
    EXPECT_EQ(page.widthText(), QStringLiteral("200"));
    // With B selected, saving under another name is a rename: B disappears, D takes its place and
    // the count stays at three.
    page.setName(QStringLiteral("D"));
    page.save();
    EXPECT_TRUE(form.message().isEmpty()) << form.message().toStdString();
    EXPECT_EQ(library.saved().size(), 3u);
    EXPECT_FALSE(library.preset(QStringLiteral("B")));
    EXPECT_EQ(page.state().preset, QStringLiteral("D"));
    EXPECT_EQ(page.countText(), QStringLiteral("3 of 3 custom presets"));

    // Another preset's name in another case.
    page.setName(QStringLiteral("a"));
    page.save();
    EXPECT_EQ(form.message(), QStringLiteral("A preset with this name already exists."));
    EXPECT_EQ(page.state().name, QStringLiteral("a"));
}

TEST_F(PresetsPageTest, DeletingReturnsToANewPresetKeepingWidthAndLevel)
{
    saveNew(QStringLiteral("Wide"), QStringLiteral("1234.5"), QStringLiteral("-7"));
    // The picker may hold the name in another case: the library's key matches it.
    page.choosePreset(QStringLiteral("Wide"));
    // Removes the selected preset and clears selection and name, but leaves the numbers as a
    // starting point for the next one.
    page.remove();
    EXPECT_TRUE(library.saved().empty());
    EXPECT_EQ(page.state().preset, QString());
    EXPECT_EQ(page.state().name, QString());
    EXPECT_EQ(page.widthText(), QStringLiteral("1234.5"));
    EXPECT_EQ(page.levelText(), QStringLiteral("-7"));
    EXPECT_FALSE(page.deleteEnabled());
}

TEST_F(PresetsPageTest, ARefusedCheckOutsideTheWindowReachesTheAlert)
{
    // Uses the same defaults as the fixture's library but answers no, so the refusal is the only
    // difference.
    CTWindowLibrary refusing(store.defaults, [] { return false; });
    PresetsPage outside(form, refusing, LocaleDecimal(QLocale::c()));
    outside.setName(QStringLiteral("Mine"));
    // Width and level are still the starting values 400 and 40, which are valid, so the failure
    // comes from the refused check alone.
    outside.save();
    EXPECT_EQ(form.message(), QStringLiteral("Authentication cancelled."));
    EXPECT_EQ(outside.state().name, QStringLiteral("Mine"));
}

TEST_F(PresetsPageTest, NumbersThatAreNotNumbersLeaveTheFields)
{
    // Rejected text must not reach either field. "1,5" fails only because of the C locale, and
    // "1e999" because it overflows a double.
    for (const char *text : {"", "abc", "nan", "inf", "1,5", " 4", "1e999"}) {
        EXPECT_FALSE(page.commitWidth(QString::fromLatin1(text))) << text;
        EXPECT_FALSE(page.commitLevel(QString::fromLatin1(text))) << text;
    }
    EXPECT_EQ(page.widthText(), QStringLiteral("400"));
    EXPECT_EQ(page.levelText(), QStringLiteral("40"));
    // This page shares the form with the fixture's page. The width committed here as 1,5 then
    // shows as 1.5 on the other, so the edit fields belong to the form and each page adds only its
    // own notation.
    PresetsPage german(form, library, LocaleDecimal(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_TRUE(german.commitWidth(QStringLiteral("1,5")));
    EXPECT_EQ(german.widthText(), QStringLiteral("1,5"));
    EXPECT_EQ(page.widthText(), QStringLiteral("1.5"));
}

TEST_F(PresetsPageTest, APinnedPaletteLeadsThePaletteMenu)
{
    // The pinned set holds the palette's stored name, here HotIron, which the menu order
    // translates to Palette::iron.
    page.pinned(QStringLiteral("HotIron")).write(true);
    EXPECT_EQ(store.preferences.configuration().favorites, std::set<QString>{QStringLiteral("HotIron")});
    EXPECT_TRUE(page.pinned(QStringLiteral("HotIron")).read());
    EXPECT_EQ(paletteMenuOrder(store.preferences.configuration().favorites).front(), Palette::iron);
    page.pinned(QStringLiteral("HotIron")).write(false);
    EXPECT_TRUE(store.preferences.configuration().favorites.empty());
}
