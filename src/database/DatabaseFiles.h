#pragma once

// Operations on the files of the database folder: importing chosen items into
// the catalogue's storage, re-indexing outdated records and the retention
// sweep. The rewriting of file bytes for exported copies lives in DicomEdits.h,
// in the same namespace.

#include "catalog/StudyRecord.h"
#include "import/StudyImport.h"
#include "preferences/StationConfiguration.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

class StudyDatabase;

namespace DatabaseFiles {

// The managed store: database folder / "DICOM" / study hash / first two
// digits of the file hash / file hash + ".dcm".
inline constexpr char storeFolderName[] = "DICOM";
inline constexpr char linkFilesInPlace[] = "Link Files in Place";
inline constexpr char copyIntoDatabase[] = "Copy DICOMs into Local Database";
// Archives inside archives are extracted down to this depth; a deeper one
// fails the import like an archive that cannot be extracted.
inline constexpr int archiveNestingLimit = 16;

// An archive entry may grow to this many times the archive bytes it was read
// from; a ZIP bomb grows a thousandfold or more.
inline constexpr std::uint64_t extractionExpansionLimit = 1000;

// How far an import of one item is: finding its files (walking folders,
// extracting archives; no total yet), reading them, then storing the
// studies found. done counts files while reading and studies while storing.
struct ImportProgress {
    enum class Stage { finding, reading, storing };
    Stage stage = Stage::finding;
    std::int64_t done = 0;
    std::int64_t total = 0;
    friend bool operator==(const ImportProgress &, const ImportProgress &) = default;
};
// Called on the importing thread, and while reading on the one thread that
// uses what the pool read: keep it short and thread-safe.
using ImportProgressReport = std::function<void(const ImportProgress &)>;

// Turns one chosen item (a folder, a file, a ZIP archive or a DICOMDIR file,
// which stands for its folder; a chosen symbolic link stands for its target)
// into catalogue entries. Files are linked in place, or copied into the
// managed store in copy mode and whenever they came out of an archive; the
// returned records name the stored copies. Nothing in the catalogue is
// touched. Throws ImportError; every copy it wrote is then complete and
// harmless, and its work folder is gone. A stop requested on stop, or SIGTERM
// or SIGINT once TerminationSignals handles them, ends it the same way with
// Cancelled. progress, when given, hears each stage and step.
StudyImport importFiles(const QString &item, const StationConfiguration &configuration,
                        std::stop_token stop = {}, const ImportProgressReport &progress = {});

// importFiles for a folder opened in a workstation window: the same pass over
// the files builds the volumes and reference series too, which the result
// keeps beside its records, so that no file is parsed twice. Every volume is
// built before the work folder of an archive goes.
StudyImport importAndLoadFiles(const QString &item, const StationConfiguration &configuration,
                               std::stop_token stop = {});

// The bytes an extraction may write on a file system with available bytes
// free of total: all but a reserve of 1 GiB, or of a tenth of the file system
// when that is less (a small temporary file system stays usable).
std::uint64_t extractionBudget(std::uint64_t available, std::uint64_t total);

// Removes what imports whose process is gone left behind: copies on their way
// into the managed store of databaseFolder (".incoming-…") and work folders
// in the temporary folder ("tarnwell-import-…", this user's only). Those of
// running imports stay. Returns the number of items removed.
int removeImportLeftovers(const QString &databaseFolder);

// The database folder / "DICOM" / SHA-256 of the study key.
QString studyStoreFolder(const QString &databaseFolder, const QString &studyKey);

// --- re-indexing -------------------------------------------------------------

// A record without a series index or of another classification version.
bool isOutdated(const StudyRecord &record);

// Scans one record's files in catalogue-only mode for its own study.
StudyImport scanRecord(const StudyRecord &record);

// Re-scans the outdated records of the catalogue one study at a time on the
// thread pool at low priority, ingesting each result that still has its study
// in the catalogue, and holds the database's indexing flag for the whole run.
// Returns at once; done runs on the database's thread when the run ends, or at
// once when another run already holds the flag. Nothing runs once the
// database is gone. scanner replaces scanRecord (tests).
void refreshOutdatedRecords(StudyDatabase &database, std::function<void()> done = {},
                            std::function<StudyImport(const StudyRecord &)> scanner = {});

// --- retention sweep ---------------------------------------------------------

// Days of the retention setting: "30 Days", "90 Days", "1 Year"; nothing for
// any other text, which switches the sweep off.
std::optional<int> retentionDays(const QString &cleanup);

// The ids of the records whose whole study group (a study and the records
// merged into it) was imported before cutoff (catalogue seconds) and holds no
// spared id. A record without importedAt counts as imported now.
QSet<QString> expiredStudies(const std::vector<StudyRecord> &records, const QSet<QString> &spared,
                             double cutoff);

// Deletes those of the paths that are regular files inside the managed store
// of databaseFolder, reached without following a symbolic link; anything else
// is left alone, and nothing at all when the store cannot be resolved or
// resolves to the root. A study folder left empty goes too. Returns the
// number of files deleted.
int deleteStoredFiles(const QSet<QString> &paths, const QString &databaseFolder);

// What goes with records once a catalogue without them is written, which
// holds written: the copies in the store among candidates that no record of
// written names and no import of this process holds, and the annotation
// folders of the studies that no record of written has any more. Files
// outside the store (linked in place) are never touched. While another
// process imports into the store no copy goes: its import may be about to
// name one, and the start-up sweep takes what is left. Any thread.
void removeLeftBehind(QSet<QString> candidates, const QSet<QString> &studies,
                      const std::vector<StudyRecord> &written, const QString &databaseFolder);

// The start-up sweep of the store: removes the copies that no record of
// records (the catalogue as read) names, that were last changed before this
// program started, and that no import of this program holds: what imports
// that were cancelled, failed or killed, and deleted studies, left behind.
// Nothing while another process imports into the store, nor while a
// catalogue that could not be read is kept aside beside it. Returns how many
// copies went.
int removeUnreferencedCopies(const QString &databaseFolder, const std::vector<StudyRecord> &records);

// Removes the studies imported longer ago than the retention setting, except
// the spared ones, and the store copies nothing else refers to. Main thread;
// does nothing while the database is indexing, still loading or writing its
// catalogue, or when the setting is off. The store copies are deleted once the
// catalogue without them is written.
void removeExpiredStudies(const QSet<QString> &spared, StudyDatabase &database);
// The same with the setting and the current time (catalogue seconds) given.
void removeExpiredStudies(const QSet<QString> &spared, StudyDatabase &database,
                          const QString &cleanup, double now);

} // namespace DatabaseFiles
