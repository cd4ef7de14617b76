/*
 * Turns the station's accents into pop-up entries, finds the entry to show as selected, and writes
 * a choice back into the configuration. The data text built for an entry is what chooseAccent
 * later parses, so the two must change together.
 */
#include "settings/AccentChoices.h"

#include "preferences/WorkstationTheme.h"

#include <QUuid>

std::vector<AccentEntry> accentEntries(const StationConfiguration &configuration)
{
    std::vector<AccentEntry> entries;
    entries.reserve(builtInAccentCount + configuration.savedAccents.size());
    for (const WorkstationAccent accent : allCases<WorkstationAccent>())
        entries.push_back({rawValue(accent), rawValue(accent),
                           workstationAccentColor(accent, configuration.customAccentRGB)});
    for (const NamedAccent &saved : configuration.savedAccents)
        entries.push_back({saved.name, saved.id.toString(QUuid::WithoutBraces).toUpper(), saved.rgb});
    return entries;
}

std::optional<std::size_t> selectedAccentEntry(const std::vector<AccentEntry> &entries,
                                               const StationConfiguration &configuration)
{
    const QString name = configuration.accentName();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].title == name)
            return i;
    return std::nullopt;
}

bool chooseAccent(StationConfiguration &configuration, const QString &data)
{
    if (data.isEmpty())
        return false;
    // Text that is no UUID parses to a null id, which clears the saved selection. A UUID is no
    // accent's raw value, so the next line falls back to custom.
    const QUuid id = QUuid::fromString(data);
    configuration.selectedAccentID = id.isNull() ? std::nullopt : std::optional<QUuid>(id);
    configuration.accent = fromRawValue<WorkstationAccent>(data).value_or(WorkstationAccent::custom);
    return true;
}
