/*
 * Brings a chosen document into a folder of its own under the database folder, and finds or
 * removes it there. attach checks the extension, and for Pages the contents, before it creates
 * anything; it then builds the record, derives the destination from it through fileURL, makes the
 * folder and copies. A copy that fails or is stopped takes the folder with it. Locations are
 * worked out from the record's id and filename at each call, so no paths are stored here.
 */
#include "reports/ReportFiles.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "database/DatabaseFolder.h"
#include "platform/FileSystem.h"
#include "platform/ItemCopy.h"

#include <QUuid>

#include <array>
#include <cerrno>

#include <sys/stat.h>

namespace ReportFiles {
namespace {

const char *const notAReport = "Choose a Word, PDF, or Pages report.";
const char *const pagesLink = "Choose the Pages document itself.";
const char *const notAPackage = "This package does not look like a Pages document.";
const char *const pagesUnavailable = "This Pages document is unavailable.";
const char *const notAPagesFile = "This file does not look like a Pages document.";

// Any one of these entries marks a Pages document (note the lower-case
// "index.xml" of older documents).
const std::array<QString, 3> pagesMarkers{QStringLiteral("Index.zip"), QStringLiteral("index.xml"),
                                          QStringLiteral("Index/Document.iwa")};

QString withoutTrailingSlashes(QString path)
{
    // The size check leaves the root "/" as it is.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool exists(const QString &path)
{
    // stat follows links, so a marker that links to an existing file counts and a dangling one
    // does not. Any other failure, such as a denied folder, also reads as absent.
    struct stat status {};
    return ::stat(FileSystem::encodedPath(path).constData(), &status) == 0;
}

} // namespace

const QStringList &attachmentExtensions()
{
    static const QStringList extensions{QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("pages")};
    return extensions;
}

const QStringList &templateExtensions()
{
    static const QStringList extensions{QStringLiteral("docx"), QStringLiteral("pages")};
    return extensions;
}

QString reportFolder(const StudyReport &report, const QString &base)
{
    return base + u'/' + QLatin1String(DatabaseFiles::reportsFolderName) + u'/' + uuidText(report.id);
}

std::optional<QString> fileURL(const StudyReport &report, const QString &base)
{
    const QString &name = report.filename;
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return std::nullopt;
    return reportFolder(report, base) + u'/' + name;
}

void makeReportFolder(const StudyReport &report, const QString &base)
{
    const QString folder = reportFolder(report, base);
    if (FileSystem::makeFoldersExactly(folder, 0700))
        return;
    // Saved first, because the calls that build the message may change errno.
    const int error = errno;
    throw ImportError(QStringLiteral("The folder \u201C%1\u201D could not be created (%2).")
                          .arg(FileSystem::displayName(folder), FileSystem::reason(error)));
}

StudyReport attach(const QString &source, const QString &base, std::stop_token stop, const ArchiveTools &tools)
{
    const QString extension = FileSystem::lowerExtension(source);
    if (!attachmentExtensions().contains(extension))
        throw ImportError(QString::fromUtf8(notAReport));
    const bool pages = extension == u"pages";
    if (pages)
        validatePagesDocument(source, stop, tools);

    // The fresh id gives each attachment its own folder, so two files with the same name never
    // collide.
    StudyReport report{QUuid::createUuid(), FileSystem::lastComponent(source)};
    const std::optional<QString> destination = fileURL(report, base);
    if (!destination)
        throw ImportError(QString::fromUtf8(notAReport));
    makeReportFolder(report, base);
    try {
        ItemCopy::Rules rules;
        // A linked Word or PDF file is taken as its target; a Pages package
        // was checked not to be a link, and links inside it stay links.
        rules.followRootLink = !pages;
        rules.stop = stop;
        ItemCopy::copyIntoPlace(withoutTrailingSlashes(source), *destination, rules);
    } catch (...) {
        // Reached for the exception of a stop as well as for a failed copy; the bare throw then
        // passes the original on unchanged.
        discard(report, base);
        throw;
    }
    return report;
}

void validatePagesDocument(const QString &path, std::stop_token stop, const ArchiveTools &tools)
{
    // With a trailing slash, lstat would follow a link to a folder and report the folder, and the
    // link check below would miss it.
    const QString item = withoutTrailingSlashes(path);
    struct stat status {};
    // lstat looks at the item itself, where stat would describe the target of a link.
    if (::lstat(FileSystem::encodedPath(item).constData(), &status) != 0) {
        const int error = errno;
        throw ImportError(QStringLiteral("\u201C%1\u201D could not be read (%2).")
                              .arg(FileSystem::displayName(item), FileSystem::reason(error)));
    }
    if (S_ISLNK(status.st_mode))
        throw ImportError(QString::fromUtf8(pagesLink));
    if (S_ISDIR(status.st_mode)) {
        // For a folder one marker is enough, and its contents are not read.
        for (const QString &marker : pagesMarkers)
            if (exists(item + u'/' + marker))
                return;
        throw ImportError(QString::fromUtf8(notAPackage));
    }
    // Tested before the listing, so that a pipe or device is never handed to the archive tool.
    if (!S_ISREG(status.st_mode))
        throw ImportError(QString::fromUtf8(pagesUnavailable));
    // Entry names must match in full and in case: "Index/Document.iwa" is accepted,
    // "index/document.iwa" is not.
    for (const QString &entry : WordTemplate::listEntries(item, stop, tools))
        if (std::find(pagesMarkers.begin(), pagesMarkers.end(), entry) != pagesMarkers.end())
            return;
    throw ImportError(QString::fromUtf8(notAPagesFile));
}

void discard(const StudyReport &report, const QString &base)
{
    FileSystem::discardItem(reportFolder(report, base));
}

bool pagesInstalled()
{
    return false;
}

} // namespace ReportFiles
