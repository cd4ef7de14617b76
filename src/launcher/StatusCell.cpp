/*
 * Turns a record's status into text and menu state, and each menu choice into a name and colour
 * pair for the caller to store; nothing here changes the record.
 */
#include "launcher/StatusCell.h"

#include "catalog/StudyRecord.h"

namespace StatusCell {

QString accessibleValue(const StudyRecord &record)
{
    if (!record.statusName || record.statusName->isEmpty())
        return QStringLiteral("Unassigned");
    return *record.statusName;
}

bool canClear(const StudyRecord &record)
{
    // An empty name still counts as clearable, although accessibleValue reads it as "Unassigned".
    return record.statusName.has_value();
}

Choice builtIn(const QString &name)
{
    for (const StatusColors::BuiltIn &status : StatusColors::builtIn())
        if (status.name == name)
            return {status.name, std::vector<double>{status.color.red, status.color.green, status.color.blue}};
    // An unknown name is kept without components; StatusColors::color then shows it in grey.
    return {name, std::nullopt};
}

Choice clear()
{
    return {};
}

Choice custom(const QString &typed, StatusRGB color)
{
    return {typed.trimmed(), std::vector<double>{color.red, color.green, color.blue}};
}

bool canSaveCustom(const QString &typed)
{
    return !typed.trimmed().isEmpty();
}

} // namespace StatusCell
