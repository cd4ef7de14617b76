/*
 * Writes and reads Word archives for tests through Python's zipfile, so the results do not depend
 * on the archive code under test. Small builders make the XML parts, writeArchive and readArchive
 * move whole entries through scratch files, and textAndBreaks extracts text from one part.
 * RecordingTools puts wrapper scripts in front of zip and unzip that log each run and its process
 * id, which processGone can then check.
 */
#include "support/WordFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <cerrno>
#include <csignal>

#include <sys/types.h>

namespace wordtest {
namespace {

// The fixed date makes entry timestamps the same on every run. Warnings are silenced because
// zipfile warns about a repeated name, yet still writes the entry.
const char *const writerScript = R"(
import json, sys, warnings, zipfile
warnings.simplefilter("ignore")
entries = json.load(open(sys.argv[1], encoding="utf-8"))
with zipfile.ZipFile(sys.argv[2], "w") as archive:
    for name, path in entries:
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 5, 9, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as data:
            archive.writestr(info, data.read())
)";

// Base64 carries arbitrary bytes through JSON. Reading by info object rather than by name gives
// each of two equally named entries its own data.
const char *const readerScript = R"(
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    entries = [[info.filename, base64.b64encode(archive.read(info)).decode()] for info in archive.infolist()]
json.dump(entries, open(sys.argv[2], "w", encoding="utf-8"))
)";

// root.iter walks in document order, so texts and breaks come out in the sequence in which they
// stand in the part.
const char *const textScript = R"(
import json, sys, warnings, zipfile
warnings.simplefilter("ignore")
import xml.etree.ElementTree as tree
word = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
with zipfile.ZipFile(sys.argv[1]) as archive:
    root = tree.fromstring(archive.read(sys.argv[2]))
found = []
for element in root.iter():
    if element.tag == word + "t":
        found.append(["t", element.text or ""])
    elif element.tag == word + "br":
        found.append(["br", ""])
json.dump(found, open(sys.argv[3], "w", encoding="utf-8"))
)";

// False covers a failed start, a crash, a non-zero exit and a run over 60 seconds. Python's error
// output goes to the test's own, where a traceback can be read.
bool runPython(const char *script, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The output path is appended as the last argument, which is where the reading scripts expect it.
// A failed run gives an empty array.
QJsonArray pythonJson(const char *script, QStringList arguments)
{
    QTemporaryDir scratch;
    const QString output = scratch.filePath(QStringLiteral("out.json"));
    arguments.append(output);
    if (!runPython(script, arguments))
        return {};
    return QJsonDocument::fromJson(fileBytes(output)).array();
}

} // namespace

QByteArray document(const QString &body)
{
    // The two-argument arg substitutes both places in one pass, so a "%1" inside the body stays as
    // it is.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                           "<w:document xmlns:w=\"%1\"><w:body>%2</w:body></w:document>")
                .arg(wordNamespace, body))
        .toUtf8();
}

QByteArray footer(const QString &paragraphs)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                           "<w:ftr xmlns:w=\"%1\">%2</w:ftr>")
                .arg(wordNamespace, paragraphs))
        .toUtf8();
}

// Runs go in unescaped, so a caller has to write an ampersand as an entity. The preserve attribute
// keeps leading and trailing spaces significant.
QString paragraph(const QStringList &runs)
{
    QString xml = QStringLiteral("<w:p>");
    for (const QString &run : runs)
        xml += QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(run);
    return xml + QStringLiteral("</w:p>");
}

std::vector<Entry> minimalEntries(const QString &body)
{
    return {
        {QStringLiteral("[Content_Types].xml"),
         QByteArrayLiteral("<?xml version=\"1.0\"?><Types "
                           "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>")},
        {QStringLiteral("word/document.xml"), document(body)},
    };
}

bool writeArchive(const QString &path, const std::vector<Entry> &entries)
{
    QTemporaryDir scratch;
    QJsonArray manifest;
    int index = 0;
    for (const auto &[name, bytes] : entries) {
        // Scratch files are numbered, since entry names may contain slashes or repeat; the
        // manifest pairs each name with its file and keeps the order.
        const QString file = scratch.filePath(QString::number(index++));
        if (!writeBytes(file, bytes))
            return false;
        manifest.append(QJsonArray{name, file});
    }
    const QString manifestFile = scratch.filePath(QStringLiteral("manifest.json"));
    return writeBytes(manifestFile, QJsonDocument(manifest).toJson())
           && runPython(writerScript, {manifestFile, path});
}

// An unreadable archive gives an empty list, just as an archive without entries does.
std::vector<Entry> readArchive(const QString &path)
{
    std::vector<Entry> entries;
    for (const QJsonValue &entry : pythonJson(readerScript, {path})) {
        const QJsonArray pair = entry.toArray();
        entries.emplace_back(pair[0].toString(), QByteArray::fromBase64(pair[1].toString().toLatin1()));
    }
    return entries;
}

std::vector<std::pair<QString, QString>> textAndBreaks(const QString &archive, const QString &part)
{
    std::vector<std::pair<QString, QString>> found;
    for (const QJsonValue &item : pythonJson(textScript, {archive, part})) {
        const QJsonArray pair = item.toArray();
        found.emplace_back(pair[0].toString(), pair[1].toString());
    }
    return found;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly on its own truncates in Qt, so no tail of a longer earlier file remains.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

RecordingTools::RecordingTools()
{
    for (const char *tool : {"unzip", "zip"}) {
        const QString path = folder_.filePath(QLatin1String(tool));
        // The final exec replaces the shell with the real tool under the same process id, so the
        // number that $$ wrote beforehand is the tool's own. The run log is appended to, while the
        // pid file keeps just the latest run.
        writeBytes(path, QStringLiteral("#!/bin/sh\n"
                                        "here=$(dirname \"$0\")\n"
                                        "echo \"%1 $*\" >> \"$here/runs\"\n"
                                        "echo $$ > \"$here/%1.pid\"\n"
                                        "exec /usr/bin/%1 \"$@\"\n")
                             .arg(QLatin1String(tool))
                             .toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

ArchiveTools RecordingTools::tools() const
{
    return {folder_.filePath(QStringLiteral("unzip")), folder_.filePath(QStringLiteral("zip"))};
}

QStringList RecordingTools::runs() const
{
    return QString::fromUtf8(fileBytes(folder_.filePath(QStringLiteral("runs")))).split(u'\n', Qt::SkipEmptyParts);
}

// A tool that has not run has no pid file, so this gives 0, which processGone answers with false.
qint64 RecordingTools::lastPid(const QString &tool) const
{
    return fileBytes(folder_.filePath(tool + QStringLiteral(".pid"))).trimmed().toLongLong();
}

// Signal 0 only tests for existence. Zero and negative ids are excluded because kill takes them as
// process groups, and an error other than ESRCH, such as a refused permission, does not count as
// gone. A process that has ended but was not yet waited for still exists here.
bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace wordtest
