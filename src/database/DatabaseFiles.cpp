#include "database/DatabaseFiles.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "dicom/codec/CodecLayer.h"
#include "base/Hashing.h"
#include "dicom/DICOMReader.h"
#include "platform/FileClaim.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/ProcessMark.h"
#include "platform/RegularFile.h"
#include "platform/TerminationSignals.h"
#include "platform/WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QCryptographicHash>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace DatabaseFiles {

using FileSystem::encodedPath;

namespace {

const QString archiveRefused = QStringLiteral("Enable automatic ZIP extraction to import this archive.");
const QString incomingPrefix = QStringLiteral(".incoming-");
// In the store: one empty file "<process mark>-<UUID>" for each import whose
// copies are not yet catalogued, for other processes to see.
const QString importsFolderName = QStringLiteral(".imports");
const QString noticeSeparator = QStringLiteral(" \u00B7 ");
// Files up to this size are copied from one read in memory; larger ones are
// streamed through a temporary file while they are hashed.
constexpr std::uint64_t copiedInMemory = std::uint64_t(64) << 20;
constexpr std::size_t copyChunk = std::size_t(1) << 20;

[[noreturn]] void throwFileSystemError(const QString &path, int error)
{
    throw ImportError(QStringLiteral("%1: %2").arg(FileSystem::displayText(path), RegularFile::reason(error)));
}

[[noreturn]] void throwExtractionFailure(const QString &archive, const QString &reason)
{
    throw ImportError(QStringLiteral("Could not extract ") + FileSystem::displayName(archive) + QStringLiteral(": ")
                      + reason);
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

bool isZipName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && name.mid(dot + 1).compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
}

bool isDicomdirName(const QString &name)
{
    return name.compare(QLatin1String("DICOMDIR"), Qt::CaseInsensitive) == 0;
}

// Resource forks and folders that archivers and Finder leave behind.
bool isSkippedName(const QString &name)
{
    return name.compare(QLatin1String("__MACOSX"), Qt::CaseInsensitive) == 0 || name.startsWith(u"._")
        || name == QLatin1String(".DS_Store");
}

struct PendingArchive {
    QString path;
    int depth = 1; // 1 for an archive found outside any archive
};

// The working state of one import: what the walk found so far.
class ImportWalk
{
public:
    ImportWalk(bool archives, std::stop_token stop) : archives_(archives), stop_(std::move(stop)) {}

    // Adds the files and archives below location, which itself may be a
    // link (the item the user chose). Links inside are never followed;
    // outside archives hidden entries are not listed. A folder nested too
    // deeply becomes a notice naming it as shownAs followed by its path
    // below location, and the walk goes on. Throws ImportError with the first
    // file-system failure.
    void scan(const QString &location, bool fromArchive, int archiveDepth, const QString &shownAs)
    {
        FolderWalk::Rules rules;
        rules.hiddenEntries = fromArchive;
        // Only the type of an entry counts here; the read-ahead opens each
        // file without following a link and checks that it is a regular file.
        rules.fullStatus = false;
        rules.onTooDeep = [&](const FolderWalk::Entry &folder) {
            notices.append(shownAs + FileSystem::displayText(folder.path.mid(location.size() + 1)) + noticeSeparator
                           + QStringLiteral("This folder is nested too deeply and was not imported."));
        };
        const auto onEntry = [&](const FolderWalk::Entry &entry) {
            throwIfStopped(stop_);
            const QString name = entry.depth == 0 ? lastComponent(entry.path) : FileSystem::decodedPath(entry.name);
            if (isSkippedName(name) || entry.isLink())
                return FolderWalk::Step::skip;
            if (entry.isRegularFile())
                addFile(entry.path, name, fromArchive, archiveDepth);
            return FolderWalk::Step::enter;
        };
        const auto onError = [&](const QString &path, int error) {
            if (!fromArchive)
                throwFileSystemError(path, error);
            throw ImportError(QStringLiteral("%1%2: %3").arg(shownAs, FileSystem::displayText(path.mid(location.size() + 1)),
                                                             RegularFile::reason(error)));
        };
        if (fromArchive)
            extractedFrom_.insert(location, shownAs);
        FolderWalk::walk(location, rules, onEntry, onError);
    }

    // A file as messages name it: its name, or for an archive's entry the
    // archive and the entry's path in it, never the work folder.
    QString shown(const QString &path) const
    {
        for (auto folder = extractedFrom_.cbegin(); folder != extractedFrom_.cend(); ++folder)
            if (path.startsWith(folder.key() + u'/'))
                return folder.value() + FileSystem::displayText(path.mid(folder.key().size() + 1));
        return FileSystem::displayName(path);
    }

    std::vector<PendingArchive> pending; // a stack: the last found is extracted first
    QStringList files;
    QStringList notices;
    QSet<QString> archived;
    // Reads the files as they are found, while the walk goes on; none to only list them.
    StudyReadAhead *readAhead = nullptr;

private:
    bool archives_;
    std::stop_token stop_;
    QHash<QString, QString> extractedFrom_; // extraction folder → the notices' name of its archive

    void addFile(const QString &path, const QString &name, bool fromArchive, int archiveDepth)
    {
        if (isZipName(name)) {
            if (archives_)
                pending.push_back({path, archiveDepth});
            return;
        }
        if (isDicomdirName(name))
            return;
        files.append(path);
        if (readAhead)
            readAhead->add(path);
        if (fromArchive)
            archived.insert(path);
    }
};

// SHA-256 of a whole file, read in chunks so that the file's size costs no memory.
QString fileDigest(const QString &path, const std::stop_token &stop)
{
    int error = 0;
    const RegularFile file = RegularFile::open(path, RegularFile::Links::refuse, error);
    if (!file.isOpen())
        throwFileSystemError(path, error);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> chunk(copyChunk);
    for (std::uint64_t offset = 0;;) {
        throwIfStopped(stop);
        const ssize_t got = file.readAt(chunk.data(), chunk.size(), offset);
        if (got < 0)
            throwFileSystemError(path, errno);
        hash.addData(QByteArrayView(chunk.data(), got));
        offset += std::uint64_t(got);
        if (std::size_t(got) < chunk.size())
            break;
    }
    return QString::fromLatin1(hash.result().toHex());
}

// What the extraction of one archive asks of the import: whether to stop,
// and whether an entry is written, judged by its name and first bytes. An
// entry that cannot begin a DICOM file, nor is an archive to extract in
// turn, is passed over unwritten with a notice: it could only fill the
// temporary folder.
struct ExtractionContext {
    std::stop_token stop;
    QString archiveName;
    QStringList *notices = nullptr;

    static int stopRequested(void *context)
    {
        return static_cast<const ExtractionContext *>(context)->stop.stop_requested() ? 1 : 0;
    }

    static int accept(const char *entryPath, const unsigned char *head, size_t length, void *context)
    {
        const auto *extraction = static_cast<const ExtractionContext *>(context);
        const QString path = FileSystem::decodedPath(QByteArrayView(entryPath));
        if (isZipName(lastComponent(path)) || DICOMReader::mayBeginFile(std::span(head, length)))
            return 1;
        extraction->notices->append(extraction->archiveName + noticeSeparator + FileSystem::displayText(path)
                                    + noticeSeparator + QStringLiteral("Not a DICOM file"));
        return 0;
    }

    // An entry that began like a DICOM file is read as one while it is
    // extracted, so that no more of it is written than the reader reads: a
    // valid header before gigabytes of zeros ends at the first element that
    // cannot be one. The pixel data are not read, only passed. An archive
    // inside is judged when it is extracted in turn.
    static int judge(const char *filePath, const char *entryPath, std::uint64_t statedSize,
                     int (*more)(std::uint64_t upTo, void *moreContext), void *moreContext, void *context)
    {
        const auto *extraction = static_cast<const ExtractionContext *>(context);
        const QString path = FileSystem::decodedPath(QByteArrayView(entryPath));
        if (isZipName(lastComponent(path)))
            return 1;
        struct ExtractionEnded {};
        try {
            int error = 0;
            auto file = std::make_shared<RegularFile>(
                RegularFile::open(FileSystem::decodedPath(QByteArrayView(filePath)), RegularFile::Links::refuse, error));
            if (!file->isOpen() || statedSize > std::numeric_limits<std::size_t>::max())
                return -1;
            DICOMReader reader(std::move(file), std::size_t(statedSize), [&](std::size_t end) {
                const int got = more(end, moreContext);
                if (got < 0)
                    throw ExtractionEnded{};
                if (got > 0)
                    throw ImportError(QStringLiteral("Empty or truncated file"));
            });
            reader.deferPixelData = true;
            reader.parse();
            return 1;
        } catch (const ExtractionEnded &) {
            return -1;
        } catch (const ImportError &failure) {
            extraction->notices->append(extraction->archiveName + noticeSeparator + FileSystem::displayText(path)
                                        + noticeSeparator + failure.message);
            return 0;
        } catch (...) {
            return -1;
        }
    }
};

// The user's words for why an extraction ended early.
QString extractionFailure(const ZipExtractionLimits &limits)
{
    switch (limits.stopped) {
    case zipStopExpansion:
        return QStringLiteral("an entry expands more than %1 times its packed size").arg(extractionExpansionLimit);
    case zipStopPath:
        return QStringLiteral("a path in it is too long");
    case zipStopRead:
    case zipStopWrite:
        if (limits.detail[0] != '\0')
            return QString::fromLocal8Bit(limits.detail);
        break;
    default:
        break;
    }
    return QStringLiteral("it cannot be read");
}

// Extracts the archives the walk found, each into a folder of its own, and
// walks what came out. Entries that are not DICOM become notices. When the
// temporary folder's free space would drop below its reserve, extraction
// stops with "Not enough space to extract X" and what was extracted is kept.
void extractArchives(ImportWalk &walk, WorkFolder &work, const std::stop_token &stop, QStringList &notices)
{
    // An archive that contains itself, directly or through others, would
    // otherwise be extracted until the disk is full. Its content is compared
    // only once there is another archive to compare with: hashing a lone
    // archive of gigabytes would cost seconds before its first entry is judged.
    QSet<QString> extracted;
    QStringList undigested;
    while (!walk.pending.empty()) {
        const PendingArchive archive = std::move(walk.pending.back());
        walk.pending.pop_back();
        if (archive.depth > archiveNestingLimit)
            throwExtractionFailure(archive.path, QStringLiteral("archives are nested too deeply"));
        if (extracted.isEmpty() && undigested.isEmpty() && walk.pending.empty()) {
            undigested.append(archive.path);
        } else {
            for (const QString &earlier : std::as_const(undigested))
                extracted.insert(fileDigest(earlier, stop));
            undigested.clear();
            const QString digest = fileDigest(archive.path, stop);
            if (extracted.contains(digest))
                continue;
            extracted.insert(digest);
        }
        const QString folder = work.newSubfolder();

        // What is free now, less the reserve; earlier archives of this
        // import already count against it.
        struct statvfs space {};
        if (::statvfs(encodedPath(folder).constData(), &space) != 0)
            throwFileSystemError(folder, errno);
        const std::uint64_t budget = extractionBudget(std::uint64_t(space.f_bavail) * space.f_frsize,
                                                      std::uint64_t(space.f_blocks) * space.f_frsize);
        ExtractionContext context{stop, FileSystem::displayName(archive.path), &notices};
        ZipExtractionLimits limits{};
        limits.totalBytes = std::max<std::uint64_t>(budget, 1); // 0 would mean no bound
        limits.expansion = extractionExpansionLimit;
        limits.stopRequested = ExtractionContext::stopRequested;
        limits.acceptEntry = ExtractionContext::accept;
        limits.judgeEntry = ExtractionContext::judge;
        limits.context = &context;
        const int result = extractZipArchiveWithin(encodedPath(archive.path).constData(),
                                                   encodedPath(folder).constData(), &limits);
        throwIfStopped(stop);
        if (result != 0 && limits.stopped == zipStopSpace) {
            notices.append(QStringLiteral("Not enough space to extract ") + FileSystem::displayName(archive.path));
            walk.scan(folder, true, archive.depth + 1, FileSystem::displayName(archive.path) + noticeSeparator);
            walk.pending.clear();
            return;
        }
        if (result != 0)
            throwExtractionFailure(archive.path, extractionFailure(limits));
        walk.scan(folder, true, archive.depth + 1, FileSystem::displayName(archive.path) + noticeSeparator);
    }
}

// The copies of one study on their way into the store. Each is written
// whole under a hidden temporary name (".incoming-" + process mark + "-" +
// UUID) beside its destination; one sync of the file system then makes them
// all durable before any is renamed into place, which costs far less than a
// sync per file and keeps the rule that a file under its final name is
// complete. Whatever is left pending when the batch is dropped (a failure)
// is removed; what a killed process left is removed by the next one.
class StoreBatch
{
    // What fstat says of a file being copied; another program's write
    // between two looks changes its size or one of its times.
    struct Look {
        off_t size = 0;
        timespec modified{};
        timespec changed{};

        bool operator==(const Look &other) const
        {
            const auto same = [](const timespec &a, const timespec &b) {
                return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
            };
            return size == other.size && same(modified, other.modified) && same(changed, other.changed);
        }
    };

    Look lookAt(const RegularFile &file) const
    {
        struct stat status {};
        if (::fstat(file.descriptor(), &status) != 0)
            failReading(errno);
        return {status.st_size, status.st_mtim, status.st_ctim};
    }

    // Failures name the file as the user knows it (an archive's entry by
    // the archive), never the work folder or the store.
    [[noreturn]] void failReading(int error) const
    {
        throw ImportError(QStringLiteral("%1: %2").arg(shown_, RegularFile::reason(error)));
    }
    [[noreturn]] void failStoring(int error) const
    {
        throw ImportError(QStringLiteral("Could not store a copy of %1: %2").arg(shown_, RegularFile::reason(error)));
    }

public:
    // claim holds every copy the records will name, those made here as made.
    StoreBatch(std::stop_token stop, FileClaim &claim) : stop_(std::move(stop)), claim_(claim) {}
    StoreBatch(const StoreBatch &) = delete;
    StoreBatch &operator=(const StoreBatch &) = delete;
    ~StoreBatch()
    {
        for (const Pending &pending : pending_)
            ::unlink(pending.temporary.constData());
    }

    // What became of one file: its path in the store, or the reader's
    // message when the bytes read for the copy are no longer a readable
    // DICOM file (another program changed it after it was catalogued).
    struct Stored {
        QString path;
        QString failure;
    };

    // A copy whose bytes may mix two versions of the file. Such bytes can
    // still parse, so the reader alone does not catch them.
    static Stored changedWhileCopied()
    {
        return {QString(), QStringLiteral("The file changed while it was copied.")};
    }

    // Copies one file into the study's folder under its content hash unless
    // the store or this batch already holds it. shownAs names the file in
    // messages.
    Stored add(const QString &path, const QString &shownAs, const QString &studyFolder)
    {
        throwIfStopped(stop_);
        shown_ = shownAs;
        int error = 0;
        const auto opened = std::make_shared<RegularFile>(RegularFile::open(path, RegularFile::Links::refuse, error));
        const RegularFile &source = *opened;
        if (!source.isOpen())
            failReading(error);
        const Look before = lookAt(source);
        if (source.size() > copiedInMemory) {
            // Only what the reader can use is stored: a valid header before
            // gigabytes of padding or garbage is refused with the reader's
            // notice before a byte of it is copied.
            try {
                DICOMReader(opened).parse();
            } catch (const ImportError &failure) {
                return {QString(), failure.message};
            }
            return addStreamed(source, studyFolder, before);
        }
        const std::optional<SharedBytes> bytes = source.readRest(0);
        if (!bytes)
            failReading(errno);
        if (!(lookAt(source) == before) || off_t(bytes->size()) != before.size)
            return changedWhileCopied();
        try {
            DICOMReader(*bytes).parse();
        } catch (const ImportError &error) {
            return {QString(), error.message};
        }
        const QString digest =
            sha256Hex(QByteArrayView(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size())));
        const QString destination = destinationOf(studyFolder, digest);
        if (isKnown(destination))
            return {destination, QString()};
        makeFolder(FileSystem::folderOf(destination));
        FileDescriptor file = createTemporary(FileSystem::folderOf(destination));
        if (!FileSystem::writeAll(file.get(), bytes->data(), bytes->size()))
            failStoring(errno);
        if (file.close() != 0) // a delayed write error shows here
            failStoring(errno);
        pending_.back().target = encodedPath(destination);
        destinations_.insert(destination);
        return {destination, QString()};
    }

    // Syncs the pending copies, renames them into place without replacing a
    // file that got there meanwhile (it holds the same bytes), and syncs the
    // new names. A failure names shownAs, what the user chose.
    void commit(const QString &studyFolder, const QString &shownAs)
    {
        if (pending_.empty())
            return;
        sync(studyFolder, shownAs);
        while (!pending_.empty()) {
            const Pending &next = pending_.back();
            if (FileSystem::renameWithoutReplacing(next.temporary, next.target)) {
                claim_.hold(FileSystem::decodedPath(next.target), true);
            } else {
                if (errno != EEXIST)
                    throwFileSystemError(shownAs, errno);
                ::unlink(next.temporary.constData());
            }
            pending_.pop_back();
        }
        sync(studyFolder, shownAs);
    }

private:
    struct Pending {
        QByteArray temporary;
        QByteArray target;
    };

    static QString destinationOf(const QString &studyFolder, const QString &digest)
    {
        return studyFolder + u'/' + digest.left(2) + u'/' + digest + QStringLiteral(".dcm");
    }

    void makeFolder(const QString &folder) const
    {
        if (!FileSystem::makeFolders(folder))
            failStoring(errno);
    }

    // Whether this batch or the store already holds the destination, which
    // is held first: a removal of unreferenced copies must not take it
    // between the look and the hold.
    bool isKnown(const QString &destination) const
    {
        if (destinations_.contains(destination))
            return true;
        claim_.hold(destination, false);
        struct stat status;
        if (::lstat(encodedPath(destination).constData(), &status) == 0)
            return true;
        if (errno != ENOENT)
            failStoring(errno);
        return false;
    }

    // A new temporary file in folder, registered as pending (its target set
    // once known).
    FileDescriptor createTemporary(const QString &folder)
    {
        const QByteArray temporary =
            encodedPath(folder + u'/' + incomingPrefix + processMark() + u'-' + uuidText(QUuid::createUuid()));
        FileDescriptor file(
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.get() < 0)
            failStoring(errno);
        pending_.push_back({temporary, {}});
        return file;
    }

    // A large file is hashed while it is copied into a temporary file in the
    // study folder, so that its size never costs memory.
    Stored addStreamed(const RegularFile &source, const QString &studyFolder, const Look &before)
    {
        makeFolder(studyFolder);
        FileDescriptor file = createTemporary(studyFolder);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::vector<char> chunk(copyChunk);
        std::uint64_t offset = 0;
        for (;;) {
            throwIfStopped(stop_);
            const ssize_t got = source.readAt(chunk.data(), chunk.size(), offset);
            if (got < 0)
                failReading(errno);
            hash.addData(QByteArrayView(chunk.data(), got));
            if (!FileSystem::writeAll(file.get(), chunk.data(), std::size_t(got)))
                failStoring(errno);
            offset += std::uint64_t(got);
            if (std::size_t(got) < chunk.size())
                break;
        }
        if (file.close() != 0)
            failStoring(errno);
        const auto dropTemporary = [this] {
            ::unlink(pending_.back().temporary.constData());
            pending_.pop_back();
        };
        if (!(lookAt(source) == before) || off_t(offset) != before.size) {
            dropTemporary();
            return changedWhileCopied();
        }
        // The copy is ours and cannot change: its header must still be whole.
        int error = 0;
        auto copy = std::make_shared<RegularFile>(
            RegularFile::open(FileSystem::decodedPath(pending_.back().temporary), RegularFile::Links::refuse, error));
        try {
            if (!copy->isOpen())
                failReading(error);
            DICOMReader reader(std::move(copy));
            reader.stopAtPixelData = true;
            reader.parse();
        } catch (const ImportError &failure) {
            dropTemporary();
            return {QString(), failure.message};
        }
        const QString destination = destinationOf(studyFolder, QString::fromLatin1(hash.result().toHex()));
        if (isKnown(destination)) {
            dropTemporary();
            return {destination, QString()};
        }
        makeFolder(FileSystem::folderOf(destination));
        pending_.back().target = encodedPath(destination);
        destinations_.insert(destination);
        return {destination, QString()};
    }

    static void sync(const QString &folder, const QString &shownAs)
    {
        const FileDescriptor directory(
            ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.get() < 0 || ::syncfs(directory.get()) != 0)
            throwFileSystemError(shownAs, errno);
    }

    std::stop_token stop_;
    FileClaim &claim_;
    QString shown_; // the file being copied, as messages name it
    std::vector<Pending> pending_;
    QSet<QString> destinations_;
};

// The database folder as a plain path, without a trailing slash.
QString databaseFolderOf(const StationConfiguration &configuration)
{
    const QString folder = configuration.databaseURL().toLocalFile();
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

// Copies the record's files that the store must hold and names the copies in
// the record. A file that changed after it was catalogued, so that what was
// read for its copy is no longer readable, leaves the record with a notice.
// How the records of one import are stored.
struct Storing {
    QString item;           // the chosen item
    QString databaseFolder; // empty when not set
    bool copyAll = false;   // copy mode; else only archived files are copied
    const ImportWalk &walk;
    std::stop_token stop;
    FileClaim &claim; // holds every copy the records name
};

void storeRecord(const QString &key, StudyRecord &record, const Storing &storing, QStringList &notices)
{
    const QString studyFolder = studyStoreFolder(storing.databaseFolder, key);
    QHash<QString, QString> stored;
    QSet<QString> dropped;
    QSet<QString> files;
    StoreBatch batch(storing.stop, storing.claim);
    QStringList paths(record.files.cbegin(), record.files.cend());
    std::sort(paths.begin(), paths.end()); // notices in a stable order
    for (const QString &path : std::as_const(paths)) {
        if (!storing.copyAll && !storing.walk.archived.contains(path)) {
            files.insert(path);
            continue;
        }
        if (storing.databaseFolder.isEmpty())
            throw ImportError(QStringLiteral("The database folder is not set."));
        const QString shown = storing.walk.shown(path);
        const StoreBatch::Stored copy = batch.add(path, shown, studyFolder);
        if (!copy.failure.isEmpty()) {
            notices.append(shown + noticeSeparator + copy.failure);
            dropped.insert(path);
            continue;
        }
        stored.insert(path, copy.path);
        files.insert(copy.path);
    }
    batch.commit(studyFolder, FileSystem::displayName(storing.item));
    record.files = files;
    if (record.series) {
        for (auto series = record.series->begin(); series != record.series->end();) {
            for (auto instance = series->images.begin(); instance != series->images.end();) {
                if (dropped.contains(instance->file)) {
                    instance = series->images.erase(instance);
                    continue;
                }
                const auto found = stored.constFind(instance->file);
                if (found != stored.constEnd()) {
                    instance->source = instance->file;
                    instance->file = *found;
                }
                ++instance;
            }
            series = series->images.isEmpty() ? record.series->erase(series) : std::next(series);
        }
    }
    // Only a study with its own identifier whose every file lives in the
    // store has the store as its folder; byte-identical files collapse, so the
    // counts then differ and the folder stays the chosen item.
    if (key != storing.item && stored.size() == files.size())
        record.folder = studyFolder;
}


// --- copies that nothing names ---------------------------------------------------

QString storeOf(const QString &databaseFolder)
{
    return databaseFolder + u'/' + QLatin1String(storeFolderName);
}

// Marks an import into the store for other processes; the mark's path, or
// empty when it cannot be made (the copies then fail on the same disk).
QString markImport(const QString &databaseFolder)
{
    const QString folder = storeOf(databaseFolder) + u'/' + importsFolderName;
    if (!FileSystem::makeFolders(folder))
        return QString();
    const QString mark = folder + u'/' + processMark() + u'-' + uuidText(QUuid::createUuid());
    const FileDescriptor file(
        ::open(encodedPath(mark).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    return file.get() < 0 ? QString() : mark;
}

// Whether another running process is importing into the store: the copies
// it made or found may not be catalogued yet, so no copy that nothing names
// may go now.
bool anotherProcessImports(const QString &databaseFolder)
{
    const QDir marks(storeOf(databaseFolder) + u'/' + importsFolderName);
    const QString own = processMark();
    for (const QString &name : marks.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QStringView mark = QStringView(name).first(std::max<qsizetype>(name.indexOf(u'-'), 0));
        if (mark != own && isRunningProcessMark(mark))
            return true;
    }
    return false;
}

// What an import that is given up does with the copies it made.
FileClaim::Discard copyDiscard(const QString &databaseFolder)
{
    return [databaseFolder](const QSet<QString> &made) {
        if (!databaseFolder.isEmpty() && !anotherProcessImports(databaseFolder))
            deleteStoredFiles(made, databaseFolder);
    };
}

// The item the walk starts from: a DICOMDIR's folder, and for a chosen link
// to a file that file (the walk follows a chosen link to a folder itself).
QString walkedRoot(const QString &item)
{
    QString root = isDicomdirName(lastComponent(item)) ? FileSystem::folderOf(item) : item;
    if (root.isEmpty())
        root = QStringLiteral("/");
    struct stat status {};
    if (::lstat(encodedPath(root).constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char *target = ::realpath(encodedPath(root).constData(), nullptr);
        struct stat targetStatus {};
        if (target && ::stat(target, &targetStatus) == 0 && S_ISREG(targetStatus.st_mode))
            root = FileSystem::decodedPath(target);
        std::free(target);
    }
    return root;
}

// Stores the records' files that the store must hold, study by study, and
// hands the result the claim on the copies its records name. Every copy
// made here goes again unless those records are catalogued: a stop or
// failure in the middle, and a result that is dropped, leave nothing in the
// store.
void storeRecords(StudyImport &result, const QString &item, const StationConfiguration &configuration,
                  const ImportWalk &walk, const std::stop_token &token, const ImportProgressReport &progress)
{
    const bool copyAll = configuration.importMode == QLatin1String(copyIntoDatabase);
    const QString databaseFolder = databaseFolderOf(configuration);
    const auto claim = std::make_shared<FileClaim>(copyDiscard(databaseFolder));
    if ((copyAll || !walk.archived.isEmpty()) && !databaseFolder.isEmpty() && !result.catalog.empty())
        claim->setMarker(markImport(databaseFolder));
    const Storing storing{item, databaseFolder, copyAll, walk, token, *claim};
    const std::int64_t studies = std::int64_t(result.catalog.size());
    std::int64_t stored = 0;
    const auto report = [&progress, studies](std::int64_t done) {
        if (progress)
            progress(ImportProgress{ImportProgress::Stage::storing, done, studies});
    };
    report(0);
    for (auto entry = result.catalog.begin(); entry != result.catalog.end();) {
        storeRecord(entry->first, entry->second, storing, result.issues);
        report(++stored);
        entry = entry->second.files.isEmpty() ? result.catalog.erase(entry) : std::next(entry);
    }
    if (!claim->held().isEmpty())
        result.storeClaim = claim;
}

} // namespace

QString studyStoreFolder(const QString &databaseFolder, const QString &studyKey)
{
    return databaseFolder + u'/' + QLatin1String(storeFolderName) + u'/' + sha256Hex(studyKey);
}

std::uint64_t extractionBudget(std::uint64_t available, std::uint64_t total)
{
    const std::uint64_t reserve = std::min<std::uint64_t>(std::uint64_t(1) << 30, total / 10);
    return available > reserve ? available - reserve : 0;
}

namespace {

// importFiles, with every file read in full when not catalogOnly: the one
// pass that finds the records then also builds the volumes and reference
// series, before the copies are made.
StudyImport importItem(const QString &chosen, const StationConfiguration &configuration, std::stop_token stop,
                       const ImportProgressReport &progress, bool catalogOnly)
{
    const auto report = [&progress](ImportProgress::Stage stage, std::int64_t done, std::int64_t total) {
        if (progress)
            progress(ImportProgress{stage, done, total});
    };
    report(ImportProgress::Stage::finding, 0, 0);
    // Stopped by the caller or by a request to end the program; either way
    // the work folder and unfinished copies go.
    std::stop_source stopping;
    const std::stop_callback byCaller(stop, [&stopping] { stopping.request_stop(); });
    const std::stop_callback byTermination(TerminationSignals::token(), [&stopping] { stopping.request_stop(); });
    const std::stop_token token = stopping.get_token();

    const QString item = FileSystem::absolutePath(chosen);
    const QString name = lastComponent(item);
    const QString root = walkedRoot(item);

    WorkFolder work(WorkFolder::Kind::import);
    // Declared after the work folder, so that reads of extracted files end
    // before it is removed.
    const auto readAhead = std::make_shared<StudyReadAhead>(catalogOnly, token);
    ImportWalk walk(configuration.archives, token);
    walk.readAhead = readAhead.get();
    walk.scan(root, false, 1, FileSystem::displayName(root) + u'/');
    if (isZipName(name) && !configuration.archives)
        throw ImportError(archiveRefused);
    QStringList extractionNotices;
    extractArchives(walk, work, token, extractionNotices);

    StudyImport::Request request;
    request.files = walk.files;
    request.catalogOnly = catalogOnly;
    request.stop = token;
    request.readAhead = readAhead;
    report(ImportProgress::Stage::reading, 0, walk.files.size());
    if (progress)
        request.fileRead = [&report](std::int64_t done, std::int64_t total) {
            report(ImportProgress::Stage::reading, done, total);
        };
    StudyImport result = StudyImport::load(item, request);
    result.issues = walk.notices + extractionNotices + result.issues;

    storeRecords(result, item, configuration, walk, token, progress);
    return result;
}

} // namespace

StudyImport importFiles(const QString &chosen, const StationConfiguration &configuration, std::stop_token stop,
                        const ImportProgressReport &progress)
{
    StudyImport result = importItem(chosen, configuration, std::move(stop), progress, true);
    result.launcherGroupID.reset();
    result.volumes.clear();
    result.references.clear();
    result.studyTitles.clear();
    return result;
}

StudyImport importAndLoadFiles(const QString &item, const StationConfiguration &configuration, std::stop_token stop)
{
    return importItem(item, configuration, std::move(stop), {}, false);
}

int removeImportLeftovers(const QString &databaseFolder)
{
    int removed = 0;
    // Copies on their way into the store: DICOM / study / "xx" / name, or
    // one level up for a large file that was streamed; and the marks of
    // imports whose process is gone.
    if (!databaseFolder.isEmpty()) {
        FolderWalk::Rules rules;
        rules.deepestFolder = 2;
        FolderWalk::walk(
            databaseFolder + u'/' + QLatin1String(storeFolderName), rules,
            [&removed](const FolderWalk::Entry &entry) {
                const QString name = FileSystem::decodedPath(entry.name);
                const bool importMark = entry.depth == 2 && entry.path.section(u'/', -2, -2) == importsFolderName;
                const QStringView marked = importMark ? QStringView(name)
                                           : name.startsWith(incomingPrefix)
                                               ? QStringView(name).sliced(incomingPrefix.size())
                                               : QStringView();
                if (entry.depth > 0 && entry.isRegularFile() && !marked.isEmpty()
                    && isLeftByGoneProcess(marked, entry.status.st_mtim.tv_sec)
                    && ::unlinkat(entry.folder, entry.name.constData(), 0) == 0)
                    ++removed;
                return FolderWalk::Step::enter;
            },
            [](const QString &, int) {});
    }
    // Work folders in the temporary folder, only this user's own.
    removed += WorkFolder::removeAbandoned();
    return removed;
}

// --- re-indexing -------------------------------------------------------------

bool isOutdated(const StudyRecord &record)
{
    return !record.series || record.classificationVersion != StudyRecord::currentClassificationVersion;
}

StudyImport scanRecord(const StudyRecord &record)
{
    StudyImport::Request request;
    request.files = QStringList(record.files.cbegin(), record.files.cend());
    request.expectedStudy = record.id;
    request.catalogOnly = true;
    return StudyImport::load(record.folder, request);
}

// --- retention sweep ---------------------------------------------------------

std::optional<int> retentionDays(const QString &cleanup)
{
    static const std::pair<const char *, int> periods[] = {
        {"30 Days", 30},
        {"90 Days", 90},
        {"1 Year", 365},
    };
    for (const auto &[text, days] : periods)
        if (cleanup == QLatin1String(text))
            return days;
    return std::nullopt;
}

QSet<QString> expiredStudies(const std::vector<StudyRecord> &records, const QSet<QString> &spared, double cutoff)
{
    // Group key → whether every record of the group may go.
    QHash<QString, bool> groups;
    for (const StudyRecord &record : records) {
        const QString group = record.mergedInto.value_or(record.id);
        const bool expired = record.importedAt && *record.importedAt < cutoff && !spared.contains(record.id);
        auto found = groups.find(group);
        if (found == groups.end())
            groups.insert(group, expired);
        else
            *found = *found && expired;
    }
    QSet<QString> removed;
    for (const StudyRecord &record : records)
        if (groups.value(record.mergedInto.value_or(record.id)))
            removed.insert(record.id);
    return removed;
}

int deleteStoredFiles(const QSet<QString> &paths, const QString &databaseFolder)
{
    if (databaseFolder.isEmpty() || paths.isEmpty())
        return 0;
    // The store as the catalogue spells it and as the file system resolves
    // it. A store that cannot be resolved, or that resolves to the root, would
    // make every path look like one of its own.
    const QString store = QDir::cleanPath(QFileInfo(databaseFolder).absoluteFilePath()) + u'/'
        + QLatin1String(storeFolderName);
    char *resolved = ::realpath(encodedPath(store).constData(), nullptr);
    if (!resolved)
        return 0;
    const QString resolvedStore = FileSystem::decodedPath(resolved);
    std::free(resolved);
    if (resolvedStore.isEmpty() || resolvedStore == QLatin1String("/"))
        return 0;

    int deleted = 0;
    QSet<QString> emptied;
    for (const QString &path : paths) {
        // Lexically inside the store, without "." or ".." steps.
        if (QDir::cleanPath(path) != path || !path.startsWith(store + u'/'))
            continue;
        const QString relative = path.mid(store.size() + 1);
        const qsizetype slash = relative.lastIndexOf(u'/');
        const QString relativeFolder = slash < 0 ? QString() : relative.left(slash);
        const QString name = relative.mid(slash + 1);
        const QString folder = relativeFolder.isEmpty() ? resolvedStore : resolvedStore + u'/' + relativeFolder;
        // The folder is opened through its resolved path with no link allowed
        // in its last step, and must resolve to itself: no folder inside the
        // store is reached through a symbolic link.
        const FileDescriptor directory(
            ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (directory.get() < 0)
            continue;
        char *actual = ::realpath(encodedPath(folder).constData(), nullptr);
        const bool direct = actual && FileSystem::decodedPath(actual) == folder;
        std::free(actual);
        if (!direct)
            continue;
        const QByteArray entry = encodedPath(name);
        struct stat status;
        if (::fstatat(directory.get(), entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(status.st_mode))
            continue;
        if (::unlinkat(directory.get(), entry.constData(), 0) == 0) {
            ++deleted;
            emptied.insert(relativeFolder);
        }
    }
    // The folders of a study that lost its last copy go too ("xx", then the
    // study's); rmdir leaves any that still hold something.
    for (const QString &relative : std::as_const(emptied)) {
        if (relative.isEmpty())
            continue;
        ::rmdir(encodedPath(resolvedStore + u'/' + relative).constData());
        const qsizetype up = relative.lastIndexOf(u'/');
        if (up > 0)
            ::rmdir(encodedPath(resolvedStore + u'/' + relative.left(up)).constData());
    }
    return deleted;
}

void removeLeftBehind(QSet<QString> candidates, const QSet<QString> &studies,
                      const std::vector<StudyRecord> &written, const QString &databaseFolder)
{
    if (databaseFolder.isEmpty())
        return;
    QSet<QString> kept;
    for (const StudyRecord &record : written) {
        candidates.subtract(record.files);
        kept.insert(record.id);
    }
    for (const QString &study : studies)
        if (!kept.contains(study) && !study.isEmpty())
            FileSystem::discardItem(databaseFolder + u'/' + QLatin1String(annotationsFolderName) + u'/'
                                    + sha256Hex(study));
    FileClaim::removeUnclaimed(candidates, [&databaseFolder](const QSet<QString> &unclaimed) {
        if (!anotherProcessImports(databaseFolder))
            deleteStoredFiles(unclaimed, databaseFolder);
    });
}

int removeUnreferencedCopies(const QString &databaseFolder, const std::vector<StudyRecord> &records)
{
    if (databaseFolder.isEmpty() || anotherProcessImports(databaseFolder))
        return 0;
    // A catalogue that could not be read was kept aside, and the one read
    // now began after it: the copies the one kept aside names stay for
    // whoever recovers it.
    if (!QDir(databaseFolder).entryList({QStringLiteral("* (unreadable *")}, QDir::Files).isEmpty())
        return 0;
    // Compared by their place in the store (study / "xx" / name): the
    // catalogue may spell the database folder otherwise (through a link, or
    // as it was before a move), and a copy it names must never look unnamed.
    const auto placeOf = [](const QString &path) { return path.section(u'/', -3); };
    QSet<QString> named;
    for (const StudyRecord &record : records)
        for (const QString &file : record.files)
            named.insert(placeOf(file));
    // Only what no import of this program made or found: such a file is
    // older than the program, and one another import takes now is held.
    const auto started = std::chrono::duration_cast<std::chrono::nanoseconds>(processStarted().time_since_epoch());
    QSet<QString> unnamed;
    FolderWalk::Rules rules;
    rules.hiddenEntries = false; // the marks of imports, the copies on their way in
    rules.deepestFolder = 2;
    FolderWalk::walk(
        storeOf(databaseFolder), rules,
        [&](const FolderWalk::Entry &entry) {
            if (entry.depth < 3 && entry.isFolder())
                return FolderWalk::Step::enter;
            const auto changed = std::chrono::seconds(entry.status.st_mtim.tv_sec)
                                 + std::chrono::nanoseconds(entry.status.st_mtim.tv_nsec);
            if (entry.depth == 3 && entry.isRegularFile() && changed < started && !named.contains(placeOf(entry.path)))
                unnamed.insert(entry.path);
            return FolderWalk::Step::skip;
        },
        [](const QString &, int) {});
    int removed = 0;
    FileClaim::removeUnclaimed(unnamed, [&](const QSet<QString> &unclaimed) {
        if (!anotherProcessImports(databaseFolder))
            removed = deleteStoredFiles(unclaimed, databaseFolder);
    });
    return removed;
}

} // namespace DatabaseFiles
