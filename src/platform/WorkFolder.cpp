/*
 * Makes, names and clears away private work folders in the temporary folder. path() builds the
 * name from the kind, the process mark and six random characters, and the destructor discards the
 * folder. removeAbandoned() reads such names back: isAbandoned() cuts off the kind's start and has
 * the rest judged by its process mark, so the two must change together. When a folder cannot be
 * made, failTemporary() throws.
 */
#include "platform/WorkFolder.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/ProcessMark.h"

#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString prefix = QStringLiteral("tarnwell-");

// The start of the names of each kind: "tarnwell-<kind>-".
const QString &start(WorkFolder::Kind kind)
{
    static const QString import = prefix + QStringLiteral("import-");
    static const QString report = prefix + QStringLiteral("report-");
    return kind == WorkFolder::Kind::import ? import : report;
}

// The error comes in as a value because the calls that build the message may themselves change
// errno.
[[noreturn]] void failTemporary(int error)
{
    throw ImportError(QStringLiteral("The temporary folder \u201C%1\u201D cannot be used (%2).")
                          .arg(FileSystem::displayText(FileSystem::temporaryFolder()), FileSystem::reason(error)));
}

// Whether a name in the temporary folder is that of a work folder whose
// process is gone.
bool isAbandoned(const QString &name, std::int64_t modifiedSeconds)
{
    // For "tarnwell-report-<mark>-a1B2c3" the text passed on is "<mark>-a1B2c3", random part
    // included. A name with the common prefix but neither kind is never taken.
    for (const WorkFolder::Kind kind : {WorkFolder::Kind::import, WorkFolder::Kind::report})
        if (name.startsWith(start(kind)))
            return isLeftByGoneProcess(QStringView(name).sliced(start(kind).size()), modifiedSeconds);
    return false;
}

} // namespace

WorkFolder::~WorkFolder()
{
    FileSystem::discardItem(path_);
}

const QString &WorkFolder::path()
{
    // path_ is set only once mkdtemp has succeeded, so after a throw the next call tries again.
    if (!path_.isEmpty())
        return path_;
    // mkdtemp writes its random characters over the six X in place, so they must end the pattern
    // and the bytes must be writable.
    QByteArray pattern = FileSystem::encodedPath(FileSystem::temporaryFolder() + u'/' + start(kind_) + processMark()
                                                 + QStringLiteral("-XXXXXX"));
    // mkdtemp makes the folder 0700 whatever the umask.
    if (!::mkdtemp(pattern.data()))
        failTemporary(errno);
    path_ = FileSystem::decodedPath(pattern);
    return path_;
}

QString WorkFolder::newSubfolder()
{
    const QString folder = path() + u'/' + uuidText(QUuid::createUuid());
    // mkdir fails on a name that exists instead of reusing it. The umask can only take bits away
    // from 0700.
    if (::mkdir(FileSystem::encodedPath(folder).constData(), 0700) != 0)
        failTemporary(errno);
    return folder;
}

int WorkFolder::removeAbandoned()
{
    // Gathered first and removed after the walk, so that the walk does not run over a folder that
    // is being emptied.
    QStringList abandoned;
    FolderWalk::Rules rules;
    rules.deepestFolder = 0;
    rules.namePrefix = FileSystem::encodedPath(prefix);
    FolderWalk::walk(
        FileSystem::temporaryFolder(), rules,
        [&abandoned](const FolderWalk::Entry &entry) {
            // Depth 0 is the temporary folder itself, the only one entered; the contents of the
            // work folders are not walked.
            if (entry.depth == 0)
                return FolderWalk::Step::enter;
            const QString name = FileSystem::decodedPath(entry.name);
            // A shared temporary folder also holds other users' work folders with the same prefix;
            // the owner test leaves those alone.
            if (entry.isFolder() && entry.status.st_uid == ::getuid() && isAbandoned(name, entry.status.st_mtim.tv_sec))
                abandoned.append(entry.path);
            return FolderWalk::Step::skip;
        },
        [](const QString &, int) {});
    for (const QString &folder : std::as_const(abandoned))
        FileSystem::discardItem(folder);
    return int(abandoned.size());
}
