/*
 * Picks the tracer text and the editable volume for the strip. A reference series yields nothing;
 * otherwise the scene's emission is used, and without one the emissions acquired with the anatomy
 * stand in, provided they agree. Rows are strings of joined components, so the dose rewriting and
 * the title work by splitting a row and testing how each component begins.
 */
#include "app/TracerRows.h"

#include "base/TextFormat.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"

namespace {

QString tracerRowSeparator()
{
    return QString::fromUtf8(tracerSeparator);
}

// The emission volumes acquired with the anatomy, from the first acquisition
// of the study list that holds it.
std::vector<std::shared_ptr<Volume>> companionEmissions(const TracerScene &scene)
{
    if (!scene.anatomy)
        return {};
    for (const BrowserStudy &study : scene.studies)
        for (const BrowserAcquisition &acquisition : study.acquisitions) {
            // Matched by id and not by pointer, so another Volume object with the same id counts
            // as the anatomy.
            const bool holds = std::any_of(acquisition.volumes.begin(), acquisition.volumes.end(),
                                           [&](const auto &volume) { return volume && volume->id == scene.anatomy->id; });
            if (!holds)
                continue;
            std::vector<std::shared_ptr<Volume>> emissions;
            for (const auto &volume : acquisition.volumes)
                if (volume && volume->isEmission())
                    emissions.push_back(volume);
            // Returned even when empty: the first acquisition that holds the anatomy ends the
            // search.
            return emissions;
        }
    return {};
}

} // namespace

QString doseInUnit(const QString &row, const QString &doseUnit)
{
    QStringList components = row.split(tracerRowSeparator());
    for (QString &component : components) {
        if (!component.startsWith(QLatin1String("Dose ")))
            continue;
        const QStringList parts = component.split(QStringLiteral(" / "));
        if (parts.size() != 2)
            continue;
        // "Dose 370 MBq / 10 mCi" becomes "Dose 370 MBq" for "MBq" and "Dose 10 mCi" for any other
        // unit; the second half lacks the word "Dose", so it is put back.
        component = doseUnit == QLatin1String("MBq") ? parts[0] : QStringLiteral("Dose ") + parts[1];
    }
    return components.join(tracerRowSeparator());
}

QStringList tracerRows(const TracerScene &scene, const QString &doseUnit)
{
    if (scene.showsReference)
        return {};
    QStringList rows;
    if (scene.emission) {
        rows = scene.emission->tracerRows;
    } else {
        const auto emissions = companionEmissions(scene);
        if (emissions.empty())
            return {};
        // One differing list empties the result, so the rows shown hold for every companion
        // emission.
        for (const auto &volume : emissions)
            if (volume->tracerRows != emissions.front()->tracerRows)
                return {};
        rows = emissions.front()->tracerRows;
    }
    for (QString &row : rows)
        row = doseInUnit(row, doseUnit);
    return rows;
}

std::shared_ptr<Volume> calibratedVolume(const TracerScene &scene)
{
    if (scene.showsReference)
        return nullptr;
    // Returned even without a calibration; only companion emissions are required to have one.
    if (scene.emission)
        return scene.emission;
    const auto emissions = companionEmissions(scene);
    if (emissions.empty() || !emissions.front()->tracerCalibration)
        return nullptr;
    const TracerAdministration &first = emissions.front()->tracerCalibration->original;
    // Compares the original administrations, so differences in the current ones do not matter
    // here.
    for (const auto &volume : emissions)
        if (!volume->tracerCalibration || !(volume->tracerCalibration->original == first))
            return nullptr;
    return emissions.front();
}

QString tracerTitle(const Volume &volume)
{
    if (volume.tracerRows.isEmpty())
        return {};
    QStringList kept;
    // A first row with the components "FDG", "Dose 370 MBq" and "Uptake 60.0 min" leaves "FDG".
    for (const QString &component : volume.tracerRows.front().split(tracerRowSeparator())) {
        if (component.startsWith(QLatin1String("Dose ")) || component.startsWith(QLatin1String("Injected "))
            || component.startsWith(QLatin1String("Acquired ")) || component.startsWith(QLatin1String("Uptake ")))
            continue;
        kept.append(component);
    }
    return kept.join(QStringLiteral(" \u00b7 "));
}

QString uptakeText(const Volume &volume)
{
    if (!volume.tracerCalibration)
        return {};
    const TracerAdministration current = volume.tracerCalibration->current();
    const double seconds = secondsBetween(current.injection, current.acquisition);
    // An interval of 3690 seconds reads "Uptake 61.5 min".
    return QStringLiteral("Uptake ") + formatFixed(seconds / 60, 1) + QStringLiteral(" min");
}
