/*
 * Follows a change of SUV normalization from the picker to the stored record. A selection that
 * differs from the stored value is either applied at once or handed to the gate as a pending
 * callback, depending on the security setting and on whether the settings window is key. The fake
 * gate keeps that callback until the test answers, which lets a test alter the store, or destroy
 * the picker, between the request and the answer.
 */
#include "settings/SUVNormalizationChoice.h"

#include "settings/SettingsFixture.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class SUVNormalizationChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override { dicomtest::ensureCoreApplication(); }

    // Turns security on, the state in which a change made outside the key settings window has to
    // go through the gate.
    void secure() { store.change([](StationConfiguration &record) { record.security = true; }); }
    QString stored() const { return store.preferences.configuration().normalization; }

    Store store;
    FakeGate gate;
    QObject context;
    SUVNormalizationChoice choice{store.preferences, gate};
};

} // namespace

TEST_F(SUVNormalizationChoiceTest, ThreeItemsShowTheirShortNamesAndStoreTheFullOnes)
{
    const auto &items = SUVNormalizationChoice::items();
    EXPECT_EQ(items[0], (PickerOption{QStringLiteral("SUVbw"), QStringLiteral("SUVbw")}));
    EXPECT_EQ(items[1], (PickerOption{QStringLiteral("SUL"), QStringLiteral("SUVlbm / SUL")}));
    EXPECT_EQ(items[2], (PickerOption{QStringLiteral("SUVbsa"), QStringLiteral("SUVbsa")}));
    // Lookup goes by the stored value, the second part of an option, and not by the short label.
    EXPECT_EQ(SUVNormalizationChoice::indexOf(QStringLiteral("SUVlbm / SUL")), 1);
    // The label is not a stored value, and nothing else selects an item.
    for (const QString unknown : {"SUL", "suvbw", "", "SUVlbm"})
        EXPECT_EQ(SUVNormalizationChoice::indexOf(unknown), std::nullopt) << unknown.toStdString();
}

TEST_F(SUVNormalizationChoiceTest, TheCurrentValueAsksNobodyAndStoresNothing)
{
    secure();
    // The counter is attached after security is switched on, so that write is not counted.
    ChangeCount changes(store.preferences);
    choice.select(QStringLiteral("SUVbw"), &context);
    EXPECT_TRUE(gate.reasons.isEmpty());
    EXPECT_EQ(changes.count, 0);
}

TEST_F(SUVNormalizationChoiceTest, OutsideTheKeySettingsWindowAnAdministratorDecides)
{
    // Both answers start from the same record, because the granted round leaves another
    // normalization behind.
    for (const bool granted : {true, false}) {
        store.change([](StationConfiguration &record) {
            record.security = true;
            record.normalization = QStringLiteral("SUVbw");
        });
        gate.reasons.clear();
        choice.select(QStringLiteral("SUVlbm / SUL"), &context);
        EXPECT_EQ(gate.reasons, QStringList{QStringLiteral("Change SUV normalization")});
        EXPECT_EQ(stored(), QStringLiteral("SUVbw")) << "nothing changes before the answer";
        gate.answer(granted);
        EXPECT_EQ(stored(), granted ? QStringLiteral("SUVlbm / SUL") : QStringLiteral("SUVbw"));
    }
}

TEST_F(SUVNormalizationChoiceTest, InsideTheKeySettingsWindowOrWithoutSecurityTheChangeAppliesAtOnce)
{
    secure();
    gate.key = true;
    choice.select(QStringLiteral("SUVbsa"), &context);
    EXPECT_EQ(stored(), QStringLiteral("SUVbsa"));

    store.change([](StationConfiguration &record) { record.security = false; });
    gate.key = false;
    choice.select(QStringLiteral("SUVlbm / SUL"), &context);
    EXPECT_EQ(stored(), QStringLiteral("SUVlbm / SUL"));
    // The reasons were not cleared in between, so the empty list covers the key window case as
    // well as the unsecured one.
    EXPECT_TRUE(gate.reasons.isEmpty());
}

TEST_F(SUVNormalizationChoiceTest, ASettingChangedWhileThePromptIsUpSurvivesTheChange)
{
    secure();
    choice.select(QStringLiteral("SUVlbm / SUL"), &context);
    // This edit lands between the request and the answer. The granted change must therefore start
    // from the record as it is then; writing back a copy taken at selection would undo the new
    // table.
    store.change([](StationConfiguration &record) { record.lut = QStringLiteral("Rainbow"); });
    gate.answer(true);
    const StationConfiguration record = store.preferences.configuration();
    EXPECT_EQ(record.normalization, QStringLiteral("SUVlbm / SUL"));
    EXPECT_EQ(record.lut, QStringLiteral("Rainbow"));
}

TEST_F(SUVNormalizationChoiceTest, AChangeWhosePickerIsGoneIsDropped)
{
    secure();
    auto picker = std::make_unique<QObject>();
    choice.select(QStringLiteral("SUVbsa"), picker.get());
    // The gate holds its context through a QPointer, which becomes null here, so even a granted
    // answer skips the callback.
    picker.reset();
    gate.answer(true);
    EXPECT_EQ(stored(), QStringLiteral("SUVbw"));
}
