/*
 * Reads and writes the section flags straight through the user defaults and keeps no copy, so each
 * query reflects the store at that moment.
 */
#include "app/SidebarExpansion.h"

#include "platform/UserDefaults.h"

namespace {

const QString keyPrefix = QStringLiteral("workstation.sidebar.expanded.");

} // namespace

SidebarExpansion::SidebarExpansion(UserDefaults &defaults, QObject *parent)
    : QObject(parent), defaults_(defaults)
{
}

SidebarExpansion &SidebarExpansion::shared()
{
    // Lives as long as the process: sections in every window hold on to it.
    static SidebarExpansion *expansion = new SidebarExpansion(UserDefaults::standard());
    return *expansion;
}

QString SidebarExpansion::key(const QString &title, const std::optional<QString> &id)
{
    return keyPrefix + id.value_or(title);
}

bool SidebarExpansion::isExpanded(const QString &key) const
{
    return defaults_.boolValue(key).value_or(true);
}

void SidebarExpansion::setExpanded(const QString &key, bool expanded)
{
    // Compared before the write, since afterwards the stored value would already equal the new
    // one. A missing key counts as true, so first storing true emits nothing.
    const bool changed = isExpanded(key) != expanded;
    defaults_.setBool(key, expanded);
    if (changed)
        Q_EMIT expandedChanged(key, expanded);
}
