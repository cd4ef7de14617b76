#pragma once

// The SUV normalisation picker of the PET & SPECT settings page and of the
// workstation's inspector. It always shows the stored normalisation (no item
// for a value it does not know): after a pick that waits for an administrator,
// and after a refusal, the old value stays selected until the record changes.

#include "settings/SUVNormalizationChoice.h"

#include <QComboBox>

class AdministratorGate;
class StationPreferences;

class SUVNormalizationPicker final : public QComboBox
{
    Q_OBJECT

public:
    // Both must outlive the picker. The gate says whether the settings window
    // is key and asks for administrator rights.
    SUVNormalizationPicker(StationPreferences &preferences, AdministratorGate &gate, QWidget *parent = nullptr);

    // The stored value's item, or none.
    void refresh();
    // Where the sentence of a change that could not be stored goes: an alert
    // over the picker's window unless set.
    void setFailureReport(SUVNormalizationChoice::FailureReport report) { report_ = std::move(report); }

private:
    void showFailure(const QString &message);

    SUVNormalizationChoice choice_;
    SUVNormalizationChoice::FailureReport report_;
};
