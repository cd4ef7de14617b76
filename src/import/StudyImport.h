#pragma once

// The one road from DICOM files to volumes, reference series and catalogue
// entries. A load never fails as a whole: each file or stack that cannot be
// used becomes a notice ("<prefix> · <message>") and the rest goes on.

#include "catalog/StudyHeaderOverrides.h"
#include "catalog/StudyRecord.h"
#include "dicom/ImageFrame.h"
#include "import/StudyLoader.h"
#include "base/Vec3.h"
#include "volume/ReferenceSeries.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class FileClaim;
class QObject;
class StudyReadAhead;
struct Volume;

struct StudyImport {
    std::optional<QString> launcherGroupID;
    std::vector<std::shared_ptr<Volume>> volumes;
    std::vector<ReferenceSeries> references;
    QStringList issues;
    std::map<QString, QString> studyTitles;
    std::map<QString, StudyRecord> catalog;
    // The copies the catalog's records name in the database's store, held
    // until they are catalogued; none when nothing was copied. Letting it
    // go without keeping it removes the copies the import made.
    std::shared_ptr<FileClaim> storeClaim;

    // What a caller asks of one load; the defaults read a whole folder in full mode.
    struct Request {
        std::optional<QStringList> files;    // exactly these files, in this order
        std::optional<QString> expectedStudy; // skip data sets of any other study key
        bool catalogOnly = false;             // catalogue entries only, no pixel decoded
        std::optional<StudyHeaderOverrides> overrides;
        std::optional<QString> launcherGroupID; // opens a merged study
        std::map<QString, StudyRecord> sources; // the merged study's source records by id
        // A stop requested here ends the load between files with Cancelled.
        std::stop_token stop;
        // Told after each file is read: how many were read so far and of how
        // many (the listed files; 0 while a folder is walked). Runs on the
        // thread that reads, never on two threads at once.
        std::function<void(std::int64_t done, std::int64_t total)> fileRead;
        // Files read while the list was still being made; used when they are
        // the first of `files`, in order, read as this request reads them.
        std::shared_ptr<StudyReadAhead> readAhead;
    };

    static StudyImport load(const QString &folder, const Request &request);
    // (An overload rather than a default argument: a default of a nested type
    // with member initialisers cannot be formed inside the enclosing class.)
    static StudyImport load(const QString &folder) { return load(folder, Request()); }

    // One volume from the frames of one stack, in the order the import met
    // them; the first frame is the reference. Throws ImportError.
    static std::shared_ptr<Volume> buildVolume(std::vector<ImageFrame> frames,
                                               const std::optional<QString> &date);
    // How many threads read files at once: the global pool's size, at least one.
    static int scanThreads();
    // Orders a stack along the slice normal, in place.
    static void sortStack(std::vector<ImageFrame> &frames, const ImageFrame &reference, Vec3 normal);
};

// Reads listed files on the thread pool while their list is still being
// made (a folder walk), so that reading overlaps the walk. Nothing read is
// used, noticed or reported until a load adopts it; a load then uses each file
// exactly as if it had read it itself. At most maximumBatches batches of files
// are read ahead, which bounds the data sets held; files added beyond that
// are read by the load. A catalogue-only read keeps no data set, only the
// few texts the catalogue takes from each file, and reads up to
// maximumCatalogueBatches ahead. Destroying it waits for the reads under way.
class StudyReadAhead
{
public:
    StudyReadAhead(bool catalogOnly, std::stop_token stop);
    ~StudyReadAhead();
    StudyReadAhead(const StudyReadAhead &) = delete;
    StudyReadAhead &operator=(const StudyReadAhead &) = delete;

    // The next file of the list, as a listed file.
    void add(const QString &path);
    // Whether what was read ahead is the start of request's files, read the
    // way request reads them.
    bool readsAheadFor(const StudyImport::Request &request) const;

    static constexpr std::size_t maximumBatches = 16;
    static constexpr std::size_t maximumCatalogueBatches = 64;
    struct Batches;

private:
    friend struct StudyImport;
    bool catalogOnly_;
    std::stop_token stop_;
    std::unique_ptr<Batches> batches_;
};

// Opens a catalogued study in full mode: its files sorted by code point, the
// record's id as the expected study and its overrides, or, for a merged study
// (one with source records), the sources keyed by id and the record's id as
// the group of the result. Synchronous and slow; touches no shared state.
StudyImport loadStudy(const StudyRecord &record);

// The header (up to the pixel data) of a series' representative file; none
// when the series has no instance or its file is not a regular file that
// parses. Only a regular file is read: a FIFO put in its place must not hang
// the caller.
std::optional<Dataset> representativeHeader(const SeriesIndex &series);

// The patient sex to show for a catalogued study: the record's sex when
// present (even empty), else the sex read from the first representative file
// of a series that parses; "" when none does. Reads files, so it lives with
// the other readers of catalogued studies rather than in the record.
QString resolvedSex(const StudyRecord &record);

// Runs loadStudy on the thread pool and hands the result to `done` on the
// thread of `context`; nothing is delivered once `context` is destroyed. The
// standard StudyLoader.
QFuture<void> loadStudyInBackground(const StudyRecord &record, QObject *context,
                                    std::function<void(StudyImport)> done);
