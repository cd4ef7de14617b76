#pragma once

// The values a report template's placeholders take for one catalogued study:
// the record's own fields, the administered activities of its PET and NM
// images, and its saved measurements, measured afresh on volumes loaded from
// the study's files. Nothing is taken from an open window, so a report can be
// filled from the launcher with no study open.
//
// The keys: PatientName, PatientID, Age, Sex, ScanDate, StudyType, Dose,
// Modality, Comment, Measurements. Dose and Measurements hold one line per
// activity or measurement (joined by line feeds) or "—" when there is none.

#include "catalog/StudyRecord.h"
#include "import/StudyImport.h"
#include "preferences/StationConfiguration.h"
#include "reports/WordPlaceholders.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>

namespace ReportValues {

// Reads the files of one series for its saved marks: StudyImport::load
// unless a test or benchmark puts another in.
using SeriesLoader = std::function<StudyImport(const QString &folder, const StudyImport::Request &request)>;

// The ten values of the study. A merged study (one with source records)
// lists the measurements of each source in turn. configuration is the
// caller's snapshot of the station preferences (length unit, SUV
// normalisation); nothing shared is read. Throws what measurementLines
// throws; a stop unwinds with Cancelled.
PlaceholderValues reportValues(const StudyRecord &record, const QString &base,
                               const StationConfiguration &configuration, std::stop_token stop,
                               const SeriesLoader &loader = {});

// The administered activities of the record's PET and NM series, as their
// tracer lines give them ("370.00 MBq / 10.00 mCi"), each once, in plain
// text order. A series whose representative file cannot be read is passed over.
QStringList doses(const StudyRecord &record, std::stop_token stop);

// One line per saved measurement of the record ("ROI1 — SUVmax 4.2 · …"),
// ordered by measurement number, from the marks below base's annotation
// folder for the record's id. Each series is loaded at most once. Throws
// ImportError: the listing's or decoder's error, "A source series for saved
// measurements could not be loaded." when a stack's series is gone, "Saved
// annotation does not match the loaded series." for a mark that does not fit.
QStringList measurementLines(const StudyRecord &record, const QString &base,
                             const StationConfiguration &configuration, std::stop_token stop,
                             const SeriesLoader &loader = {});

} // namespace ReportValues
