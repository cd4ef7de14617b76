#pragma once

// Copies of catalogued studies written out of the database: a folder
// "DICOM Export " + eight characters holding "Patient p" / "Study s" /
// "Image i.dcm" (no patient level for a single study), or a ZIP archive of the
// same tree. The tree is assembled in a hidden staging folder inside the
// destination and moved into place only when complete, so a failed export
// leaves the destination as it was.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"
#include "dicom/Dataset.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace DatabaseFiles {

// Writes the files of the records (a merged study arrives as one worklist
// entry with its sourceRecords), or only those of one series, with each
// source record's header edits and, when tags is not empty, those tags
// blanked. Returns the path of the new folder, or of the archive when archive
// is set. Synchronous. Throws ImportError; the destination is then unchanged.
QString exportStudies(const std::vector<StudyRecord> &records, const QString &destination,
                      const std::set<Tag> &tags, const std::optional<SeriesIndex> &series, bool archive);

// Packs the contents of folder (not the folder itself) into a new ZIP file at
// archivePath, entries named relative to folder. Never replaces an existing
// file. Throws ImportError "The ZIP archive could not be created." and then
// leaves nothing at archivePath.
void writeZipArchive(const QString &folder, const QString &archivePath);

} // namespace DatabaseFiles
