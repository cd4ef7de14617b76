#include "measure/StudyAnnotations.h"

#include "base/Hashing.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "measure/ImageMeasurement.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/ProcessMark.h"
#include "platform/RegularFile.h"
#include "volume/SUVNormalizations.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include <sys/stat.h>

namespace {

constexpr char messagePrefix[] = "Study annotations: ";
constexpr char tracerFileName[] = "Tracer.plist";
constexpr char workspaceFileName[] = "Workspace.plist";
constexpr char markExtension[] = "mark";
constexpr char boxesExtension[] = "boxes";
// Far beyond any mark, card table or tracer edit; a larger file is not one of
// ours and is not read into memory.
constexpr std::uint64_t largestRecordFile = 32 * 1024 * 1024;
// The lock file of one study's folder, held while a process changes its files.
constexpr char lockFileName[] = ".lock";
// How long a change waits for another program's change of the same study.
constexpr std::chrono::seconds lockWait{5};

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString cannotRead(const QString &path, const QString &detail)
{
    return QStringLiteral("The annotation file “%1” cannot be read. %2").arg(fileNameOf(path), detail);
}

// A file of the store is ours only as a regular file under its own name: a
// symbolic link, FIFO or device named like one is not read (a FIFO would
// block, a device never end).
PropertyList readRecord(const QString &path)
{
    int error = 0;
    const std::optional<SharedBytes> bytes =
        RegularFile::readWhole(path, RegularFile::Links::refuse, largestRecordFile, error);
    if (!bytes) {
        if (error == RegularFile::notRegular)
            throw ImportError(cannotRead(path, QStringLiteral("It is not a file.")));
        if (error == RegularFile::tooLarge)
            throw ImportError(cannotRead(path, QStringLiteral("It is too large.")));
        throw ImportError(cannotRead(path, QStringLiteral("It cannot be opened (%1).").arg(RegularFile::reason(error))));
    }
    auto value = PropertyList::fromBinary(
        QByteArrayView(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size())));
    if (!value)
        throw ImportError(cannotRead(path, QStringLiteral("It is not a binary property list.")));
    return std::move(*value);
}

// Reads a file and decodes its record; the decoder's sentence follows one
// that names the file.
template <typename Decode>
auto readDecoded(const QString &path, Decode decode)
{
    const PropertyList value = readRecord(path);
    try {
        return decode(value);
    } catch (const ImportError &error) {
        throw ImportError(cannotRead(path, error.message));
    }
}

// Makes a folder of the store with its missing parents.
void makeFolder(const QString &folder)
{
    if (!FileSystem::makeFolders(folder))
        throw ImportError(QStringLiteral("The annotation folder “%1” could not be created (%2).")
                              .arg(FileSystem::displayText(folder), FileSystem::reason(errno)));
}

// Changes of one study's files by several programs on one database take
// turns: a card file is read and written back while the lock is held, so
// neither loses the cards the other saved meanwhile. The lock file lies in
// the study's folder, which is made first.
class StudyLock
{
public:
    explicit StudyLock(const QString &studyFolder) : lock_(studyFolder + u'/' + QLatin1String(lockFileName))
    {
        makeFolder(studyFolder);
        if (lock_.lock(lockWait))
            return;
        const int error = errno;
        throw ImportError(error == EWOULDBLOCK
                              ? QStringLiteral("The annotations of this study are being changed by another program.")
                              : QStringLiteral("The annotations of this study could not be locked (%1).")
                                    .arg(FileSystem::reason(error)));
    }

private:
    FileLock lock_;
};

// The one writer of the store's files: folders first, then the bytes in one
// atomic replacement, so a failed write leaves the old file as it was. The
// caller holds the study's lock.
void writeRecord(const QString &path, const PropertyList &value)
{
    const QByteArray bytes = value.toBinary();
    makeFolder(FileSystem::folderOf(path));
    FileSystem::writeAtomically(path, bytes);
}

// The name of a temporary file that an atomic write of one of the store's
// files leaves when its process is killed: "<file>.XXXXXX".
bool isWriteLeftover(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^.+\\.(mark|boxes|plist)\\.[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

// Whether a leftover is older than this process: then no write of this
// process made it, and none of another that started after it.
bool isStale(const QString &path)
{
    struct stat status {};
    if (::lstat(FileSystem::encodedPath(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    return changed < processStarted();
}

// Removes the stale write leftovers directly in a folder: they may hold a
// mark's note that must not outlive the mark.
void sweepLeftovers(const QString &folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : names) {
        const QString path = joined(folder, name);
        if (isWriteLeftover(name) && isStale(path))
            ::unlink(FileSystem::encodedPath(path).constData());
    }
}

// Removes a file or symbolic link (never what a link points to). A folder in
// a file's place is left alone: the store never deletes folders, and whatever
// such a folder holds is not ours.
void removeItem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    if (info.isDir() && !info.isSymLink())
        throw ImportError(
            QStringLiteral("The annotation file “%1” is a folder and was left in place.").arg(fileNameOf(path)));
    if (!QFile::remove(path))
        throw ImportError(QStringLiteral("The annotation file “%1” could not be removed.").arg(fileNameOf(path)));
}

QString boxKey(Pane pane, bool mip)
{
    return (mip ? QStringLiteral("MIP/") : QStringLiteral("MPR/")) + rawValue(pane);
}

PropertyList boxesRecord(const StudyAnnotations::Boxes &boxes)
{
    PropertyList record;
    for (const auto &[key, box] : boxes)
        record.insert(key, box.toPropertyList());
    return record;
}

StudyAnnotations::Boxes boxesFrom(const PropertyList &value)
{
    const PropertyList::Dictionary *entries = value.asDictionary();
    if (!entries)
        throw ImportError(QStringLiteral("The record is not a dictionary."));
    StudyAnnotations::Boxes boxes;
    for (const PropertyList::Entry &entry : *entries)
        boxes[entry.key] = StudyAnnotations::Box::fromPropertyList(entry.value);
    return boxes;
}

} // namespace

// --- records ---------------------------------------------------------------------

PropertyList SavedTracer::toPropertyList() const
{
    return PropertyList::dictionary({
        {QStringLiteral("original"), original.toPropertyList()},
        {QStringLiteral("edited"), edited.toPropertyList()},
    });
}

SavedTracer SavedTracer::fromPropertyList(const PropertyList &value)
{
    const PropertyListRecord record(value);
    return {TracerAdministration::fromPropertyList(record.value(u"original")),
            TracerAdministration::fromPropertyList(record.value(u"edited"))};
}

PropertyList StudyAnnotations::Box::toPropertyList() const
{
    PropertyList record;
    if (center)
        record.insert(QStringLiteral("center"), PropertyList::reals({center->x(), center->y()}));
    record.insert(QStringLiteral("collapsed"), PropertyList::boolean(collapsed));
    return record;
}

StudyAnnotations::Box StudyAnnotations::Box::fromPropertyList(const PropertyList &value)
{
    const PropertyListRecord record(value);
    Box box;
    if (auto point = record.optionalReals(u"center", 2))
        box.center = QPointF((*point)[0], (*point)[1]);
    box.collapsed = record.boolean(u"collapsed");
    return box;
}

// --- locations -------------------------------------------------------------------

std::optional<QString> StudyAnnotations::databaseRoot() const
{
    if (!databaseFolder)
        return std::nullopt;
    // An empty answer would put the files below the working directory.
    const QString folder = databaseFolder();
    if (folder.isEmpty())
        return std::nullopt;
    return joined(folder, QLatin1String(annotationsFolderName));
}

std::optional<QString> StudyAnnotations::folder(const Volume &volume) const
{
    const auto root = databaseRoot();
    if (!root)
        return std::nullopt;
    // The fields tested are not the ones the folders are named by: a dynamic
    // detector view is filed by its frame of reference, even an empty one.
    if (volume.study.isEmpty() || volume.sourceStack.isEmpty())
        return std::nullopt;
    return joined(joined(*root, sha256Hex(volume.annotationStudy)), sha256Hex(volume.annotationKey()));
}

std::optional<QString> StudyAnnotations::markPath(const QUuid &mark, const Volume &volume,
                                                  const char *extension) const
{
    const auto stackFolder = folder(volume);
    if (!stackFolder)
        return std::nullopt;
    return joined(*stackFolder, uuidText(mark) + u'.' + QLatin1String(extension));
}

QString StudyAnnotations::workspaceURL(const QString &study) const
{
    const auto root = databaseRoot();
    if (!root || study.isEmpty())
        throw ImportError(QStringLiteral("Open a study before saving the workspace."));
    return joined(joined(*root, sha256Hex(study)), QLatin1String(workspaceFileName));
}

void StudyAnnotations::report(const QString &description) const
{
    if (reportError)
        reportError(QLatin1String(messagePrefix) + description);
}

void StudyAnnotations::reportOnce(const QString &path, const QString &description)
{
    // The version of the file is part of what was reported: a file written
    // again and still damaged is told again.
    struct stat status {};
    QString version = path;
    if (::lstat(FileSystem::encodedPath(path).constData(), &status) == 0)
        version += QStringLiteral("\n%1 %2 %3 %4.%5")
                       .arg(status.st_dev)
                       .arg(status.st_ino)
                       .arg(status.st_size)
                       .arg(status.st_mtim.tv_sec)
                       .arg(status.st_mtim.tv_nsec);
    if (reportedFiles_.insert(version + u'\n' + description).second)
        report(description);
}

QString StudyAnnotations::studyFolderOf(const QString &filePath)
{
    return FileSystem::folderOf(FileSystem::folderOf(filePath));
}

// --- marks -----------------------------------------------------------------------

void StudyAnnotations::writeMark(const ImageMeasurement &mark, const Volume &volume, bool commit)
{
    const auto path = markPath(mark.id, volume, markExtension);
    if (!path)
        throw ImportError(QStringLiteral("A measurement has no source series in the database."));
    if (!commit && committedDestinations_.contains(*path))
        return;
    // Out while the file is rewritten, so that a failed write is tried again.
    committedDestinations_.erase(*path);
    const StudyLock lock(studyFolderOf(*path));
    writeRecord(*path, SavedAnnotation(mark, volume).toPropertyList());
    committedDestinations_.insert(*path);
}

void StudyAnnotations::saveMark(const ImageMeasurement &mark, const Volume &volume)
{
    if (!folder(volume))
        return;
    try {
        writeMark(mark, volume, true);
    } catch (const ImportError &error) {
        report(error.message);
    }
}

void StudyAnnotations::loadMarks(const Volume &volume, const std::optional<std::set<QUuid>> &only,
                                 const std::set<QUuid> &excluding, const MarkHandler &each)
{
    const auto stackFolder = folder(volume);
    if (!stackFolder || !QFileInfo::exists(*stackFolder))
        return;
    const QFileInfo info(*stackFolder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        report(QStringLiteral("The annotation folder “%1” cannot be listed.").arg(*stackFolder));
        return;
    }
    // What a write killed half-way left is swept as the study is opened.
    sweepLeftovers(*stackFolder);
    sweepLeftovers(FileSystem::folderOf(*stackFolder));
    QStringList names = QDir(*stackFolder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // In file-name order, so that marks load the same way on every machine.
    std::sort(names.begin(), names.end());

    for (const QString &name : names) {
        const QFileInfo entry(name);
        if (entry.suffix() != QLatin1String(markExtension))
            continue;
        // Only files named by an identifier are filtered; any other ".mark"
        // file is always read.
        if (const auto id = parseUuid(entry.completeBaseName())) {
            if (excluding.contains(*id) || (only && !only->contains(*id)))
                continue;
        }
        const QString path = joined(*stackFolder, name);
        try {
            const SavedAnnotation record = readMark(path);
            if (each)
                each(record);
        } catch (const ImportError &error) {
            reportOnce(path, error.message);
            continue;
        } catch (const std::exception &error) {
            reportOnce(path, QString::fromUtf8(error.what()));
            continue;
        }
        committedDestinations_.insert(path);
    }
}

SavedAnnotation StudyAnnotations::readMark(const QString &path)
{
    return readDecoded(path, &SavedAnnotation::fromPropertyList);
}

// --- cards -----------------------------------------------------------------------

StudyAnnotations::Boxes StudyAnnotations::boxes(const QUuid &mark, const Volume &volume) const
{
    const auto path = markPath(mark, volume, boxesExtension);
    if (!path || !QFileInfo::exists(*path))
        return {};
    return readDecoded(*path, &boxesFrom);
}

StudyAnnotations::Boxes StudyAnnotations::shownBoxes(const QUuid &mark, const Volume &volume)
{
    try {
        return boxes(mark, volume);
    } catch (const ImportError &error) {
        if (const auto path = markPath(mark, volume, boxesExtension))
            reportOnce(*path, error.message);
        return {};
    }
}

void StudyAnnotations::saveBox(const Box &box, const QUuid &mark, Pane pane, bool mip, const Volume &volume)
{
    const auto path = markPath(mark, volume, boxesExtension);
    if (!path)
        return;
    try {
        // Read again under the lock: another program may have saved other
        // cards of the mark since. A file that cannot be read is not
        // replaced: its other cards would be lost.
        const StudyLock lock(studyFolderOf(*path));
        Boxes boxes = this->boxes(mark, volume);
        boxes[boxKey(pane, mip)] = box;
        writeRecord(*path, boxesRecord(boxes));
    } catch (const ImportError &error) {
        report(error.message);
    }
}

// --- removal ---------------------------------------------------------------------

void StudyAnnotations::removeMark(const QUuid &mark, const Volume &volume)
{
    const auto markFile = markPath(mark, volume, markExtension);
    const auto boxesFile = markPath(mark, volume, boxesExtension);
    if (!markFile || !boxesFile)
        return;
    try {
        removeItem(*markFile);
    } catch (const ImportError &error) {
        report(error.message);
        return;
    }
    try {
        removeItem(*boxesFile);
    } catch (const ImportError &error) {
        report(error.message);
    }
}

void StudyAnnotations::removeAll(const QString &study)
{
    const auto root = databaseRoot();
    if (!root || study.isEmpty())
        return;
    const QString studyFolder = joined(*root, sha256Hex(study));
    if (!QFileInfo::exists(studyFolder))
        return;

    // Collected first and removed afterwards, so the walk never sees a folder
    // change under it. Without FollowSymlinks the walk lists a link but does
    // not descend into it, so nothing outside the study folder is touched.
    // The leftovers of killed writes go too: a mark's may hold its note.
    QStringList doomed;
    QDirIterator walk(studyFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo entry = walk.fileInfo();
        const QString suffix = entry.suffix();
        if (isWriteLeftover(entry.fileName()) && isStale(walk.filePath())) {
            doomed.append(walk.filePath());
            continue;
        }
        if (suffix != QLatin1String(markExtension) && suffix != QLatin1String(boxesExtension))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            continue;
        doomed.append(walk.filePath());
    }
    std::sort(doomed.begin(), doomed.end());

    for (const QString &path : doomed) {
        try {
            removeItem(path);
        } catch (const ImportError &error) {
            report(error.message);
        }
    }
}

// --- tracer ----------------------------------------------------------------------

void StudyAnnotations::saveTracer(const TracerAdministration &original, const TracerAdministration &edited,
                                  const Volume &volume)
{
    const auto stackFolder = folder(volume);
    if (!stackFolder)
        return;
    const StudyLock lock(FileSystem::folderOf(*stackFolder));
    writeRecord(joined(*stackFolder, QLatin1String(tracerFileName)), SavedTracer{original, edited}.toPropertyList());
}

void StudyAnnotations::restoreTracer(const Volume &volume)
{
    const std::shared_ptr<TracerCalibration> calibration = volume.tracerCalibration;
    if (!calibration)
        return;
    const auto stackFolder = folder(volume);
    if (!stackFolder)
        return;
    const QString path = joined(*stackFolder, QLatin1String(tracerFileName));
    if (!QFileInfo::exists(path))
        return;
    try {
        const SavedTracer saved = readDecoded(path, &SavedTracer::fromPropertyList);
        // An edit of another administration (the series was re-read with other
        // facts) no longer applies.
        if (!(saved.original == calibration->original))
            return;
        const float multiplier = isKnownSUVNormalization(volume.unit) ? saved.edited.multiplier(saved.original) : 1;
        calibration->update(saved.edited, multiplier);
    } catch (const ImportError &error) {
        reportOnce(path, error.message);
    }
}
