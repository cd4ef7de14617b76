/*
 * Supplies the display page's picker items, its value labels and the binding of a group's grid
 * choice. The labels are computed from the values passed in, while the binding reads and writes
 * the configuration through the form.
 */
#include "settings/DisplayPage.h"

#include "base/TextFormat.h"
#include "preferences/PaneGridPreset.h"

#include <cmath>

const std::vector<QString> &DisplayPage::gridLabels()
{
    static const std::vector<QString> labels = [] {
        std::vector<QString> list;
        for (const PaneGridPreset &preset : PaneGridPreset::all())
            list.push_back(preset.label());
        return list;
    }();
    return labels;
}

const std::vector<QString> &DisplayPage::textSizes()
{
    static const std::vector<QString> sizes{QStringLiteral("Small"), QStringLiteral("Medium")};
    return sizes;
}

QString DisplayPage::gapLabel(double gap)
{
    // Clamped first: the stored value may be anything, and a whole number is
    // made of it.
    const auto points = static_cast<long long>(std::trunc(gapScale.clamped(gap)));
    // The fraction is dropped, not rounded: a clamped gap of 7.9 shows as 7.
    return QStringLiteral("Center gap \u00B7 %1 pt").arg(points);
}

QString DisplayPage::strokeLabel(double lineWidth)
{
    return QStringLiteral("Annotation stroke \u00B7 %1 pt").arg(formatFixed(lineWidth, 2));
}

QString DisplayPage::crosshairColorText(const StationConfiguration &record)
{
    return QStringLiteral("Matches accent \u00B7 ") + record.accentName();
}

PreferenceBinding<QString> DisplayPage::grid(const QString &group)
{
    // The lambdas hold the form's address and a copy of the group, so the form must outlive the
    // binding.
    PreferencesForm *form = &form_;
    return {[form, group] {
                const auto &grids = form->preferences().snapshot()->grids;
                const auto entry = grids.find(group);
                return entry == grids.end() ? QString::fromUtf8(defaultGridLabel) : entry->second;
            },
            [form, group](const QString &label) {
                // Writing creates the group's entry when it has none; reading only falls back to
                // the default label.
                form->change([&](StationConfiguration &record) { record.grids[group] = label; });
            }};
}
