#pragma once

// The one shared, observable study catalogue: the records of Studies.json,
// the worklist folded from them, the albums of Albums.json, the background
// indexing flag and the last load or save failure. It lives on the main
// thread; every change writes the whole catalogue file before the new records
// are published, so the views show what the file holds. The catalogue may be
// read on the thread pool when the database is opened; every change then
// waits for that read first.
//
// Writes of the catalogue may run on the thread pool too, so that a catalogue
// of thousands of studies never freezes the window. One write is in flight at
// a time; changes asked for meanwhile are made to the newest list asked for
// (latestRecords()) and written together once it is done, so the latest list
// wins and nothing is written twice. A failed write publishes nothing; the
// changes asked for after it are still written, without the failed one.
// Closing the database finishes every write asked for.
//
// Several processes may use one database folder. Every write of Studies.json
// and Albums.json holds a lock file beside them ("Studies.json.lock"); under
// it the file is read again when another process wrote it since, and this
// process's changes (the records or albums it added, changed or removed) are
// applied to what is on disk rather than overwriting it: a record changed in
// both takes this process's changed fields and keeps the others' from disk. A process that
// cannot take the lock in time reports the failure and writes nothing.

#include "catalog/StudyAlbum.h"
#include "catalog/StudyHeaderOverrides.h"
#include "catalog/StudyRecord.h"
#include "import/StudyImport.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;
struct Bitmap;
struct ClinicalMetadata;
struct KeyImageOutcome;

class StudyDatabase final : public QObject
{
    Q_OBJECT

public:
    // The user-defaults key of the status palette (JSON text of an object
    // from status name to [red, green, blue]).
    static constexpr const char *statusColorsKey = "launcher.statusColors";

    // Status name → red, green, blue in 0...1.
    using StatusPalette = QMap<QString, std::vector<double>>;

    // Reads the files of one study for the merge: StudyImport::load unless a
    // test puts another in. Runs on a worker thread; must not touch the database.
    using Scanner = std::function<StudyImport(const QString &folder, const StudyImport::Request &)>;

    // Studies.json in the database folder of the current preferences.
    static QString defaultFile();

    // Which version of a file was last read or written here; another
    // process's write (always a new file renamed into place) changes it.
    struct FileStamp {
        bool present = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modified = 0; // nanoseconds
        bool operator==(const FileStamp &) const = default;
    };

    // What a database folder holds, read without writing anything: the
    // records of Studies.json and the albums of Albums.json beside it, each
    // empty when its file is absent.
    struct StoredCatalogue {
        std::vector<StudyRecord> records;
        std::vector<StudyAlbum> albums;
        FileStamp catalogueStamp;
        FileStamp albumsStamp;
    };
    // Throws ImportError with the text a load would put into error().
    static StoredCatalogue read(const QString &file);

    // How the catalogue is read when the database is opened: at once, or on
    // the thread pool with the records published when they arrive (a large
    // catalogue then never holds up the thread that opened it).
    enum class Opening { atOnce, inBackground };
    // How the catalogue is written: before the changing call returns, or on
    // the thread pool with the records published when the write is done.
    enum class Saving { atOnce, inBackground };

    // What a change that can fail tells its caller, on this thread once the
    // catalogue is written (nothing) or could not be (the message to show).
    // It is not called once the database is gone.
    using Done = std::function<void(std::optional<QString> failure)>;

    // The largest catalogue file read; a larger one is refused unread ("The
    // file is too large") like any other unreadable catalogue. 100 000
    // studies of three series of 100 images take about 4 GB as catalogued:
    // the bound leaves room for twice that.
    static constexpr std::uint64_t largestCatalogue = std::uint64_t(8) << 30;
    // Albums name their studies by identifier only: 256 MB hold a hundred
    // thousand studies in some thirty albums each.
    static constexpr std::uint64_t largestAlbumList = std::uint64_t(256) << 20;

    // Opens the catalogue at file (Studies.json) and loads it and Albums.json.
    // Never fails: a failure is kept in error(). The status palette goes to
    // and comes from the given store, which must outlive this object.
    explicit StudyDatabase(const QString &file, UserDefaults &defaults, QObject *parent = nullptr,
                           Opening opening = Opening::atOnce, Saving saving = Saving::atOnce);
    // The same over UserDefaults::standard().
    explicit StudyDatabase(const QString &file, QObject *parent = nullptr, Opening opening = Opening::atOnce,
                           Saving saving = Saving::atOnce);
    // Finishes the write in flight and writes what is still asked for, so no
    // change is lost; nothing is published or reported any more.
    ~StudyDatabase() override;

    const std::vector<StudyRecord> &records() const { return *records_; }
    // The records as the writes asked for will leave them: records() when no
    // write is pending. A change computed from the catalogue starts from
    // these, or it would undo the changes still being written. Valid until
    // the next change.
    const std::vector<StudyRecord> &latestRecords() const;
    // records() with merged studies folded into one entry; rebuilt with every
    // change of records() and announced by recordsChanged().
    const std::vector<StudyRecord> &worklist() const { return worklist_; }
    const std::optional<QString> &error() const { return error_; }
    void setError(const std::optional<QString> &error);
    const std::vector<StudyAlbum> &albums() const { return albums_; }
    bool indexing() const { return indexing_; }
    // Whether a background load has not arrived yet: records() and albums()
    // are empty until then, and loadingChanged() tells when they are there.
    bool loading() const { return loading_ != nullptr; }
    // Waits for a background load and publishes it; nothing when none is
    // pending. Every change of the catalogue does this first, so that no
    // change is made to, or written over, a catalogue not yet read.
    void finishLoading();
    // Whether a catalogue write is in flight or asked for.
    bool saving() const { return writing_ != nullptr; }
    // Waits for the write in flight and makes the one asked for meanwhile on
    // this thread, publishing and reporting each; nothing when none is pending.
    void finishSaving();
    void setIndexing(bool indexing);
    // Location of Studies.json; Albums.json lies beside it.
    const QString &file() const { return file_; }
    // Only when the database folder has been moved: nothing is read or written.
    void setFile(const QString &file);
    // Shows the catalogue found at file (Studies.json) as it was read,
    // writing nothing: the adoption of a database folder.
    void adopt(const QString &file, StoredCatalogue catalogue);
    // How long a write waits for another process's lock (a few seconds).
    void setLockWait(std::chrono::milliseconds wait);
    QString albumsFile() const;

    // --- catalogue ---------------------------------------------------------
    // Makes the list the catalogue: creates the folder, writes Studies.json,
    // then publishes the list. Never throws: a failure goes into error() and
    // the published records stay as they were. saved, when given, then tells
    // whether it was written.
    void save(std::vector<StudyRecord> records, std::function<void(bool saved)> saved = {});

    // Folds a record that describes only new files of a catalogued study (its
    // files, modalities, series and key-image series) into that study and
    // writes the catalogue. Throws ImportError "Current study is missing from
    // the launcher." for an unknown id; then nothing changes. A failed write
    // goes to done, or into error() without one; the records then stay.
    void update(const StudyRecord &record, Done done = {});

    // Registers a report whose file is already in place below base: it joins
    // the end of the study's list of reports (the record whose id is studyID,
    // a merged study's own record included) and the catalogue is written.
    // base must be this database's folder, compared with symbolic links
    // resolved; a folder that cannot be resolved counts as another one, so a
    // database moved while the report was made is never written to. done
    // hears nothing once the catalogue is written and published, or the
    // message of the failure: "The study is no longer in the active
    // database." (before attachReport returns; nothing is written) or the
    // write's. The caller then removes the report's folder.
    void attachReport(const StudyReport &report, const QString &studyID, const QString &base, Done done);

    // Merges fresh scan results (study id → record) into the catalogue,
    // keeping the user's fields, and saves. An empty map writes nothing.
    void ingest(const std::map<QString, StudyRecord> &catalog);
    // The same with an import's catalog, whose copies in the store stay once
    // the catalogue that names them is written; a failed write gives them
    // up again (its failure goes into error() as well). done hears how the
    // write went: at once, with nothing, for an empty catalog.
    void ingest(const StudyImport &import, Done done);

    // Merges the listed studies into the first one. The selection and patient
    // checks run at once; the files are then re-scanned on the thread pool and
    // the result committed on this thread only when the catalogue and its
    // location did not change meanwhile. done gets nothing once the merged
    // catalogue is written and published, or the message of the failure; it
    // runs on this thread, before merge returns for the checks made at once,
    // and not at all once the database is gone.
    void merge(const QStringList &ids, Done done);
    void setScanner(Scanner scanner);

    // --- key images (KeyImageSeries.cpp) -----------------------------------
    // How saveKeyImage ends: once, on this thread, not once the database is gone.
    using KeyImageDone = std::function<void(KeyImageOutcome outcome)>;
    // Stores a captured image as the next instance of the study's key-image
    // series: a Secondary Capture file under "Derived Series/<series UID>"
    // beside the catalogue, entered into the study's record. done hears of
    // the file only once the catalogue holds it; on any failure nothing stays
    // written and done gets the message ("The selected study is missing from
    // the database." at once for an unknown study).
    void saveKeyImage(const Bitmap &image, const QString &studyID, const ClinicalMetadata &info, KeyImageDone done);

    // --- albums ------------------------------------------------------------
    // Replaces the album with the same id, or appends it, and writes the list.
    // Throws ImportError on a failed write; the published albums then stay.
    void saveAlbum(const StudyAlbum &album);
    // Writes Albums.json (creating its folder) and, once written, publishes the list.
    void saveAlbums(const std::vector<StudyAlbum> &albums);
    // Throw ImportError "This album was removed." when no album has that id.
    void addStudiesToAlbum(const QSet<QString> &ids, const QUuid &albumID);
    void removeStudiesFromAlbum(const QSet<QString> &ids, const QUuid &albumID);
    void deleteAlbum(const QUuid &albumID);

    // --- status and user edits ----------------------------------------------
    // The stored palette (ignored whole when any value is not a list of
    // numbers) completed with the statuses found in the records.
    StatusPalette statusColors() const;
    // Sets or clears (no name) the status of every record of the studies,
    // merged sources included, after remembering the colour under the name.
    void setStatus(const std::optional<QString> &name, const std::optional<std::vector<double>> &rgb,
                   const QSet<QString> &ids);
    void setStatusForStudy(const std::optional<QString> &name,
                           const std::optional<std::vector<double>> &rgb, const QString &id);
    // The study's own record only; nothing is written when it already shows the value.
    void setStudyType(const QString &value, const QString &id);
    void setComment(const QString &value, const QString &id);
    // Stores the header corrections on the study and the records merged into
    // it. Throws ImportError "The study was removed from the database.";
    // then nothing changes. A failed write goes to done as with update().
    void setOverrides(const QString &id, const StudyHeaderOverrides &overrides, Done done = {});
    // Takes studies, with the records merged into them, out of the catalogue.
    // The worklist changes once the catalogue is written; done then hears
    // nothing, or the write's failure (without done it goes into error()),
    // the records staying as they were. Once it is written, the copies of
    // the studies in the store that nothing else names go, and so do the
    // studies' annotation files (DatabaseFiles::removeLeftBehind); files
    // linked in place are never touched.
    void remove(const QSet<QString> &ids, Done done = {});
    // Takes one series out of a study and the records merged into it; its
    // copies in the store go once the catalogue is written, as with remove.
    void removeSeries(const QString &seriesUID, const QString &studyID);

Q_SIGNALS:
    void recordsChanged();
    void errorChanged();
    void albumsChanged();
    void indexingChanged();
    void fileChanged();
    void loadingChanged();

private:
    // Shared, never changed in place: a write takes the list it was made
    // from without copying thousands of records on this thread.
    using RecordList = std::shared_ptr<const std::vector<StudyRecord>>;
    static RecordList listOf(std::vector<StudyRecord> records);
    struct Loaded;
    struct PendingLoad;
    struct CatalogueWrite;
    struct WriteOutcome;
    struct PendingWrite;
    struct Writing;
    static WriteOutcome performWrite(const CatalogueWrite &write);
    // Asks for the list to be written; done hears how it went.
    void requestWrite(std::vector<StudyRecord> records, bool createFolder, Done done);
    CatalogueWrite writeFor(const PendingWrite &pending, const RecordList &base, bool baseIsWritten) const;
    void startWrite(PendingWrite pending, const RecordList &base, bool baseIsWritten);
    // Takes what a write left on disk into the members, without telling anyone.
    void absorb(WriteOutcome &outcome);
    void finishWrite(WriteOutcome outcome);
    // Without publishing or reporting: the database is closing.
    void completeWritesQuietly();
    // The default report of a change without its own: the failure into error().
    Done reportToError();
    // What goes with removed records once the catalogue without them is
    // written: at once, or on the pool after a write on the pool.
    void removeLeftBehind(const QSet<QString> &files, const QSet<QString> &studies);
    // The latest records with fresh scan results merged in.
    std::vector<StudyRecord> withIngested(const std::map<QString, StudyRecord> &catalog) const;
    static Loaded readLoaded(const QString &file);
    void load(Opening opening);
    void publish(Loaded loaded);
    void dropPendingLoad();
    void setRecords(std::vector<StudyRecord> records);
    void setAlbums(std::vector<StudyAlbum> albums);
    std::vector<StudyAlbum> writeAlbums(std::vector<StudyAlbum> albums);
    void storePalette(const StatusPalette &palette);

    UserDefaults &defaults_;
    Scanner scanner_;

    RecordList records_ = listOf({});
    std::vector<StudyRecord> worklist_;
    std::optional<QString> error_;
    std::vector<StudyAlbum> albums_;
    bool indexing_ = false;
    std::unique_ptr<PendingLoad> loading_;
    Saving savingMode_ = Saving::atOnce;
    std::unique_ptr<Writing> writing_;
    QString file_;
    FileStamp catalogueStamp_;
    FileStamp albumsStamp_;
    std::chrono::milliseconds lockWait_{5000};

    // Files found unreadable (or, for the albums, left unread) at load: they
    // are moved aside before anything is written in their place.
    QString unreadableCatalogue_;
    QString unreadableAlbums_;
};
