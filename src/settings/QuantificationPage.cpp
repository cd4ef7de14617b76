/*
 * Joins a group's name and a metric into one entry of hiddenMetrics and binds a switch that is on
 * while that entry is absent.
 */
#include "settings/QuantificationPage.h"

QString QuantificationPage::sectionTitle(const MetricGroup &group)
{
    return group.name + QStringLiteral(" callouts");
}

QString QuantificationPage::item(const MetricGroup &group, const QString &metric)
{
    return group.name + u'.' + metric;
}

PreferenceBinding<bool> QuantificationPage::shown(const MetricGroup &group, const QString &metric)
{
    return form_.membership(&StationConfiguration::hiddenMetrics, item(group, metric), true);
}
