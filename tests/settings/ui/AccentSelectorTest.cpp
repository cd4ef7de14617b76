/*
 * Exercises the accent combo box as a view of the stored preferences. A choice is written to the
 * store, and the selector takes its items and current row from the record, including changes made
 * elsewhere while it is open. Saved accents follow the seven fixed ones after a separator, so
 * positions in the entry list and rows in the box differ from there on. Tests therefore translate
 * with rowOf wherever they start from an entry.
 */
#include "settings/ui/AccentSelector.h"

#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/SettingsWidgets.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class AccentSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override { widgettest::ensureApplication(); }

    // Each saved accent gets a fresh id, so two accents with the same name or colour remain
    // distinct choices.
    void addSaved(const char *name, AccentRGB rgb)
    {
        store.change([&](StationConfiguration &record) {
            record.savedAccents.push_back({QUuid::createUuid(), QString::fromLatin1(name), rgb});
        });
    }
    // A QComboBox marks its separator rows with this accessible description, which tells them
    // apart from ordinary items.
    bool isSeparator(const AccentSelector &selector, int row) const
    {
        return selector.itemData(row, Qt::AccessibleDescriptionRole).toString() == QStringLiteral("separator");
    }
    // What the user's choice of a row does.
    void choose(AccentSelector &selector, int row) { Q_EMIT selector.activated(row); }

    Store store;
};

} // namespace

TEST_F(AccentSelectorTest, SevenAccentsAndThenASeparatorBeforeTheSavedOnes)
{
    AccentSelector selector(store.preferences);
    EXPECT_EQ(selector.count(), 7);
    for (int row = 0; row < selector.count(); ++row)
        EXPECT_FALSE(isSeparator(selector, row));
    EXPECT_EQ(selector.objectName(), QStringLiteral("WorkstationAccentPicker"));
    EXPECT_EQ(selector.accessibleName(), QStringLiteral("Accent color"));
    EXPECT_EQ(selector.currentText(), QStringLiteral("Green"));

    addSaved("Night", {0.1, 0.1, 0.5});
    addSaved("Dawn", {0.9, 0.5, 0.1});
    // Seven fixed accents, one separator and two saved ones make ten rows. The selector was built
    // before they were saved, so it must have followed the store.
    ASSERT_EQ(selector.count(), 10);
    EXPECT_TRUE(isSeparator(selector, 7));
    EXPECT_EQ(selector.itemText(8), QStringLiteral("Night"));
    EXPECT_EQ(selector.itemText(9), QStringLiteral("Dawn"));
}

TEST_F(AccentSelectorTest, ChoosingStoresTheAccentAndTheSavedChoice)
{
    addSaved("Night", {0.1, 0.1, 0.5});
    AccentSelector selector(store.preferences);

    choose(selector, 1);
    StationConfiguration record = store.preferences.configuration();
    EXPECT_EQ(record.accent, WorkstationAccent::blue);
    EXPECT_EQ(record.selectedAccentID, std::nullopt);

    // Entry 7 is the first saved accent. The separator takes row 7, so the entry sits in row 8.
    choose(selector, selector.rowOf(7));
    record = store.preferences.configuration();
    EXPECT_EQ(record.accent, WorkstationAccent::custom);
    EXPECT_EQ(record.selectedAccentID, record.savedAccents[0].id);
    // Emitting the signal does not move the box's own current row, so this text shows that the
    // selector followed the stored record.
    EXPECT_EQ(selector.currentText(), QStringLiteral("Night"));

    // A saved accent and the plain custom one both store the custom accent; only the selected id
    // tells them apart, so it must be cleared here.
    choose(selector, 6);
    record = store.preferences.configuration();
    EXPECT_EQ(record.accent, WorkstationAccent::custom);
    EXPECT_EQ(record.selectedAccentID, std::nullopt);
    EXPECT_EQ(selector.currentText(), QStringLiteral("Custom"));

    // The separator is no choice.
    ChangeCount changes(store.preferences);
    choose(selector, 7);
    EXPECT_EQ(changes.count, 0);
}

TEST_F(AccentSelectorTest, EachSwatchHoldsItsColour)
{
    addSaved("Night", {0.1, 0.1, 0.5});
    store.change([](StationConfiguration &record) { record.customAccentRGB = {0.8, 0.2, 0.6}; });
    AccentSelector selector(store.preferences);
    const std::vector<AccentEntry> &entries = selector.entries();
    // Seven fixed accents and one saved make eight entries; the separator is a row but not an
    // entry.
    ASSERT_EQ(entries.size(), 8u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QImage swatch = selector.itemIcon(selector.rowOf(i)).pixmap(QSize(14, 14)).toImage();
        ASSERT_FALSE(swatch.isNull());
        const QColor middle = swatch.pixelColor(swatch.width() / 2, swatch.height() / 2);
        // The sample is taken at the centre, away from the smoothed rim, and a small tolerance
        // allows for colour rounding.
        EXPECT_TRUE(near(middle, toColor(entries[i].rgb), 2)) << entries[i].title.toStdString();
        EXPECT_EQ(swatch.pixelColor(0, 0).alpha(), 0) << "round, on a clear square";
    }
}

TEST_F(AccentSelectorTest, ItemsAreRebuiltOnlyWhenTheyDiffer)
{
    AccentSelector selector(store.preferences);
    selector.show();
    selector.showPopup();
    ASSERT_TRUE(testloop::spinUntil([&] { return selector.view()->isVisible(); }, 5000));
    // The spy starts once the pop-up is open, so the filling of the box at construction is not
    // counted. Rebuilding the items removes rows, which makes this signal the sign of a rebuild.
    QSignalSpy rebuilt(selector.model(), &QAbstractItemModel::rowsRemoved);

    store.change([](StationConfiguration &record) { record.fps = 30; });
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_TRUE(selector.view()->isVisible()) << "an unrelated change leaves the pop-up open";

    // The accent in use stays the same, but the custom entry's swatch is drawn from this colour,
    // so the items now differ.
    store.change([](StationConfiguration &record) { record.customAccentRGB = {0.5, 0.5, 0.9}; });
    EXPECT_GT(rebuilt.count(), 0) << "Custom's swatch changed";
    selector.hidePopup();
}

TEST_F(AccentSelectorTest, AnUnknownSavedIdShowsCustomAndStoresNothing)
{
    store.change([](StationConfiguration &record) {
        // A random id matches no saved accent, as when a record still points at an accent that is
        // not in its list.
        record.accent = WorkstationAccent::custom;
        record.selectedAccentID = QUuid::createUuid();
    });
    // Attached before the selector is built, so a correction written back by its constructor would
    // be counted.
    ChangeCount changes(store.preferences);
    AccentSelector selector(store.preferences);
    EXPECT_EQ(selector.currentText(), QStringLiteral("Custom"));
    EXPECT_EQ(changes.count, 0);
}
