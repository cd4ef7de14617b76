/*
 * Tests the form that sits between the settings pages and the stored preferences. Its bindings
 * read from the current record and write single fields or set members back into it, while the
 * chosen page and the launcher sort are kept as separate user defaults outside that record. The
 * tests therefore watch two places, the configuration with its change count and the raw defaults
 * keys, to show which of them a call touches. Signal spies cover the page and message
 * notifications.
 */
#include "settings/PreferencesForm.h"

#include "settings/SettingsFixture.h"
#include "support/TestApplication.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class PreferencesFormTest : public ::testing::Test
{
protected:
    void SetUp() override { dicomtest::ensureCoreApplication(); }

    // Only the store is shared here. Each test builds its own form, since some open several forms
    // in turn over the same store to see what survives.
    Store store;
};

} // namespace

TEST_F(PreferencesFormTest, AnInvertedMembershipReadsOnForAnAbsentItemAndEditsTheSet)
{
    PreferencesForm form(store.preferences, store.defaults);
    PreferenceBinding<bool> shown =
        form.membership(&StationConfiguration::hiddenOverlays, QStringLiteral("Patient Name"), true);
    EXPECT_TRUE(shown.read());

    // Off means hidden, so this inserts the name; writing true later removes it again.
    shown.write(false);
    EXPECT_EQ(store.preferences.configuration().hiddenOverlays, std::set<QString>{QStringLiteral("Patient Name")});
    EXPECT_FALSE(shown.read());

    shown.write(true);
    EXPECT_TRUE(store.preferences.configuration().hiddenOverlays.empty());
    EXPECT_TRUE(shown.read());
}

TEST_F(PreferencesFormTest, APlainMembershipIsOnWhileTheSetHoldsTheItem)
{
    PreferencesForm form(store.preferences, store.defaults);
    // With false as the last argument the switch follows the set directly: present is on, absent
    // is off.
    PreferenceBinding<bool> pinned = form.membership(&StationConfiguration::favorites, QStringLiteral("HotIron"), false);
    EXPECT_FALSE(pinned.read());
    pinned.write(true);
    EXPECT_EQ(store.preferences.configuration().favorites, std::set<QString>{QStringLiteral("HotIron")});
    // Writing on again keeps one entry.
    pinned.write(true);
    EXPECT_EQ(store.preferences.configuration().favorites.size(), 1u);
    pinned.write(false);
    EXPECT_TRUE(store.preferences.configuration().favorites.empty());
}

TEST_F(PreferencesFormTest, WritingAnUnchangedValueStillAnnouncesAndStoresTheRecord)
{
    PreferencesForm form(store.preferences, store.defaults);
    const QString key = QString::fromLatin1(StationPreferences::storageKey);
    // Confirms that building the form has not stored a record, otherwise finding the key at the
    // end would prove nothing.
    ASSERT_FALSE(store.defaults.contains(key));
    ChangeCount changes(store.preferences);

    const PreferenceBinding<QString> theme = form.setting(&StationConfiguration::theme);
    // Writes back exactly what was read. There is no shortcut for equal values, so a caller that
    // must avoid a notification has to compare before writing.
    theme.write(theme.read());

    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(store.defaults.contains(key)) << "the record is written again";
}

TEST_F(PreferencesFormTest, ASettingWritesOneFieldOfTheCurrentRecord)
{
    PreferencesForm form(store.preferences, store.defaults);
    // Changed after the form was built: had the form kept a copy of the record from its
    // construction, the writes below would bring back the old palette.
    store.change([](StationConfiguration &record) { record.lut = QStringLiteral("Rainbow"); });
    form.setting(&StationConfiguration::fps).write(24);
    form.setting(&StationConfiguration::computeEngine).write(ComputeEngine::cpu);
    form.setting(&StationConfiguration::gap).write(12.5);

    StationConfiguration expected = StationConfiguration::defaults();
    // Taken from the store and not from the defaults, so the comparison of whole records does not
    // depend on which database path the fixture uses.
    expected.databasePath = store.preferences.configuration().databasePath;
    expected.lut = QStringLiteral("Rainbow");
    expected.fps = 24;
    expected.computeEngine = ComputeEngine::cpu;
    expected.gap = 12.5;
    EXPECT_EQ(store.preferences.configuration(), expected);
    EXPECT_EQ(form.setting(&StationConfiguration::fps).read(), 24);
}

TEST_F(PreferencesFormTest, TheChosenPageIsStoredAndANewFormOpensOnIt)
{
    {
        // The inner scope destroys this form before the next one is built, so the page can only be
        // carried over through the stored default.
        PreferencesForm first(store.preferences, store.defaults);
        EXPECT_EQ(first.page(), SettingsPage::general);
        QSignalSpy changed(&first, &PreferencesForm::pageChanged);
        first.choosePage(SettingsPage::ctMR);
        EXPECT_EQ(changed.count(), 1);
    }
    // The page is stored as readable text, not as a number, so changing that text would make an
    // existing stored choice unrecognised.
    EXPECT_EQ(store.defaults.string(QString::fromLatin1(selectedSettingsPageKey)), QStringLiteral("CT & MR"));
    PreferencesForm second(store.preferences, store.defaults);
    EXPECT_EQ(second.page(), SettingsPage::ctMR);

    // The stored text must match exactly. A difference in case alone counts as unknown, and the
    // form falls back to the general page.
    store.defaults.setString(QString::fromLatin1(selectedSettingsPageKey), QStringLiteral("ct & mr"));
    PreferencesForm third(store.preferences, store.defaults);
    EXPECT_EQ(third.page(), SettingsPage::general);
}

TEST_F(PreferencesFormTest, TheLauncherSortWritesOnlyItsUserDefault)
{
    PreferencesForm form(store.preferences, store.defaults);
    // Snapshot of the whole record, compared at the end to show that the sort order is not part of
    // it.
    const StationConfiguration before = store.preferences.configuration();
    ChangeCount changes(store.preferences);
    EXPECT_FALSE(form.sortName());

    form.setSortName(true);

    EXPECT_EQ(store.defaults.boolValue(QStringLiteral("database.sortByName")), true);
    EXPECT_TRUE(form.sortName());
    EXPECT_EQ(changes.count, 0);
    EXPECT_FALSE(store.defaults.contains(QString::fromLatin1(StationPreferences::storageKey)));
    EXPECT_EQ(store.preferences.configuration(), before);
    // The full key list must hold this one entry, so any additional default written along the way
    // would fail the test.
    EXPECT_EQ(store.defaults.keys(), QStringList{QStringLiteral("database.sortByName")});
}

TEST_F(PreferencesFormTest, TheMessageIsAnnouncedEveryTimeAndDismissingClearsIt)
{
    PreferencesForm form(store.preferences, store.defaults);
    QSignalSpy changed(&form, &PreferencesForm::messageChanged);
    form.setMessage(QStringLiteral("Index rebuilt."));
    // The same text again must still emit the signal, so that a repeated action gets its message
    // shown a second time.
    form.setMessage(QStringLiteral("Index rebuilt."));
    EXPECT_EQ(changed.count(), 2);
    form.dismissMessage();
    EXPECT_TRUE(form.message().isEmpty());
    EXPECT_EQ(changed.count(), 3);
    // The message is already empty, so this call emits nothing and the count stays at 3.
    form.dismissMessage();
    EXPECT_EQ(changed.count(), 3) << "nothing to dismiss";
}

TEST_F(PreferencesFormTest, OptionsShowAndStoreTheirTextAndAnEmptyFolderReadsLastUsed)
{
    // The shown title and the stored value are the same text, so renaming such an option also
    // changes what is stored.
    EXPECT_EQ(PreferencesForm::options({QStringLiteral("mm"), QStringLiteral("cm")}),
              (std::vector<PickerOption>{{QStringLiteral("mm"), QStringLiteral("mm")},
                                         {QStringLiteral("cm"), QStringLiteral("cm")}}));
    // An empty path is the mark for no folder chosen and is replaced by a text for display only.
    EXPECT_EQ(PreferencesForm::folderText(QString()), QStringLiteral("Last used folder"));
    EXPECT_EQ(PreferencesForm::folderText(QStringLiteral("/data/export")), QStringLiteral("/data/export"));
}
