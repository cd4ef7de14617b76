/*
 * Copies the DICOM files of the chosen studies into a staging folder inside the destination, then
 * renames that folder, or a ZIP packed from it, to its final name. For each record the source
 * paths are sorted, and each file is read, checked against the catalog, stripped of duplicates,
 * edited and written under a running number. One ticker carries the stop token and the progress
 * count through copying and packing. Failures and stops travel as exceptions, so cleanup rests on
 * the destructors of the staging folder and the archive guard, each of which must be told to keep
 * its item once the rename has succeeded.
 */
#include "export/StudyExport.h"

#include "catalog/StudyHeaderOverrides.h"
#include "dicom/DicomEdits.h"
#include "dicom/DicomUID.h"
#include "dicom/Tags.h"
#include "dicom/DICOMReader.h"
#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "base/TextOrder.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/StagingFolder.h"
#include "platform/FolderWalk.h"
#include "platform/RegularFile.h"
#include "platform/UTF8CharacterLocale.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DatabaseFiles {

using FileSystem::encodedPath;

namespace {

const char *const differentStudy = "A source file now belongs to a different study.";
const char *const differentSeries = "A source file now belongs to a different series.";
const char *const nothingToExport = "No DICOM files were found for export.";
const char *const archiveFailed = "The ZIP archive could not be created.";

[[noreturn]] void failReading(const QString &path, int error)
{
    throw ImportError(QStringLiteral("The file \u201C%1\u201D could not be read (%2).")
                          .arg(FileSystem::displayName(path), RegularFile::reason(error)));
}

// Everything an export writes lies in a hidden staging folder until the end;
// a failure to write names the folder the user chose, never that one.
[[noreturn]] void failWriting(const QString &destination, int error)
{
    throw ImportError(StagingFolder::writeFailure(destination, error));
}

void makeFolder(const QString &path, mode_t mode, const QString &destination)
{
    // mkdir makes one level, so the parent has to exist. The mode is further reduced by the
    // process's umask.
    if (::mkdir(encodedPath(path).constData(), mode) != 0)
        failWriting(destination, errno);
}

// The source is read, not mapped: a linked file that another program
// truncates while it is parsed would otherwise end the process with SIGBUS.
// Only regular files are opened, so a path that now names a FIFO cannot hang
// the export.
SharedBytes readSource(const QString &path)
{
    int error = 0;
    const RegularFile file = RegularFile::open(path, RegularFile::Links::follow, error);
    if (!file.isOpen())
        failReading(path, error);
    // Opening reports its failure through the error variable, reading through errno, so the second
    // failReading must follow at once, before another call can overwrite it.
    std::optional<SharedBytes> bytes = file.readRest(0);
    if (!bytes)
        failReading(path, errno);
    return std::move(*bytes);
}

void writeImage(const QString &path, const SharedBytes &bytes, const QString &destination)
{
    // O_EXCL makes an existing file of that name an error instead of overwriting it.
    FileDescriptor file(::open(encodedPath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0)
        failWriting(destination, errno);
    if (!FileSystem::writeAll(file.get(), bytes.data(), bytes.size()))
        failWriting(destination, errno);
    // Some file systems report a failed write no earlier than at close, so its result counts as
    // much as that of writeAll.
    if (file.close() != 0)
        failWriting(destination, errno);
}

// The key that groups records under one patient folder. A record without a patient ID falls back
// to its study id and so becomes a patient of its own; the two prefixes keep a patient ID from
// matching another record's study id.
QString patientKey(const StudyRecord &record)
{
    if (!record.patientID.isEmpty())
        return QStringLiteral("patient/") + record.patientID;
    return QStringLiteral("study/") + record.id;
}

// Lists the files of one source, all of them or those of one series. A source without a series
// index, or without that series, gives an empty list instead of an error, because another source
// of a merged study may still hold it; exportRecord fails if nothing was written in the end.
std::vector<QString> sourcePaths(const StudyRecord &source, const std::optional<SeriesIndex> &series)
{
    std::vector<QString> paths;
    if (!series) {
        paths.assign(source.files.begin(), source.files.end());
    } else {
        if (!source.series)
            return paths;
        const auto found = source.series->constFind(series->id);
        if (found == source.series->constEnd())
            return paths;
        for (const auto &instance : found->images)
            paths.push_back(instance.file);
    }
    // The order decides which number each image gets and which of two duplicates is kept, so it
    // must not depend on how the catalog happens to store the files.
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b) { return codePointLess(a, b); });
    return paths;
}

// The archive being packed from the staging folder, removed unless it was
// moved into place.
class ArchiveCleanup
{
public:
    ~ArchiveCleanup() { FileSystem::discardItem(archive_); }
    void remove(const QString &archive) { archive_ = archive; }
    void keep() { archive_.clear(); }

private:
    QString archive_;
};

// Writes every file of one record (of all its sources) into studyFolder;
// returns the number of images written.
// The bytes of one file as written: anonymised when tags is not empty, then
// with the source's header edits. A failure names the file it concerns.
SharedBytes exportedBytes(SharedBytes bytes, const QString &path, const StudyRecord &source,
                          const std::set<Tag> &tags, const std::optional<QString> &studyUID)
{
    try {
        if (!tags.empty())
            bytes = anonymize(bytes, tags);
        // The edits run on the anonymised bytes and also receive the tags; the reverse order would
        // let anonymize act on values the edits had just set.
        return applyEdits(source.metadataOverride, bytes, tags, studyUID);
    } catch (const ImportError &error) {
        throw ImportError(FileSystem::displayName(path) + QStringLiteral(" \u00B7 ") + error.message);
    }
}

// The sources of a record: a merged study's own records, else the record.
const std::vector<StudyRecord> &exportSources(const StudyRecord &record, std::vector<StudyRecord> &single)
{
    // The result refers either to the record or to the caller's vector, so both must outlive its
    // use.
    if (record.sourceRecords)
        return *record.sourceRecords;
    single = {record};
    return single;
}

// Counts what the export will write, for its progress.
int exportFileCount(const std::vector<StudyRecord> &records, const std::optional<SeriesIndex> &series)
{
    std::size_t count = 0;
    for (const StudyRecord &record : records) {
        std::vector<StudyRecord> single;
        for (const StudyRecord &source : exportSources(record, single))
            count += sourcePaths(source, series).size();
    }
    // Capped at half the int range because an archive export doubles the number: 1,073,741,823 × 2
    // still fits.
    return int(std::min<std::size_t>(count, std::size_t(std::numeric_limits<int>::max() / 2)));
}

// Stop and progress of one export, passed down to every file.
struct ExportTicker {
    std::stop_token stop;
    // A reference, so the caller's function must live as long as the ticker. It may be empty.
    const ExportProgressReport &report;
    ExportProgress progress;

    void fileDone()
    {
        // Clamped because the total was counted beforehand; done can never pass it.
        progress.done = std::min(progress.done + 1, progress.total);
        if (report)
            report(progress);
    }
};

// Writes the images of one record into its study folder, which must already exist, and returns how
// many. Numbering runs on across the sources of a merged study. A record that yields no image is
// an error, which ends the whole export.
int exportRecord(const StudyRecord &record, const QString &studyFolder, const std::set<Tag> &tags,
                 const std::optional<SeriesIndex> &series, const QString &destination, ExportTicker &ticker)
{
    // Made once per merged record and handed to the edits of every file, so that images from
    // different source studies share one study UID. A plain record passes none.
    const std::optional<QString> studyUID =
        record.sourceRecords ? std::optional<QString>(exportStudyUID(record.id)) : std::nullopt;
    std::vector<StudyRecord> single;
    const std::vector<StudyRecord> &sources = exportSources(record, single);

    // Shared by all sources of the record, so an image held by two merged studies is written once.
    QSet<QString> seen;
    int written = 0;
    for (const StudyRecord &source : sources) {
        for (const QString &path : sourcePaths(source, series)) {
            throwIfStopped(ticker.stop);
            SharedBytes bytes = readSource(path);
            Dataset dataset;
            try {
                dataset = DICOMReader(bytes).parse();
            } catch (const ImportError &error) {
                throw ImportError(FileSystem::displayName(path) + QStringLiteral(" \u00B7 ") + error.message);
            }

            // The file may have been replaced since it was catalogued, so its identity is compared
            // as read, before anonymising or edits can change it. A file without a study UID is
            // identified by its source's folder.
            QString identity = dataset.string(tags::studyInstanceUID);
            if (identity.isEmpty())
                identity = source.folder;
            if (identity != source.id)
                throw ImportError(QString::fromUtf8(differentStudy));
            if (series && dataset.string(tags::seriesInstanceUID) != series->id)
                throw ImportError(QString::fromUtf8(differentSeries));

            const QString sop = dataset.string(tags::sopInstanceUID);
            if (!sop.isEmpty()) {
                // A duplicate still counts as done, since exportFileCount included it. Images
                // without a SOP instance UID cannot be compared and are all written.
                if (seen.contains(sop)) {
                    ticker.fileDone();
                    continue;
                }
                seen.insert(sop);
            }
            dataset = Dataset(); // its values are views into bytes: let them go with it

            bytes = exportedBytes(std::move(bytes), path, source, tags, studyUID);

            // Raised after the duplicate check, so the file names have no gaps: three files of
            // which the second is a repeat become Image 1 and Image 2.
            ++written;
            writeImage(studyFolder + QStringLiteral("/Image ") + QString::number(written) +
                           QStringLiteral(".dcm"),
                       bytes, destination);
            ticker.fileDone();
        }
    }
    if (written == 0)
        throw ImportError(QString::fromUtf8(nothingToExport));
    return written;
}

// Packs a folder into a ZIP through libarchive. The first failure clears ok_, after which no
// further entry is begun; a stop clears it too but also sets stopped_, which lets the caller tell
// the two apart. The descriptor stays the caller's, and fileAdded is held by reference, so both
// must outlive the writer.
class ZipWriter
{
public:
    ZipWriter(int fd, std::stop_token stop, const std::function<void()> &fileAdded)
        : archive_(archive_write_new()), stop_(std::move(stop)), fileAdded_(fileAdded)
    {
        ok_ = archive_ && archive_write_set_format_zip(archive_) == ARCHIVE_OK &&
              archive_write_open_fd(archive_, fd) == ARCHIVE_OK;
    }
    ~ZipWriter()
    {
        if (archive_)
            archive_write_free(archive_);
    }
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    bool ok() const { return ok_; }
    bool stopped() const { return stopped_; }

    // Adds the folder's entries, named relative to it, folders as their own
    // entries before what they hold, in name order.
    void addFolder(const QString &path)
    {
        // Length of the folder path plus its slash: for "/a/b" it is 5, so "/a/b/c.dcm" is stored
        // as "c.dcm".
        const qsizetype prefix = path.size() + 1;
        FolderWalk::walk(
            path, FolderWalk::Rules(),
            [&](const FolderWalk::Entry &entry) {
                // Asked once per entry, so a stop takes effect between files, not within one.
                if (ok_ && stop_.stop_requested()) {
                    stopped_ = true;
                    ok_ = false;
                }
                if (!ok_)
                    return FolderWalk::Step::stop;
                // Depth 0 is the folder itself: it is entered but gets no entry of its own.
                if (entry.depth == 0)
                    return FolderWalk::Step::enter;
                // The staging mark lies directly in the folder and must not end up in the user's
                // archive.
                if (entry.depth == 1 && StagingFolder::isMark(FileSystem::decodedPath(entry.name)))
                    return FolderWalk::Step::skip;
                const QString name = entry.path.mid(prefix);
                if (entry.isFolder()) {
                    writeHeader(name + u'/', AE_IFDIR, 0755, 0, entry.status);
                    return FolderWalk::Step::enter;
                }
                if (entry.isRegularFile()) {
                    addFile(entry, name);
                    if (ok_ && fileAdded_)
                        fileAdded_();
                } else
                    ok_ = false; // only folders and files of our own are ever staged
                return FolderWalk::Step::skip;
            },
            [this](const QString &, int) { ok_ = false; });
    }

    bool finish()
    {
        // Closing writes the ZIP's central directory, without which the archive cannot be opened
        // normally, so a failure here spoils the whole file.
        if (archive_write_close(archive_) != ARCHIVE_OK)
            ok_ = false;
        return ok_;
    }

private:
    void writeHeader(const QString &name, mode_t type, mode_t permissions, la_int64_t size,
                     const struct stat &status)
    {
        archive_entry *entry = archive_entry_new();
        if (!entry) {
            ok_ = false;
            return;
        }
        archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
        archive_entry_set_filetype(entry, type);
        archive_entry_set_perm(entry, permissions);
        archive_entry_set_size(entry, size);
        archive_entry_set_mtime(entry, status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        // Anything but ARCHIVE_OK counts as failure, warnings included. The entry is freed on both
        // paths.
        if (archive_write_header(archive_, entry) != ARCHIVE_OK)
            ok_ = false;
        archive_entry_free(entry);
    }

    void addFile(const FolderWalk::Entry &source, const QString &name)
    {
        const struct stat &status = source.status;
        // Opened relative to the folder the walk holds open and without following a link, so the
        // name cannot lead to a file elsewhere.
        FileDescriptor file(::openat(source.folder, source.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0) {
            ok_ = false;
            return;
        }
        // The size is declared before the data, so the bytes that follow must match it exactly.
        writeHeader(name, AE_IFREG, 0644, la_int64_t(status.st_size), status);
        std::array<char, 1 << 16> buffer{};
        la_int64_t total = 0;
        while (ok_) {
            const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                // A read error gives -1, the end of the file 0. At the end the total must equal
                // the declared size; a file that shrank or grew since the walk fails the archive.
                ok_ = count == 0 && total == la_int64_t(status.st_size);
                break;
            }
            if (archive_write_data(archive_, buffer.data(), std::size_t(count)) != count)
                ok_ = false;
            total += count;
        }
    }

    archive *archive_;
    std::stop_token stop_;
    const std::function<void()> &fileAdded_;
    bool ok_ = false;
    bool stopped_ = false;
};

} // namespace

void writeZipArchive(const QString &folder, const QString &archivePath, std::stop_token stop,
                     const std::function<void()> &fileAdded)
{
    // Created before libarchive sees any entry name and kept until the function returns.
    const UTF8CharacterLocale locale;
    FileDescriptor file(
        ::open(encodedPath(archivePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw ImportError(QString::fromUtf8(archiveFailed));
    bool ok = false;
    bool stopped = false;
    {
        // The inner block destroys the writer before the descriptor is closed, since freeing the
        // archive may still use it. stopped is read while the writer exists.
        ZipWriter writer(file.get(), stop, fileAdded);
        if (writer.ok())
            writer.addFolder(folder);
        ok = writer.ok() && writer.finish();
        stopped = writer.stopped();
    }
    // close stands on the left so that it runs even when packing has already failed.
    ok = file.close() == 0 && ok;
    // O_EXCL proved that this call created the file, so removing it cannot hit someone else's. A
    // stop is reported as Cancelled, not as a failed archive.
    if (!ok) {
        ::unlink(encodedPath(archivePath).constData());
        if (stopped)
            throw Cancelled{};
        throw ImportError(QString::fromUtf8(archiveFailed));
    }
}

QString exportStudies(const std::vector<StudyRecord> &records, const QString &destination,
                      const std::set<Tag> &tags, const std::optional<SeriesIndex> &series, bool archive,
                      std::stop_token stop, const ExportProgressReport &progress)
{
    throwIfStopped(stop);
    ExportTicker ticker{stop, progress, {}};
    const int files = exportFileCount(records, series);
    // Each file counts twice for an archive, once copied and once packed: 300 files give a total
    // of 600.
    ticker.progress.total = archive ? files * 2 : files;
    if (progress)
        progress(ticker.progress);
    const QString uuid = uuidText(QUuid::createUuid());
    const QString folder = FileSystem::absolutePath(destination);
    const QString exportFolder = folder + QStringLiteral("/DICOM Export ") + uuid.left(8);

    // A folder export becomes the result as it is; an archive's staging
    // folder is only a work folder of patient data, kept private.
    StagingFolder stagingFolder;
    if (!stagingFolder.create(folder, uuid, archive ? 0700 : 0777))
        failWriting(folder, errno);
    const QString staging = stagingFolder.path();
    // Declared after stagingFolder and therefore destroyed before it, so a leftover ZIP is removed
    // while the marked folder beside it still exists.
    ArchiveCleanup cleanup;

    QHash<QString, int> patientNumbers;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const StudyRecord &record = records[k];
        QString parent = staging;
        // A single record goes straight into "Study 1" without a patient folder. Otherwise
        // patients are numbered in order of first appearance while studies count through: records
        // of patients A, B, A become Patient 1/Study 1, Patient 2/Study 2 and Patient 1/Study 3.
        if (records.size() != 1) {
            const QString key = patientKey(record);
            auto number = patientNumbers.find(key);
            if (number == patientNumbers.end())
                number = patientNumbers.insert(key, int(patientNumbers.size()) + 1);
            parent += QStringLiteral("/Patient ") + QString::number(*number);
            struct stat status {};
            // A patient's second study finds the folder already there, and mkdir would fail on it.
            if (::stat(encodedPath(parent).constData(), &status) != 0)
                makeFolder(parent, 0777, folder);
        }
        const QString studyFolder = parent + QStringLiteral("/Study ") + QString::number(k + 1);
        makeFolder(studyFolder, 0777, folder);
        exportRecord(record, studyFolder, tags, series, folder, ticker);
    }
    throwIfStopped(stop);

    if (!archive) {
        // The output folder must not carry the staging mark.
        stagingFolder.unmark();
        // The rename publishes the export in one step and refuses an existing item. keep comes
        // after it, so that a failed rename still leaves the staging folder to be discarded.
        if (!FileSystem::renameWithoutReplacing(encodedPath(staging), encodedPath(exportFolder)))
            failWriting(folder, errno);
        stagingFolder.keep();
        return exportFolder;
    }

    // Packed beside the staging folder, whose mark tells its staleness too.
    const QString temporaryArchive = staging + QStringLiteral(".zip");
    const QString exportArchive = exportFolder + QStringLiteral(".zip");
    // A file of the same name is not ours: it stays when the archive fails.
    writeZipArchive(staging, temporaryArchive, stop, [&ticker] { ticker.fileDone(); });
    // Responsibility passes to the guard here, because writeZipArchive removes its own file when
    // it fails. From now on a stop or a failed rename deletes the ZIP.
    cleanup.remove(temporaryArchive);
    throwIfStopped(stop);
    if (!FileSystem::renameWithoutReplacing(encodedPath(temporaryArchive), encodedPath(exportArchive)))
        failWriting(folder, errno);
    // After the rename the temporary name no longer belongs to this export, so the guard lets go
    // of it.
    cleanup.keep();
    // The staging folder goes now, success or not; the archive stays.
    return exportArchive;
}

} // namespace DatabaseFiles
