#pragma once

// A Word report template as an archive: which of its parts may hold
// placeholders, reading one part, and writing filled parts back into a copy.
// The archive is never unpacked or packed here: the system's unzip and zip
// do that, through runTool. Whatever file the user names, the tools are given
// "/dev/fd/<n>" of the file opened here, never its name: unzip takes
// wildcards in archive names ("Report[1].docx" would open "Report1.docx"),
// and a name could also begin like an option.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <stop_token>

// Where the archive tools are; tests put stand-ins in their place.
struct ArchiveTools {
    QString unzip = QStringLiteral("/usr/bin/unzip");
    QString zip = QStringLiteral("/usr/bin/zip");
};

namespace WordTemplate {

// The refusal of a file that is not a .docx.
inline constexpr char notDocx[] = "Choose a .docx Word template.";

// Whether the entry is a part that is filled: the main document, numbered
// headers and footers, footnotes and endnotes (case counts).
bool isFillablePart(QStringView entry);

// The archive's entry names as unzip lists them (UTF-8, malformed bytes as
// U+FFFD, empty lines dropped). Throws the runner's errors; a file that
// cannot be opened as a regular file gives "Could not read or update this
// Word template." like one that is no archive.
QStringList listEntries(const QString &archive, std::stop_token stop, const ArchiveTools &tools = {});

// The fillable parts of a template in listing order. Throws ImportError:
// "Choose a .docx Word template." for any extension but docx (any case),
// before any tool runs; "This file is missing the main Word document."
// without "[Content_Types].xml" or "word/document.xml"; "The template
// contains duplicate Word parts." when a fillable part is listed twice;
// and the runner's errors.
QStringList validateTemplate(const QString &path, std::stop_token stop, const ArchiveTools &tools = {});

// The uncompressed bytes of one entry, read from the template itself. A name
// the archive lacks gives "Could not read or update this Word template.".
QByteArray readPart(const QString &part, const QString &path, std::stop_token stop,
                    const ArchiveTools &tools = {});

// Replaces the named entries of the archive (a name relative to folder) with
// the files of the same relative names under folder; every other entry stays
// byte for byte. Throws the runner's errors.
void updateArchive(const QString &archive, const QStringList &parts, const QString &folder, std::stop_token stop,
                   const ArchiveTools &tools = {});

} // namespace WordTemplate
