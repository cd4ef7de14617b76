#include "settings/AccentChoices.h"

#include "preferences/WorkstationTheme.h"

#include <gtest/gtest.h>

namespace {

NamedAccent saved(const char *name, AccentRGB rgb)
{
    return {QUuid::createUuid(), QString::fromLatin1(name), rgb};
}

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

TEST(AccentChoices, SevenAccentsThenTheSavedOnesInStoredOrder)
{
    StationConfiguration record;
    record.customAccentRGB = {0.1, 0.2, 0.3};
    std::vector<AccentEntry> entries = accentEntries(record);
    ASSERT_EQ(entries.size(), 7u);
    const QStringList titles{"Green", "Blue", "Teal", "Purple", "Pink", "Orange", "Custom"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].title, titles[qsizetype(i)]);
        EXPECT_EQ(entries[i].data, titles[qsizetype(i)]);
    }
    EXPECT_EQ(entries[1].rgb, accentAssetColor(QStringLiteral("AccentBlue")));
    EXPECT_EQ(entries[6].rgb, (AccentRGB{0.1, 0.2, 0.3})) << "Custom shows the custom colour";

    record.savedAccents = {saved("Night", {0.0, 0.0, 0.5}), saved("Dawn", {1.0, 0.5, 0.0})};
    entries = accentEntries(record);
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[7], (AccentEntry{"Night", idText(record.savedAccents[0].id), {0.0, 0.0, 0.5}}));
    EXPECT_EQ(entries[8].title, QStringLiteral("Dawn"));
    EXPECT_EQ(entries[8].data, entries[8].data.toUpper()) << "UUID texts are upper case";
}

TEST(AccentChoices, ChoosingANamedAccentClearsTheSavedChoice)
{
    StationConfiguration record;
    record.savedAccents = {saved("Night", {0.0, 0.0, 0.5})};
    record.accent = WorkstationAccent::custom;
    record.selectedAccentID = record.savedAccents[0].id;

    ASSERT_TRUE(chooseAccent(record, QStringLiteral("Blue")));
    EXPECT_EQ(record.accent, WorkstationAccent::blue);
    EXPECT_EQ(record.selectedAccentID, std::nullopt);
    EXPECT_EQ(accentColor(record), accentAssetColor(QStringLiteral("AccentBlue")));
}

TEST(AccentChoices, ChoosingASavedAccentSelectsItAndTheSelectorShowsItsName)
{
    StationConfiguration record;
    record.savedAccents = {saved("Night", {0.0, 0.0, 0.5}), saved("Dawn", {1.0, 0.5, 0.0})};
    const std::vector<AccentEntry> entries = accentEntries(record);

    ASSERT_TRUE(chooseAccent(record, entries[8].data));
    EXPECT_EQ(record.accent, WorkstationAccent::custom);
    EXPECT_EQ(record.selectedAccentID, record.savedAccents[1].id);
    EXPECT_EQ(selectedAccentEntry(entries, record), 8u);
    EXPECT_EQ(accentColor(record), (AccentRGB{1.0, 0.5, 0.0}));
}

TEST(AccentChoices, ChoosingCustomUsesTheCustomColourAndNoSavedAccent)
{
    StationConfiguration record;
    record.customAccentRGB = {0.2, 0.4, 0.6};
    record.savedAccents = {saved("Night", {0.0, 0.0, 0.5})};
    record.selectedAccentID = record.savedAccents[0].id;
    ASSERT_TRUE(chooseAccent(record, QStringLiteral("Custom")));
    EXPECT_EQ(record.accent, WorkstationAccent::custom);
    EXPECT_EQ(record.selectedAccentID, std::nullopt);
    EXPECT_EQ(selectedAccentEntry(accentEntries(record), record), 6u);
    EXPECT_EQ(accentColor(record), (AccentRGB{0.2, 0.4, 0.6}));
}

TEST(AccentChoices, EmptyDataChangesNothing)
{
    StationConfiguration record;
    record.accent = WorkstationAccent::teal;
    const StationConfiguration before = record;
    EXPECT_FALSE(chooseAccent(record, QString()));
    EXPECT_EQ(record, before);
}

TEST(AccentChoices, AnUnknownSavedIdShowsCustomAndTheFirstOfEqualTitlesIsSelected)
{
    StationConfiguration record;
    record.accent = WorkstationAccent::custom;
    record.selectedAccentID = QUuid::createUuid();
    EXPECT_EQ(selectedAccentEntry(accentEntries(record), record), 6u);

    // A saved accent named like a built-in one (written by hand into the
    // store): the built-in item, which comes first, is selected.
    record.savedAccents = {saved("Teal", {0.0, 0.0, 0.5})};
    record.selectedAccentID = record.savedAccents[0].id;
    EXPECT_EQ(selectedAccentEntry(accentEntries(record), record), 2u);
}
