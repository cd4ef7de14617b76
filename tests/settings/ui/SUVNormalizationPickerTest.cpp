/*
 * Checks the SUV normalization picker against a store and a fake gate that holds a request until
 * the test answers it, so the picker can be seen before, during and after the decision.
 */
#include "settings/ui/SUVNormalizationPicker.h"

#include "settings/ui/SettingsWidgets.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class SUVNormalizationPickerTest : public ::testing::Test
{
protected:
    void SetUp() override { widgettest::ensureApplication(); }

    Store store;
    FakeGate gate;
};

} // namespace

TEST_F(SUVNormalizationPickerTest, ItShowsTheThreeItemsWithItsNameAndHelp)
{
    SUVNormalizationPicker picker(store.preferences, gate);
    EXPECT_EQ(picker.objectName(), QStringLiteral("SUVNormalizationPicker"));
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("SUV normalization"));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Updates the open study and sets the default for subsequent studies."));
    ASSERT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.itemText(1), QStringLiteral("SUL"));
    // The short label is for display; the item's data is the string that gets stored.
    EXPECT_EQ(picker.itemData(1).toString(), QStringLiteral("SUVlbm / SUL"));
    EXPECT_EQ(picker.currentText(), QStringLiteral("SUVbw"));
}

TEST_F(SUVNormalizationPickerTest, ThePickShowsTheStoredValueUntilTheAdministratorAnswers)
{
    // With security on, a pick goes to the gate first, so the picker must fall back to the stored
    // value while the request is open.
    store.change([](StationConfiguration &record) { record.security = true; });
    SUVNormalizationPicker picker(store.preferences, gate);
    picker.setCurrentIndex(1);
    Q_EMIT picker.activated(1);
    EXPECT_EQ(gate.reasons, QStringList{QStringLiteral("Change SUV normalization")});
    EXPECT_EQ(picker.currentText(), QStringLiteral("SUVbw")) << "still the stored value";

    gate.answer(false);
    EXPECT_EQ(picker.currentText(), QStringLiteral("SUVbw"));

    picker.setCurrentIndex(1);
    Q_EMIT picker.activated(1);
    gate.answer(true);
    EXPECT_EQ(picker.currentText(), QStringLiteral("SUL"));
    EXPECT_EQ(store.preferences.configuration().normalization, QStringLiteral("SUVlbm / SUL"));
}

TEST_F(SUVNormalizationPickerTest, AnUnknownStoredValueSelectsNoItem)
{
    store.change([](StationConfiguration &record) { record.normalization = QStringLiteral("SUVmax"); });
    // Counting starts after the unknown value is stored, so zero means that building the picker
    // writes nothing back.
    ChangeCount changes(store.preferences);
    SUVNormalizationPicker picker(store.preferences, gate);
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(changes.count, 0);
}
