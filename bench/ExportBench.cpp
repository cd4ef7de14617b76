// tarnwell-bench export DATABASE_FOLDER STUDY_ID DESTINATION [--anonymize TAG,...] [--zip]:
// exports one catalogued study as the launcher does (its worklist entry, so a
// merged study comes with its sources) into DESTINATION, anonymising the
// given tags (each eight hexadecimal digits, group then element, e.g.
// 00100010,00100020). Prints "<output path>\t<files> files in <S> s", the
// wall time of the whole export including the archive.

#include "BenchCommand.h"

#include "export/StudyExport.h"
#include "catalog/StudyRecord.h"
#include "catalog/Worklist.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

namespace {

// Gives nullopt at the first item that is not a tag, so the caller can tell a bad list from an
// empty one. Empty items are skipped: "00100010,,00100020" yields the two tags 0x00100010 and
// 0x00100020, and a tag listed twice is kept once.
std::optional<std::set<Tag>> parseTags(const QString &list)
{
    std::set<Tag> tags;
    for (const QString &item : list.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint tag = item.trimmed().toUInt(&ok, 16);
        // The length is checked as well as the number, because a short item such as "100010"
        // parses as hexadecimal but leaves unclear which digits are the group.
        if (!ok || item.trimmed().size() != 8)
            return std::nullopt;
        tags.insert(Tag(tag));
    }
    return tags;
}

// Counts through all subfolders, hidden files included; the folders themselves are not counted.
int filesInFolder(const QString &folder)
{
    int count = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++count;
    }
    return count;
}

// Reads the entry headers one after another and counts regular files only, so folder entries in
// the archive do not raise the figure above what filesInFolder would give. A file that cannot be
// opened counts as 0.
int filesInArchive(const QString &path)
{
    int count = 0;
    archive *reader = archive_read_new();
    archive_read_support_format_zip(reader);
    if (archive_read_open_filename(reader, QFile::encodeName(path).constData(), 1 << 16) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
            if (archive_entry_filetype(entry) == AE_IFREG)
                ++count;
    }
    // Freeing the reader also closes the file, and is needed whether or not the open succeeded.
    // The entry belongs to the reader and is not freed separately.
    archive_read_free(reader);
    return count;
}

// Returns 2 for arguments it cannot use, 1 when the catalogue, the study or the export fails, and
// 0 after printing the result. The three positional arguments must come before the options.
int runExport(const QStringList &arguments)
{
    if (arguments.size() < 3)
        return 2;
    const QString databaseFolder = arguments[0];
    const QString studyID = arguments[1];
    const QString destination = arguments[2];
    std::set<Tag> tags;
    bool zip = false;
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        if (arguments[i] == u"--zip") {
            zip = true;
        } else if (arguments[i] == u"--anonymize" && i + 1 < arguments.size()) {
            // Takes the next argument as the list and steps past it. An --anonymize with nothing
            // after it falls through to the last branch and ends with 2.
            const auto parsed = parseTags(arguments[++i]);
            if (!parsed) {
                std::fprintf(stderr, "tags are eight hexadecimal digits each, separated by commas\n");
                return 2;
            }
            // A second --anonymize replaces the tags of the first; the lists are not joined.
            tags = *parsed;
        } else {
            return 2;
        }
    }

    QFile catalogue(databaseFolder + QStringLiteral("/Studies.json"));
    if (!catalogue.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(catalogue.fileName()));
        return 1;
    }
    try {
        const std::vector<StudyRecord> worklist = buildWorklist(StudyRecord::decodeCatalogue(catalogue.readAll()));
        const auto entry = std::find_if(worklist.begin(), worklist.end(),
                                        [&](const StudyRecord &record) { return record.id == studyID; });
        if (entry == worklist.end()) {
            std::fprintf(stderr, "no study %s in the worklist\n", qPrintable(studyID));
            return 1;
        }
        // Started after the catalogue is read and the study found, and read before the files are
        // counted, so neither adds to the printed seconds.
        QElapsedTimer timer;
        timer.start();
        const QString result = DatabaseFiles::exportStudies({*entry}, destination, tags, std::nullopt, zip);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const int files = zip ? filesInArchive(result) : filesInFolder(result);
        printLine(result + u'\t' + QString::number(files) + QStringLiteral(" files in ") +
                  formatFixed(seconds, 3) + QStringLiteral(" s"));
    } catch (const ImportError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("export", "DATABASE_FOLDER STUDY_ID DESTINATION [--anonymize TAG,...] [--zip]", runExport);
