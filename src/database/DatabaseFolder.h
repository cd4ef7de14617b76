#pragma once

// Maintenance of the database folder for the storage settings: how much space
// it takes, pointing the database at another folder (adopting the catalogue
// found there or carrying the current one over), and scanning every study
// again. Image files are never moved: records keep the paths they were
// indexed under.

#include "catalog/StudyAlbum.h"
#include "catalog/StudyRecord.h"
#include "import/StudyImport.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class StudyDatabase;

namespace DatabaseFiles {

inline constexpr char catalogueFileName[] = "Studies.json";
inline constexpr char albumsFileName[] = "Albums.json";
inline constexpr char reportsFolderName[] = "Reports";

// --- disk usage ----------------------------------------------------------------

// A byte count as a file size is shown: decimal units, "Zero KB", "1 byte",
// "999 bytes", "12 KB", "1.5 MB", "2.25 GB"; C locale.
QString formatByteCount(std::int64_t bytes);

// The space the folder's items occupy on disk (hidden items and everything
// below them left out) and the space left on its volume:
// used + " used · " + available + " available". Never fails: anything that
// cannot be read counts 0.
QString diskUsage(const QString &folder);

// --- moving the database folder ----------------------------------------------

// The catalogue that a database shows and where it lives.
struct DatabaseCatalogue {
    QString file; // Studies.json; Albums.json lies beside it
    std::vector<StudyRecord> records;
    std::vector<StudyAlbum> albums;
};

// Opens the catalogue at a Studies.json location as the database opens it;
// throws ImportError with the load's error text.
using CatalogueOpener = std::function<DatabaseCatalogue(const QString &file)>;

// The catalogue the database is to show once it uses folder. When folder
// already holds Studies.json that catalogue is adopted and nothing is written;
// otherwise the current catalogue, albums, "Reports" and "Annotations Ovira"
// are assembled in a staging folder inside folder and moved in one by one,
// never over an existing item, the catalogue last. A failed move takes out
// again whatever it had moved in. Returns current unchanged when folder is
// the one in use. Throws ImportError, "Wait for indexing to finish before
// changing folders." while indexing; the old folder is never changed.
DatabaseCatalogue moveDatabaseFolder(const QString &folder, const DatabaseCatalogue &current, bool indexing,
                                     const CatalogueOpener &open);

// The same for the shared database: on success it uses the new folder and
// shows its catalogue and albums; on failure it is unchanged. Main thread.
void moveDatabase(const QString &folder, StudyDatabase &database);

// --- rebuilding the index ---------------------------------------------------

// Scans one record's files again for its own study in catalogue-only mode.
using RecordScanner = std::function<StudyImport(const StudyRecord &record)>;

// Scans every catalogued study again, one at a time on the thread pool, and
// replaces a record with the fresh one (keeping the user's fields and header
// corrections) only when its files are all still readable and unchanged
// meanwhile; saves after each study. Holds the indexing flag for the whole
// run; problems go into the database's error. Returns at once; done runs on
// the database's thread at the end, at once when a run is already going, and
// not at all once the database is gone. scanner replaces the real scan (tests).
void rebuildIndex(StudyDatabase &database, std::function<void()> done = {}, RecordScanner scanner = {});

} // namespace DatabaseFiles
