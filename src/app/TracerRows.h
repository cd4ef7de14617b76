#pragma once

// What the radiopharmaceutical strip shows: the tracer rows of the study's
// emission series, the dose in the preferred unit, and the volume whose
// tracer administration the strip edits.

#include "browser/BrowserStudy.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct Volume;

// What the choice reads of the workspace and of the window's study list.
struct TracerScene {
    bool showsReference = false; // a reference series is on screen
    std::shared_ptr<Volume> emission;
    std::shared_ptr<Volume> anatomy;
    std::vector<BrowserStudy> studies; // the window's browser studies
};

// Components of a tracer row are joined with this.
inline constexpr const char *tracerSeparator = "   \u00b7   ";

// A "Dose a / b" component becomes "Dose a" for "MBq" and "Dose b" otherwise;
// every other component, and a dose without exactly one " / ", is kept.
QString doseInUnit(const QString &row, const QString &doseUnit);
// The rows to list, dose rewritten to the unit.
QStringList tracerRows(const TracerScene &scene, const QString &doseUnit);
// The emission volume whose calibration the editors change, or null.
std::shared_ptr<Volume> calibratedVolume(const TracerScene &scene);
// The first row without its dose, injection, acquisition and uptake
// components, joined with " · ".
QString tracerTitle(const Volume &volume);
// "Uptake %.1f min" of the current administration.
QString uptakeText(const Volume &volume);
