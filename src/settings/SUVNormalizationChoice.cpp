/*
 * Maps the picker's three items to stored values and applies a chosen one to the preferences, at
 * once or through the administrator gate.
 */
#include "settings/SUVNormalizationChoice.h"

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "settings/AdministratorGate.h"

const std::array<PickerOption, 3> &SUVNormalizationChoice::items()
{
    static const std::array<PickerOption, 3> table{{
        {QStringLiteral("SUVbw"), QStringLiteral("SUVbw")},
        {QStringLiteral("SUL"), QStringLiteral("SUVlbm / SUL")},
        {QStringLiteral("SUVbsa"), QStringLiteral("SUVbsa")},
    }};
    return table;
}

std::optional<int> SUVNormalizationChoice::indexOf(const QString &stored)
{
    const auto &table = items();
    // Matches the stored value, not the title: "SUVlbm / SUL" gives 1, while the shorter "SUL"
    // gives nothing.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].value == stored)
            return int(i);
    return std::nullopt;
}

SUVNormalizationChoice::SUVNormalizationChoice(StationPreferences &preferences, AdministratorGate &gate)
    : preferences_(preferences), gate_(gate)
{
}

QString SUVNormalizationChoice::current() const
{
    return preferences_.snapshot()->normalization;
}

void SUVNormalizationChoice::select(const QString &value, QObject *context, FailureReport report)
{
    // Tested before the gate, so picking the value already in force never prompts.
    if (value == current())
        return;
    // The change may run after this call has returned, so it holds the preferences pointer and its
    // own copies of value and report, never this object.
    StationPreferences *preferences = &preferences_;
    // The record is copied when the change runs, not now.
    auto apply = [preferences, value, report = std::move(report)] {
        StationConfiguration record = preferences->configuration();
        record.normalization = value;
        if (const std::optional<QString> failure = preferences->setConfiguration(record); failure && report)
            report(UserDefaults::notSavedMessage(*failure));
    };
    if (preferences_.snapshot()->security && !gate_.settingsWindowIsKey()) {
        gate_.requireAdministrator(QString::fromLatin1(reason), context, std::move(apply));
        return;
    }
    apply();
}
