#pragma once

// The rules of the SUV normalisation picker, which the PET & SPECT settings
// page and the workstation's inspector both show: its three items, which one
// a stored value selects, and what choosing one does. While the security
// setting is on, a change made outside the key settings window waits for an
// administrator; the change then applies to the record as it is at that
// moment, so settings changed while the prompt was up survive.

#include "settings/PreferencesForm.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

class AdministratorGate;
class QObject;
class StationPreferences;

class SUVNormalizationChoice
{
public:
    static constexpr const char *title = "SUV normalization";
    static constexpr const char *help = "Updates the open study and sets the default for subsequent studies.";
    static constexpr const char *accessibilityIdentifier = "SUVNormalizationPicker";
    static constexpr const char *reason = "Change SUV normalization";

    // "SUVbw", "SUL" and "SUVbsa", storing "SUVbw", "SUVlbm / SUL" and "SUVbsa".
    static const std::array<PickerOption, 3> &items();
    // The item of a stored value; nothing for any other text.
    static std::optional<int> indexOf(const QString &stored);

    // Both must outlive the choice.
    SUVNormalizationChoice(StationPreferences &preferences, AdministratorGate &gate);

    QString current() const;
    // Shows the sentence of a change that could not be stored.
    using FailureReport = std::function<void(const QString &message)>;
    // Choosing the current value does nothing. A change that needs an
    // administrator runs later, and only when granted, as long as the context
    // exists. A change the store refuses is not made, and report hears why.
    void select(const QString &value, QObject *context, FailureReport report = {});

private:
    StationPreferences &preferences_;
    AdministratorGate &gate_;
};
