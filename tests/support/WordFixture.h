#pragma once

// Word templates for the report tests, written and read back with Python's
// zipfile and xml.etree: an outside reader of every archive the fill writes.
// Also stand-ins for unzip and zip that record each run and then run the
// real tool.

#include "reports/WordTemplate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <utility>
#include <vector>

namespace wordtest {

inline const QString wordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// One archive entry; names may repeat.
using Entry = std::pair<QString, QByteArray>;

// A main document whose body is the given WordprocessingML (prefix w).
QByteArray document(const QString &body);
// A header or footer part with the given paragraphs.
QByteArray footer(const QString &paragraphs);
// A paragraph with one run per text: <w:p><w:r><w:t>…</w:t></w:r>…</w:p>.
QString paragraph(const QStringList &runs);

// The entries of a minimal template: "[Content_Types].xml" and
// "word/document.xml" with the given body.
std::vector<Entry> minimalEntries(const QString &body);

// Writes the archive (stored entries in the given order); false on failure.
bool writeArchive(const QString &path, const std::vector<Entry> &entries);
// The entries as Python's zipfile reads them, in archive order; empty when
// the file is no archive.
std::vector<Entry> readArchive(const QString &path);
// The text of every w:t and a "\n" for every w:br of one part, run by run,
// as xml.etree parses it: [["t", text], ["br", ""], …].
std::vector<std::pair<QString, QString>> textAndBreaks(const QString &archive, const QString &part);

// Bytes of a file; empty when it cannot be read.
QByteArray fileBytes(const QString &path);
bool writeBytes(const QString &path, const QByteArray &bytes);

// Stand-ins for unzip and zip: each run appends "<tool> <arguments…>" to a
// log, keeps its process id in "<tool>.pid", then becomes the real tool.
class RecordingTools
{
public:
    RecordingTools();
    ArchiveTools tools() const;
    // One line per run, in order.
    QStringList runs() const;
    // The process id of the last run of the tool; 0 when it never ran.
    qint64 lastPid(const QString &tool) const;

private:
    QTemporaryDir folder_;
};

// Whether a process of that id is gone (reaped by its parent).
bool processGone(qint64 pid);

} // namespace wordtest
