#pragma once

// The Quantification & Annotations page's rules: one section of switches per
// metric group, each switch on while its statistic is shown in the callouts.

#include "preferences/StationConfiguration.h"
#include "settings/PreferencesForm.h"

#include <QString>

class QuantificationPage
{
public:
    // "PET/SPECT callouts", "CT callouts", "MR callouts".
    static QString sectionTitle(const MetricGroup &group);
    // "CT.SD": the member of hiddenMetrics that hides the statistic.
    static QString item(const MetricGroup &group, const QString &metric);

    explicit QuantificationPage(PreferencesForm &form) : form_(form) {}

    PreferenceBinding<bool> shown(const MetricGroup &group, const QString &metric);

private:
    PreferencesForm &form_;
};
