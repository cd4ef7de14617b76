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

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace DatabaseFiles {

// Files written of the total: each image once into the tree and, for an
// archive, once more into the ZIP file.
struct ExportProgress {
    int done = 0;
    int total = 0;
};
// Called on the exporting thread after every file.
using ExportProgressReport = std::function<void(const ExportProgress &)>;

// Writes the files of the records (a merged study arrives as one worklist
// entry with its sourceRecords), or only those of one series, with each
// source record's header edits and, when tags is not empty, those tags
// blanked. Returns the path of the new folder, or of the archive when archive
// is set. Synchronous. Throws ImportError, or Cancelled once stop is
// requested; the destination is then unchanged (no staging folder, no partial
// archive).
QString exportStudies(const std::vector<StudyRecord> &records, const QString &destination,
                      const std::set<Tag> &tags, const std::optional<SeriesIndex> &series, bool archive,
                      std::stop_token stop = {}, const ExportProgressReport &progress = {});

// Packs the contents of folder (not the folder itself) into a new ZIP file at
// archivePath, entries named relative to folder. Never replaces an existing
// file. Throws ImportError "The ZIP archive could not be created." and then
// leaves nothing at archivePath. A requested stop throws Cancelled, equally
// leaving nothing. fileAdded is called after each file entry.
void writeZipArchive(const QString &folder, const QString &archivePath, std::stop_token stop = {},
                     const std::function<void()> &fileAdded = {});

} // namespace DatabaseFiles
