/*
 * Reads and updates a Word template through the system's unzip and zip, one tool run per call.
 * Listing and reading each open the archive for themselves and hold that descriptor until the tool
 * has ended. Validation builds on the listing and yields the part names that reading and updating
 * take. No state is kept between calls, and failures arrive as exceptions.
 */
#include "reports/WordTemplate.h"

#include "base/ImportError.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "reports/ToolRunner.h"

#include <QRegularExpression>
#include <QSet>

namespace WordTemplate {
namespace {

const char *const missingDocument = "This file is missing the main Word document.";
const char *const duplicateParts = "The template contains duplicate Word parts.";
const char *const toolFailed = "Could not read or update this Word template.";

// The archive opened for the tools: they read "/dev/fd/<n>", the very file
// opened here, whatever its name says. Only a regular file is opened, and
// without blocking, so a FIFO named like a template never holds the caller.
class OpenedArchive
{
public:
    explicit OpenedArchive(const QString &path)
    {
        int error = 0;
        file_ = RegularFile::open(path, RegularFile::Links::follow, error);
        if (!file_.isOpen())
            throw ImportError(QString::fromUtf8(toolFailed));
    }
    int descriptor() const { return file_.descriptor(); }
    QString name() const { return QStringLiteral("/dev/fd/") + QString::number(file_.descriptor()); }

private:
    RegularFile file_;
};

} // namespace

bool isFillablePart(QStringView entry)
{
    // The digits are required: "word/header2.xml" matches, "word/header.xml" does not.
    static const QRegularExpression pattern(
        QStringLiteral("^word/(document|header[0-9]+|footer[0-9]+|footnotes|endnotes)\\.xml$"));
    return pattern.match(entry).hasMatch();
}

QStringList listEntries(const QString &archive, std::stop_token stop, const ArchiveTools &tools)
{
    const OpenedArchive opened(archive);
    // -Z1 prints bare entry names, one per line, which the split below relies on. The descriptor
    // goes along so that the child can open the /dev/fd path.
    const QByteArray listing =
        runTool(tools.unzip, {QStringLiteral("-Z1"), opened.name()}, QString(), stop, opened.descriptor());
    return QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts);
}

QStringList validateTemplate(const QString &path, std::stop_token stop, const ArchiveTools &tools)
{
    if (FileSystem::lowerExtension(path) != u"docx")
        throw ImportError(QString::fromUtf8(notDocx));
    const QStringList entries = listEntries(path, stop, tools);
    if (!entries.contains(QStringLiteral("[Content_Types].xml"))
        || !entries.contains(QStringLiteral("word/document.xml")))
        throw ImportError(QString::fromUtf8(missingDocument));
    QStringList parts;
    QSet<QString> seen;
    for (const QString &entry : entries) {
        if (!isFillablePart(entry))
            continue;
        // Parts are read by name alone, so two entries of one name could not be told apart.
        // Repeats among other entries pass.
        if (seen.contains(entry))
            throw ImportError(QString::fromUtf8(duplicateParts));
        seen.insert(entry);
        parts.append(entry);
    }
    return parts;
}

QByteArray readPart(const QString &part, const QString &path, std::stop_token stop, const ArchiveTools &tools)
{
    const OpenedArchive opened(path);
    // unzip takes the part as a pattern; names accepted by isFillablePart hold no wildcard
    // characters.
    return runTool(tools.unzip, {QStringLiteral("-p"), opened.name(), part}, QString(), stop, opened.descriptor());
}

void updateArchive(const QString &archive, const QStringList &parts, const QString &folder, std::stop_token stop,
                   const ArchiveTools &tools)
{
    // The tool runs in folder, so the archive and part names both resolve there.
    runTool(tools.zip, QStringList{QStringLiteral("-q"), archive} + parts, folder, stop);
}

} // namespace WordTemplate
