/*
 * Reads the projection settings from the preferences snapshot and writes changes through the
 * form's bindings, with labels built from the values passed in.
 */
#include "settings/ProjectionPage.h"

#include "base/TextFormat.h"
#include "preferences/MouseMap.h"

const std::vector<QString> &ProjectionPage::qualities()
{
    static const std::vector<QString> list{QStringLiteral("Interactive"), QStringLiteral("Ultra-High Precision")};
    return list;
}

QString ProjectionPage::trackballLabel(double sensitivity)
{
    return QStringLiteral("Trackball sensitivity \u00B7 ") + sensitivityText(sensitivity);
}

QString ProjectionPage::cineStepLabel(double degrees)
{
    return QStringLiteral("Cine rotation step \u00B7 %1\u00B0").arg(formatFixed(degrees, 1));
}

ComputeEngine ProjectionPage::engine() const
{
    return form_.preferences().snapshot()->computeEngine;
}

void ProjectionPage::setEngine(ComputeEngine engine)
{
    form_.setting(&StationConfiguration::computeEngine).write(engine);
}

void ProjectionPage::stepCine(int steps)
{
    const double now = form_.preferences().snapshot()->cineStep;
    // The sum is clamped after the step is added, so a stored 45 lands on 30 after one step up,
    // and zero steps also pull it into range.
    form_.setting(&StationConfiguration::cineStep).write(cineStepRange.stepped(now, steps));
}
