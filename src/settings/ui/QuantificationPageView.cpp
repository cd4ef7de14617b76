/*
 * Builds one section per metric group and one switch per metric in it, each bound to the model's
 * shown value for that pair of group and metric.
 */
#include "settings/ui/QuantificationPageView.h"

#include "settings/ui/FormSection.h"

QuantificationPageView::QuantificationPageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::quant, context, parent), model_(context.form)
{
    for (const MetricGroup &group : StationConfiguration::metricGroups()) {
        FormSection &section = *addSection(QuantificationPage::sectionTitle(group));
        for (const QString &metric : group.metrics)
            addToggle(section, metric, model_.shown(group, metric));
    }
    refresh();
}
