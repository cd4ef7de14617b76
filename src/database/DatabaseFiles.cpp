#include "database/DatabaseFiles.h"

#include "dicom/FileBytes.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "dicom/codec/CodecLayer.h"
#include "base/Hashing.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace DatabaseFiles {

using FileSystem::encodedPath;

namespace {

const QString archiveRefused = QStringLiteral("Enable automatic ZIP extraction to import this archive.");

[[noreturn]] void throwFileSystemError(const QString &path, int error)
{
    throw ImportError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), qt_error_string(error)));
}

[[noreturn]] void throwExtractionFailure(const QString &archive)
{
    throw ImportError(QStringLiteral("Could not extract ") + QFileInfo(archive).fileName());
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

// Names of a folder's entries, sorted so that the same folder always gives
// the same file order. Hidden entries are left out unless asked for.
std::vector<QString> listFolder(const QString &folder, bool withHidden)
{
    DIR *directory = ::opendir(encodedPath(folder).constData());
    if (!directory)
        throwFileSystemError(folder, errno);
    std::vector<QString> names;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(directory);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (name[0] == '.' && !withHidden)
            continue;
        names.push_back(QFile::decodeName(name));
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        throwFileSystemError(folder, error);
    std::sort(names.begin(), names.end());
    return names;
}

struct PendingArchive {
    QString path;
    int depth = 1; // 1 for an archive found outside any archive
};

// The working state of one import: what the walk found so far.
class ImportWalk
{
public:
    explicit ImportWalk(bool archives) : archives_(archives) {}

    // Adds the files and archives below location. Symbolic links are never
    // followed; outside archives hidden entries are not listed. Throws
    // ImportError with the first file-system failure.
    void scan(const QString &location, bool fromArchive, int archiveDepth)
    {
        const QString name = lastComponent(location);
        if (isSkippedName(name))
            return;
        struct stat status;
        if (::lstat(encodedPath(location).constData(), &status) != 0)
            throwFileSystemError(location, errno);
        if (S_ISLNK(status.st_mode))
            return;
        if (S_ISDIR(status.st_mode)) {
            for (const QString &entry : listFolder(location, fromArchive))
                scan(location + u'/' + entry, fromArchive, archiveDepth);
            return;
        }
        if (!S_ISREG(status.st_mode))
            return;
        if (isZipName(name)) {
            if (archives_)
                pending.push_back({location, archiveDepth});
            return;
        }
        if (isDicomdirName(name))
            return;
        files.append(location);
        if (fromArchive)
            archived.insert(location);
    }

    std::vector<PendingArchive> pending; // a stack: the last found is extracted first
    QStringList files;
    QSet<QString> archived;

private:
    bool archives_;
};

// The import's temporary work folder: made on first use with mode 0700 (it
// holds patient data) and removed with everything in it however the import ends.
class WorkFolder
{
public:
    QString newSubfolder()
    {
        if (!folder_) {
            folder_.emplace(QDir::tempPath() + QStringLiteral("/tarnwell-import-XXXXXX"));
            if (!folder_->isValid())
                throw ImportError(folder_->errorString());
        }
        const QString path = folder_->filePath(uuidText(QUuid::createUuid()));
        if (::mkdir(encodedPath(path).constData(), 0700) != 0)
            throwFileSystemError(path, errno);
        return path;
    }

private:
    std::optional<QTemporaryDir> folder_;
};

void extractArchives(ImportWalk &walk, WorkFolder &work)
{
    // An archive that contains itself, directly or through others, would
    // otherwise be extracted until the disk is full.
    QSet<QString> extracted;
    while (!walk.pending.empty()) {
        const PendingArchive archive = std::move(walk.pending.back());
        walk.pending.pop_back();
        if (archive.depth > archiveNestingLimit)
            throwExtractionFailure(archive.path);
        const SharedBytes bytes = readFileBytes(archive.path);
        const QString digest =
            sha256Hex(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
        if (extracted.contains(digest))
            continue;
        extracted.insert(digest);
        const QString folder = work.newSubfolder();
        if (extractZipArchive(encodedPath(archive.path).constData(), encodedPath(folder).constData()) != 0)
            throwExtractionFailure(archive.path);
        walk.scan(folder, true, archive.depth + 1);
    }
}

// The copies of one study on their way into the store. Each is written
// whole under a hidden temporary name beside its destination; one sync of
// the file system then makes them all durable before any is renamed into
// place, which costs far less than a sync per file and keeps the rule that a
// file under its final name is complete. Whatever is left pending when the
// batch is dropped (a failure) is removed.
class StoreBatch
{
public:
    StoreBatch() = default;
    StoreBatch(const StoreBatch &) = delete;
    StoreBatch &operator=(const StoreBatch &) = delete;
    ~StoreBatch()
    {
        for (const Pending &pending : pending_)
            ::unlink(pending.temporary.constData());
    }

    // Copies one file into the study's folder under its content hash unless
    // the store or this batch already holds it; returns the stored path.
    QString add(const QString &path, const QString &studyFolder)
    {
        const SharedBytes bytes = readFileBytes(path);
        const QString digest =
            sha256Hex(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
        const QString folder = studyFolder + u'/' + digest.left(2);
        const QString destination = folder + u'/' + digest + QStringLiteral(".dcm");
        if (destinations_.contains(destination))
            return destination;
        struct stat status;
        if (::lstat(encodedPath(destination).constData(), &status) == 0)
            return destination;
        if (errno != ENOENT)
            throwFileSystemError(destination, errno);
        if (!QDir().mkpath(folder))
            throw ImportError(QStringLiteral("Could not create the folder %1.").arg(QDir::toNativeSeparators(folder)));
        const QByteArray temporary =
            encodedPath(folder + QStringLiteral("/.incoming-") + uuidText(QUuid::createUuid()));
        FileDescriptor file(
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.get() < 0)
            throwFileSystemError(destination, errno);
        pending_.push_back({temporary, encodedPath(destination)});
        destinations_.insert(destination);
        const bool written = FileSystem::writeAll(file.get(), bytes.data(), bytes.size());
        const int error = errno != 0 ? errno : EIO;
        if (!written)
            throwFileSystemError(destination, error);
        if (file.close() != 0) // a delayed write error shows here
            throwFileSystemError(destination, errno);
        return destination;
    }

    // Syncs the pending copies, renames them into place without replacing a
    // file that got there meanwhile (it holds the same bytes), and syncs the
    // new names.
    void commit(const QString &studyFolder)
    {
        if (pending_.empty())
            return;
        sync(studyFolder);
        while (!pending_.empty()) {
            const Pending &next = pending_.back();
            if (!FileSystem::renameWithoutReplacing(next.temporary, next.target)) {
                if (errno != EEXIST)
                    throwFileSystemError(QFile::decodeName(next.target), errno);
                ::unlink(next.temporary.constData());
            }
            pending_.pop_back();
        }
        sync(studyFolder);
    }

private:
    struct Pending {
        QByteArray temporary;
        QByteArray target;
    };

    static void sync(const QString &folder)
    {
        const FileDescriptor directory(
            ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.get() < 0 || ::syncfs(directory.get()) != 0)
            throwFileSystemError(folder, errno);
    }

    std::vector<Pending> pending_;
    QSet<QString> destinations_;
};

// The database folder as a plain path, without a trailing slash.
QString databaseFolderOf(const StationConfiguration &configuration)
{
    const QString folder = configuration.databaseURL().toLocalFile();
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

void storeRecord(const QString &key, StudyRecord &record, const QString &item, const QString &databaseFolder,
                 bool copyAll, const QSet<QString> &archived)
{
    const QString studyFolder = studyStoreFolder(databaseFolder, key);
    QHash<QString, QString> stored;
    QSet<QString> files;
    StoreBatch batch;
    for (const QString &path : std::as_const(record.files)) {
        if (!copyAll && !archived.contains(path)) {
            files.insert(path);
            continue;
        }
        if (databaseFolder.isEmpty())
            throw ImportError(QStringLiteral("The database folder is not set."));
        const QString destination = batch.add(path, studyFolder);
        stored.insert(path, destination);
        files.insert(destination);
    }
    batch.commit(studyFolder);
    record.files = files;
    if (record.series) {
        for (SeriesIndex &series : *record.series) {
            for (SeriesIndex::Instance &instance : series.images) {
                const auto found = stored.constFind(instance.file);
                if (found != stored.constEnd())
                    instance.file = *found;
            }
        }
    }
    // Only a study with its own identifier whose every file lives in the
    // store has the store as its folder; byte-identical files collapse, so the
    // counts then differ and the folder stays the chosen item.
    if (key != item && stored.size() == files.size())
        record.folder = studyFolder;
}

} // namespace

QString studyStoreFolder(const QString &databaseFolder, const QString &studyKey)
{
    return databaseFolder + u'/' + QLatin1String(storeFolderName) + u'/' + sha256Hex(studyKey);
}

StudyImport importFiles(const QString &chosen, const StationConfiguration &configuration)
{
    const QString item = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    const QString name = lastComponent(item);
    const QString root = isDicomdirName(name) ? QFileInfo(item).path() : item;

    WorkFolder work;
    ImportWalk walk(configuration.archives);
    walk.scan(root, false, 1);
    if (isZipName(name) && !configuration.archives)
        throw ImportError(archiveRefused);
    extractArchives(walk, work);

    StudyImport::Request request;
    request.files = walk.files;
    request.catalogOnly = true;
    StudyImport result = StudyImport::load(item, request);

    const bool copyAll = configuration.importMode == QLatin1String(copyIntoDatabase);
    const QString databaseFolder = databaseFolderOf(configuration);
    for (auto &[key, record] : result.catalog)
        storeRecord(key, record, item, databaseFolder, copyAll, walk.archived);

    result.launcherGroupID.reset();
    result.volumes.clear();
    result.references.clear();
    result.studyTitles.clear();
    return result;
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
    const QString resolvedStore = QFile::decodeName(resolved);
    std::free(resolved);
    if (resolvedStore.isEmpty() || resolvedStore == QLatin1String("/"))
        return 0;

    int deleted = 0;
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
        const bool direct = actual && QFile::decodeName(actual) == folder;
        std::free(actual);
        if (!direct)
            continue;
        const QByteArray entry = encodedPath(name);
        struct stat status;
        if (::fstatat(directory.get(), entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(status.st_mode))
            continue;
        if (::unlinkat(directory.get(), entry.constData(), 0) == 0)
            ++deleted;
    }
    return deleted;
}

} // namespace DatabaseFiles
