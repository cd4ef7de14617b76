#include "reports/ReportFill.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/ItemCopy.h"
#include "platform/WorkFolder.h"
#include "reports/ReportFiles.h"
#include "reports/ToolRunner.h"
#include "reports/WordPart.h"

#include <QUuid>

#include <cerrno>

#include <fcntl.h>

#include <sys/stat.h>

namespace ReportFill {
namespace {

const char *const pagesUnsupported =
    "Pages could not convert the template. Check that it opens in Pages and can export to Word.";
const char *const outputName = "output.docx";

// Every failure to write names the report the user asked for: the working
// folder and its "output.docx" are not the user's.
[[noreturn]] void failReport(const QString &destination, int error)
{
    throw ImportError(QStringLiteral("The file \u201C%1\u201D could not be saved (%2).")
                          .arg(FileSystem::displayName(destination), FileSystem::reason(error)));
}

// Writes a filled part under its entry name in the working folder, which
// no one else writes: a plain write, its every step checked.
void writePart(WorkFolder &folder, const QString &part, const QByteArray &bytes, const QString &destination)
{
    const QString path = folder.path() + u'/' + part;
    if (!FileSystem::makeFolders(FileSystem::folderOf(path)))
        failReport(destination, errno);
    FileDescriptor file(::open(FileSystem::encodedPath(path).constData(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0 || !FileSystem::writeAll(file.get(), bytes.constData(), std::size_t(bytes.size())))
        failReport(destination, errno);
    if (file.close() != 0)
        failReport(destination, errno);
}

} // namespace

int fillParts(const QString &templatePath, const QStringList &parts, const PlaceholderValues &values,
              const QString &destination, std::stop_token stop, const ArchiveTools &tools,
              const std::function<void(std::int64_t filled)> &filled)
{
    // The fill's private folder, removed however the fill ends; one that a
    // killed fill left is found by its name and removed at a later start.
    WorkFolder folder(WorkFolder::Kind::report);
    const QString output = folder.path() + u'/' + QLatin1String(outputName);
    ItemCopy::Rules copying;
    copying.followRootLink = true;
    copying.stop = stop;
    ItemCopy::copy(templatePath, output, copying);

    QStringList changed;
    for (const QString &part : parts) {
        // Always from the template: the copy is what zip rewrites.
        WordPart parsed = WordPart::parse(WordTemplate::readPart(part, templatePath, stop, tools));
        throwIfStopped(stop);
        if (!WordPlaceholders::fillPlaceholders(parsed, values, stop, filled))
            continue;
        const QByteArray bytes = parsed.serialised();
        // The values' markup (an escaped "&" is five bytes) adds to what the
        // filler counted; a part beyond the limit could not be read back.
        if (bytes.size() > toolOutputLimit)
            throw ImportError(QString::fromUtf8(partTooLarge));
        writePart(folder, part, bytes, destination);
        changed.append(part);
    }
    // The archive is named relative to the working folder: a temporary
    // folder's path could hold characters that zip reads as a pattern.
    if (!changed.isEmpty())
        WordTemplate::updateArchive(QLatin1String(outputName), changed, folder.path(), stop, tools);

    // Private before it is in place, so the report never shows wider permissions.
    if (::chmod(FileSystem::encodedPath(output).constData(), 0600) != 0)
        failReport(destination, errno);
    if (!FileSystem::makeFoldersExactly(FileSystem::folderOf(destination), 0700))
        failReport(destination, errno);
    ItemCopy::moveIntoPlace(output, destination, stop);
    return int(changed.size());
}

QString fill(const QString &templatePath, const StudyRecord &study, const QString &base,
             const QString &destination, const StationConfiguration &configuration, std::stop_token stop,
             const Services &services)
{
    const QStringList parts = WordTemplate::validateTemplate(templatePath, stop, services.tools);
    const PlaceholderValues values = ReportValues::reportValues(study, base, configuration, stop, services.loader);
    fillParts(templatePath, parts, values, destination, stop, services.tools, services.filled);
    return destination;
}

StudyReport fromTemplate(const QString &templatePath, const StudyRecord &study, const QString &base,
                         const StationConfiguration &configuration, std::stop_token stop, const Services &services)
{
    if (FileSystem::lowerExtension(templatePath) == u"pages")
        throw ImportError(QString::fromUtf8(pagesUnsupported));
    const StudyReport report{QUuid::createUuid(), FileSystem::lastComponent(templatePath)};
    const std::optional<QString> destination = ReportFiles::fileURL(report, base);
    if (!destination)
        throw ImportError(QString::fromUtf8(WordTemplate::notDocx));
    try {
        fill(templatePath, study, base, *destination, configuration, stop, services);
    } catch (...) {
        ReportFiles::discard(report, base);
        throw;
    }
    return report;
}

} // namespace ReportFill
