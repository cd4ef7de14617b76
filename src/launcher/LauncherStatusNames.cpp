/*
 * Lists the status names for the filter: built-in ones first in fixed order, then the others
 * sorted by the standard collator.
 */
#include "launcher/LauncherStatusNames.h"

#include "base/TextOrder.h"
#include "catalog/StudyFilters.h"
#include "catalog/StudyRecord.h"
#include "launcher/StatusColors.h"

#include <QSet>

#include <algorithm>

const QStringList &builtInStatusNames()
{
    // The list is made once, on the first call, and shared afterwards.
    static const QStringList names = [] {
        QStringList list;
        for (const StatusColors::BuiltIn &status : StatusColors::builtIn())
            list.append(status.name);
        return list;
    }();
    return names;
}

QStringList filterStatusNames(const std::vector<StudyRecord> &worklist, const StudyFilters &filters)
{
    const QStringList &builtIn = builtInStatusNames();
    QSet<QString> seen;
    QStringList others;
    const auto take = [&](const std::optional<QString> &name) {
        if (!name || name->isEmpty() || builtIn.contains(*name) || seen.contains(*name))
            return;
        seen.insert(*name);
        others.append(*name);
    };
    for (const StudyRecord &record : worklist)
        take(record.statusName);
    // The filter's choice stays on offer even when no study in the worklist carries it.
    take(filters.status);
    const QCollator collator = standardCollator();
    // Names that collate as equal stay in the order they were met.
    std::stable_sort(others.begin(), others.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return builtIn + others;
}
