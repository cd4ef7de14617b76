#include "database/DatabaseFiles.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "platform/FileClaim.h"
#include "base/Hashing.h"
#include "platform/FileSystem.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using dicomtest::Bytes;
using dicomtest::DatasetBuilder;

const std::string studyA = "1.2.826.0.1.31.1";
const std::string studyB = "1.2.826.0.1.31.2";
const QString copyMode = QString::fromLatin1(DatabaseFiles::copyIntoDatabase);

// One CT instance; an empty study or SOP UID is left out of the file.
Bytes instanceFile(const std::string &study, const std::string &sop, int z = 0)
{
    DatasetBuilder b;
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    if (!sop.empty())
        b.text(0x00080018, "UI", sop);
    b.text(0x00080060, "CS", "CT");
    b.text(0x00100010, "PN", "Doe^Jane");
    b.text(0x00100020, "LO", "P-1");
    if (!study.empty())
        b.text(0x0020000D, "UI", study);
    b.text(0x0020000E, "UI", (study.empty() ? std::string("1.2.826.0.1.31.9") : study) + ".1");
    b.text(0x00200013, "IS", std::to_string(z + 1));
    b.text(0x00200032, "DS", "0\\0\\" + std::to_string(z));
    b.text(0x00200037, "DS", "1\\0\\0\\0\\1\\0");
    b.us(0x00280002, {1});
    b.text(0x00280004, "CS", "MONOCHROME2");
    b.us(0x00280010, {2});
    b.us(0x00280011, {2});
    b.us(0x00280100, {16});
    b.us(0x00280101, {16});
    b.us(0x00280102, {15});
    b.us(0x00280103, {0});
    b.nativePixels(dicomtest::packSamples({1, 2, 3, 4}, 2));
    return dicomtest::buildFile(b, TransferSyntax::explicitLE);
}

Bytes zipArchive(const std::vector<std::pair<std::string, Bytes>> &entries)
{
    // Room for the entries even if they do not compress: libarchive leaks its
    // deflate stream when a write into a full memory buffer fails.
    size_t room = size_t(1) << 16;
    for (const auto &[name, bytes] : entries)
        room += bytes.size() + bytes.size() / 8 + name.size() + 1024;
    Bytes out(room);
    size_t used = 0;
    for (;;) {
        archive *writer = archive_write_new();
        archive_write_set_format_zip(writer);
        EXPECT_EQ(archive_write_open_memory(writer, out.data(), out.size(), &used), ARCHIVE_OK);
        bool fitted = true;
        for (const auto &[name, bytes] : entries) {
            archive_entry *entry = archive_entry_new();
            archive_entry_set_pathname(entry, name.c_str());
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, la_int64_t(bytes.size()));
            fitted = fitted && archive_write_header(writer, entry) == ARCHIVE_OK
                && archive_write_data(writer, bytes.data(), bytes.size()) == la_ssize_t(bytes.size());
            archive_entry_free(entry);
        }
        fitted = fitted && archive_write_close(writer) == ARCHIVE_OK;
        archive_write_free(writer);
        if (fitted) {
            out.resize(used);
            return out;
        }
        out.resize(out.size() * 4);
    }
}

// The files below folder, but for the empty marks that an import whose
// copies are not yet catalogued leaves in the store for other processes.
QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.contains(QStringLiteral("/DICOM/.imports/")))
            found.append(file);
    }
    found.sort();
    return found;
}

QSet<QString> instanceFiles(const StudyRecord &record)
{
    QSet<QString> files;
    if (record.series)
        for (const SeriesIndex &series : *record.series)
            for (const SeriesIndex::Instance &instance : series.images)
                files.insert(instance.file);
    return files;
}

class DatabaseFilesImportTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QByteArray savedTemp = qgetenv("TMPDIR");

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Work folders land here, so a test can see that none is left behind.
        QDir().mkpath(path("tmp"));
        qputenv("TMPDIR", QFile::encodeName(path("tmp")));
    }

    void TearDown() override
    {
        if (savedTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QString write(const QString &name, const Bytes &bytes) const
    {
        const QString target = path(name);
        EXPECT_TRUE(dicomtest::writeFileAt(target, bytes));
        return target;
    }

    StationConfiguration configuration(const QString &mode = QString::fromLatin1(DatabaseFiles::linkFilesInPlace),
                                       bool archives = true) const
    {
        StationConfiguration c = StationConfiguration::defaults();
        c.databasePath = path("db");
        c.importMode = mode;
        c.archives = archives;
        return c;
    }

    QString storedPath(const std::string &study, const Bytes &bytes) const
    {
        const QString digest = sha256Hex(QByteArrayView(reinterpret_cast<const char *>(bytes.data()),
                                                        qsizetype(bytes.size())));
        return path("db/DICOM/") + sha256Hex(QString::fromStdString(study)) + u'/' + digest.left(2) + u'/'
            + digest + QStringLiteral(".dcm");
    }

    QStringList leftInTemp() const { return QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
};

TEST_F(DatabaseFilesImportTest, WalkSkipsResourceForksHiddenFilesDicomdirAndLinks)
{
    const QString kept = write("in/scan/a.dcm", instanceFile(studyA, "1.2.826.0.1.31.1.1"));
    // Every skipped entry is a readable DICOM file of another study, so any
    // of them slipping through shows up as a second study.
    const std::vector<QString> skipped = {"in/__MACOSX/b.dcm", "in/scan/._img.dcm", "in/.DS_Store",
                                          "in/.x.dcm",         "in/.hidden/c.dcm",  "in/DICOMDIR",
                                          "other/d.dcm"};
    int n = 0;
    for (const QString &name : skipped)
        write(name, instanceFile(studyB, "1.2.826.0.1.31.2." + std::to_string(++n)));
    ASSERT_EQ(::symlink(QFile::encodeName(path("other")).constData(),
                        QFile::encodeName(path("in/linked")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(path("other/d.dcm")).constData(),
                        QFile::encodeName(path("in/e.dcm")).constData()), 0);

    const StudyImport result = DatabaseFiles::importFiles(path("in"), configuration());

    ASSERT_EQ(result.catalog.size(), 1u);
    const StudyRecord &record = result.catalog.begin()->second;
    EXPECT_EQ(record.id, QString::fromStdString(studyA));
    EXPECT_EQ(record.files, QSet<QString>{kept});
    EXPECT_EQ(record.folder, path("in"));
}

// A folder nested deeper than a walk goes is passed over with a notice that
// names it; the study beside it is imported.
TEST_F(DatabaseFilesImportTest, AFolderNestedTooDeeplyIsSkippedWithANoticeAndTheRestImported)
{
    const QString kept = write("in/scan/a.dcm", instanceFile(studyA, "1.2.826.0.1.31.1.1"));
    QString deep = QStringLiteral("in/deep");
    for (int level = 0; level < 300; ++level)
        deep += QStringLiteral("/d");
    write(deep + QStringLiteral("/b.dcm"), instanceFile(studyB, "1.2.826.0.1.31.2.1"));

    const StudyImport result = DatabaseFiles::importFiles(path("in"), configuration());

    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.begin()->second.files, QSet<QString>{kept});
    // The first folder below the limit of 256 levels under the chosen one.
    const QString skipped = deep.left(QStringLiteral("in/deep").size() + 2 * 256);
    EXPECT_EQ(result.issues,
              QStringList{skipped + QStringLiteral(" \u00B7 This folder is nested too deeply and was not imported.")});
}

TEST_F(DatabaseFilesImportTest, ChosenDicomdirStandsForItsFolder)
{
    const QString top = write("cd/a.dcm", instanceFile(studyA, "1.2.826.0.1.31.1.1", 0));
    const QString nested = write("cd/sub/deeper/b.dcm", instanceFile(studyA, "1.2.826.0.1.31.1.2", 1));
    const QString dicomdir = write("cd/DICOMDIR", instanceFile(studyB, "1.2.826.0.1.31.2.1"));

    const StudyImport result = DatabaseFiles::importFiles(dicomdir, configuration());

    ASSERT_EQ(result.catalog.size(), 1u);
    const StudyRecord &record = result.catalog.begin()->second;
    EXPECT_EQ(record.files, (QSet<QString>{top, nested}));
    EXPECT_EQ(record.folder, dicomdir); // linked files: the chosen item stays the folder
}

TEST_F(DatabaseFilesImportTest, ArchivesOffRefuseAChosenArchiveAndSkipArchivesInFolders)
{
    write("in/scans.zip", zipArchive({{"b.dcm", instanceFile(studyB, "1.2.826.0.1.31.2.1")}}));
    const QString plain = write("in/a.dcm", instanceFile(studyA, "1.2.826.0.1.31.1.1"));

    try {
        DatabaseFiles::importFiles(path("in/scans.zip"), configuration(QString(), false));
        FAIL() << "a chosen archive was imported with archives off";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, QStringLiteral("Enable automatic ZIP extraction to import this archive."));
    }

    const StudyImport result = DatabaseFiles::importFiles(path("in"), configuration(QString(), false));
    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.begin()->second.files, QSet<QString>{plain});
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(DatabaseFilesImportTest, LinkModeLinksFolderFilesAndCopiesArchivedOnes)
{
    const Bytes archived = instanceFile(studyB, "1.2.826.0.1.31.2.1");
    const QString linked = write("in/a.dcm", instanceFile(studyA, "1.2.826.0.1.31.1.1"));
    // Upper-case extension, and a hidden entry, which inside an archive is indexed.
    write("in/SCANS.ZIP", zipArchive({{"series/b.dcm", archived}, {".x.dcm", instanceFile(studyB, "1.2.826.0.1.31.2.2", 1)}}));

    const StudyImport result = DatabaseFiles::importFiles(path("in"), configuration());

    ASSERT_EQ(result.catalog.size(), 2u);
    const StudyRecord &a = result.catalog.at(QString::fromStdString(studyA));
    EXPECT_EQ(a.files, QSet<QString>{linked});
    EXPECT_EQ(a.folder, path("in"));

    const StudyRecord &b = result.catalog.at(QString::fromStdString(studyB));
    ASSERT_EQ(b.files.size(), 2);
    EXPECT_TRUE(b.files.contains(storedPath(studyB, archived)));
    for (const QString &file : b.files)
        EXPECT_TRUE(file.startsWith(path("db/DICOM/") + sha256Hex(QString::fromStdString(studyB)) + u'/')) << file.toStdString();
    EXPECT_EQ(instanceFiles(b), b.files);
    EXPECT_EQ(b.folder, path("db/DICOM/") + sha256Hex(QString::fromStdString(studyB)));

    QFile stored(storedPath(studyB, archived));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray(reinterpret_cast<const char *>(archived.data()), qsizetype(archived.size())));
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(DatabaseFilesImportTest, CopyModeStoresEachFileOnceAndASecondImportWritesNothing)
{
    const Bytes first = instanceFile(studyA, "1.2.826.0.1.31.1.1", 0);
    const Bytes second = instanceFile(studyA, "1.2.826.0.1.31.1.2", 1);
    write("in/a.dcm", first);
    write("in/b.dcm", second);

    const StudyImport once = DatabaseFiles::importFiles(path("in"), configuration(copyMode));
    // Each copy remembers the file it was made of.
    QSet<QString> sources;
    for (const SeriesIndex &series : *once.catalog.begin()->second.series)
        for (const SeriesIndex::Instance &instance : series.images)
            sources.insert(instance.source);
    EXPECT_EQ(sources, (QSet<QString>{path("in/a.dcm"), path("in/b.dcm")}));
    const QStringList afterFirst = filesBelow(path("db"));
    QStringList expected{storedPath(studyA, first), storedPath(studyA, second)};
    expected.sort();
    EXPECT_EQ(afterFirst, expected);
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(storedPath(studyA, first)).constData(), &before), 0);

    const StudyImport twice = DatabaseFiles::importFiles(path("in"), configuration(copyMode));

    EXPECT_EQ(filesBelow(path("db")), afterFirst);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(storedPath(studyA, first)).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // not replaced
    ASSERT_EQ(twice.catalog.size(), 1u);
    const StudyRecord &record = twice.catalog.begin()->second;
    EXPECT_EQ(record.files, once.catalog.begin()->second.files);
    EXPECT_EQ(instanceFiles(record), record.files);
    EXPECT_EQ(record.folder, path("db/DICOM/") + sha256Hex(QString::fromStdString(studyA)));
}

// The copies of an import go again when its result is let go before its
// records are catalogued (kept, they stay): a copy that another living
// import found as well stays until that one goes too. A stop while the
// studies are stored takes those already stored. Link mode copies nothing.
TEST_F(DatabaseFilesImportTest, TheCopiesOfAnImportThatIsGivenUpGoAgain)
{
    for (int i = 0; i < 2; ++i) {
        write(QStringLiteral("in/a%1.dcm").arg(i), instanceFile(studyA, "1.2.826.0.1.31.1." + std::to_string(i + 1), i));
        write(QStringLiteral("in/b%1.dcm").arg(i), instanceFile(studyB, "1.2.826.0.1.31.2." + std::to_string(i + 1), i));
    }
    {
        const StudyImport first = DatabaseFiles::importFiles(path("in"), configuration(copyMode));
        ASSERT_EQ(filesBelow(path("db")).size(), 4);
        {
            const StudyImport second = DatabaseFiles::importFiles(path("in"), configuration(copyMode));
            EXPECT_EQ(second.catalog.size(), 2u);
        }
        EXPECT_EQ(filesBelow(path("db")).size(), 4);
    }
    EXPECT_TRUE(filesBelow(path("db")).isEmpty());

    std::stop_source stop;
    EXPECT_THROW(DatabaseFiles::importFiles(path("in"), configuration(copyMode), stop.get_token(),
                                            [&stop](const DatabaseFiles::ImportProgress &progress) {
                                                if (progress.stage == DatabaseFiles::ImportProgress::Stage::storing
                                                    && progress.done == 1)
                                                    stop.request_stop();
                                            }),
                 Cancelled);
    EXPECT_TRUE(filesBelow(path("db")).isEmpty());

    {
        const StudyImport kept = DatabaseFiles::importFiles(path("in"), configuration(copyMode));
        ASSERT_TRUE(kept.storeClaim);
        kept.storeClaim->keep();
    }
    EXPECT_EQ(filesBelow(path("db")).size(), 4);

    const StudyImport linked = DatabaseFiles::importFiles(path("in"), configuration());
    EXPECT_FALSE(linked.storeClaim);
    EXPECT_EQ(QDir(path("in")).entryList(QDir::Files).size(), 4);
}

// A copy that cannot be stored names the file as the user knows it: an
// archive's entry by the archive and its path there, never the hashed place
// in the store or the work folder it was extracted into.
TEST_F(DatabaseFilesImportTest, AFileThatCannotBeStoredIsNamedAsTheUserKnowsIt)
{
    write("in/scans.zip", zipArchive({{"scan/a.dcm", instanceFile(studyA, "1.2.826.0.1.31.1.1")}}));
    write("in/b.dcm", instanceFile(studyA, "1.2.826.0.1.31.1.2", 1));
    // Where the store's folder should be, a file: no copy can be made.
    ASSERT_TRUE(QDir().mkpath(path("db")));
    write("db/DICOM", Bytes{'x'});

    const QString chosen[] = {path("in/scans.zip"), path("in/b.dcm")};
    const QString named[] = {QStringLiteral("scans.zip \u00B7 scan/a.dcm"), QStringLiteral("b.dcm")};
    for (int i = 0; i < 2; ++i) {
        try {
            DatabaseFiles::importFiles(chosen[i], configuration(copyMode));
            FAIL() << "stored";
        } catch (const ImportError &error) {
            EXPECT_EQ(error.message, QStringLiteral("Could not store a copy of %1: Not a directory").arg(named[i]));
        }
    }
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(DatabaseFilesImportTest, CopyModeFolderFollowsWhetherEveryFileHasItsOwnCopy)
{
    struct Case {
        const char *name;
        std::string study;
        bool identicalPair; // two byte-identical files
        bool folderIsStore;
    };
    const Case cases[] = {
        {"distinct files", studyA, false, true},
        {"byte-identical files collapse", studyA, true, false},
        {"no study UID keeps the chosen item", "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString item = path(QString::fromLatin1(c.name).replace(u' ', u'-'));
        const Bytes one = instanceFile(c.study, "1.2.826.0.1.31.5.1", 0);
        write(item.mid(dir.path().size() + 1) + "/a.dcm", one);
        write(item.mid(dir.path().size() + 1) + "/b.dcm", c.identicalPair ? one : instanceFile(c.study, "1.2.826.0.1.31.5.2", 1));

        const StudyImport result = DatabaseFiles::importFiles(item, configuration(copyMode));

        ASSERT_EQ(result.catalog.size(), 1u);
        const auto &[key, record] = *result.catalog.begin();
        const QString expectedKey = c.study.empty() ? item : QString::fromStdString(c.study);
        EXPECT_EQ(key, expectedKey);
        EXPECT_EQ(record.files.size(), c.identicalPair ? 1 : 2);
        EXPECT_EQ(record.folder, c.folderIsStore ? path("db/DICOM/") + sha256Hex(expectedKey) : item);
        for (const QString &file : record.files)
            EXPECT_TRUE(file.startsWith(path("db/DICOM/") + sha256Hex(expectedKey) + u'/'));
    }
}

TEST_F(DatabaseFilesImportTest, NestedArchivesAreExtractedDownToTheLimit)
{
    for (const int levels : {2, DatabaseFiles::archiveNestingLimit, DatabaseFiles::archiveNestingLimit + 1}) {
        SCOPED_TRACE(levels);
        const Bytes file = instanceFile(studyA, "1.2.826.0.1.31.1.7");
        Bytes archive = zipArchive({{"deep.dcm", file}});
        for (int level = levels - 1; level >= 1; --level)
            archive = zipArchive({{"level-" + std::to_string(level + 1) + ".zip", archive}});
        const QString chosen = write(QStringLiteral("nest-%1/level-1.zip").arg(levels), archive);

        if (levels <= DatabaseFiles::archiveNestingLimit) {
            const StudyImport result = DatabaseFiles::importFiles(chosen, configuration());
            ASSERT_EQ(result.catalog.size(), 1u);
            EXPECT_EQ(result.catalog.begin()->second.files, QSet<QString>{storedPath(studyA, file)});
        } else {
            try {
                DatabaseFiles::importFiles(chosen, configuration());
                FAIL() << "extracted beyond the nesting limit";
            } catch (const ImportError &error) {
                EXPECT_EQ(error.message,
                          QStringLiteral("Could not extract level-%1.zip: archives are nested too deeply").arg(levels));
            }
        }
        EXPECT_TRUE(leftInTemp().isEmpty());
    }
}

TEST_F(DatabaseFilesImportTest, AnArchiveOfTheSameContentIsExtractedOnce)
{
    // Without a SOP Instance UID the series index keys instances by path, so
    // a second extraction of the same bytes would add a second instance.
    const Bytes inner = zipArchive({{"x.dcm", instanceFile(studyA, "")}});
    write("in/outer.zip", zipArchive({{"one.zip", inner}, {"two.zip", inner}}));

    const StudyImport result = DatabaseFiles::importFiles(path("in/outer.zip"), configuration());

    ASSERT_EQ(result.catalog.size(), 1u);
    const StudyRecord &record = result.catalog.begin()->second;
    ASSERT_TRUE(record.series);
    ASSERT_EQ(record.series->size(), 1);
    EXPECT_EQ(record.series->first().images.size(), 1);
    EXPECT_EQ(record.files.size(), 1);
}

TEST_F(DatabaseFilesImportTest, FailuresThrowAndLeaveNoWorkFolder)
{
    write("in/broken.zip", Bytes{'P', 'K', 3, 4, 0xFF, 0xFF, 0x00});
    const std::vector<std::pair<QString, QString>> cases = {
        {path("in/broken.zip"), QStringLiteral("Could not extract broken.zip: ")},
        {path("missing"), QString()}, // the file system's own text
    };
    for (const auto &[item, message] : cases) {
        SCOPED_TRACE(item.toStdString());
        try {
            DatabaseFiles::importFiles(item, configuration());
            FAIL() << "no failure";
        } catch (const ImportError &error) {
            // The archive's own words follow its name.
            if (message.isEmpty())
                EXPECT_TRUE(error.message.contains(item)) << error.message.toStdString();
            else
                EXPECT_TRUE(error.message.startsWith(message) && error.message.size() > message.size() + 2)
                    << error.message.toStdString();
        }
        EXPECT_TRUE(leftInTemp().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(path("db")));
}

// --- hostile archives, names and files ------------------------------------------

namespace {

void put16(Bytes &out, unsigned value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(Bytes &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A ZIP archive of one entry compressed with bzip2 (method 12), which
// libarchive reads and whose ratio, unlike deflate's, is not bounded near
// a thousand.
Bytes bzip2Archive(const std::string &name, const Bytes &content)
{
    unsigned compressedLength = unsigned(content.size() / 50 + 1024);
    Bytes compressed(compressedLength);
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(compressed.data()), &compressedLength,
                                       const_cast<char *>(reinterpret_cast<const char *>(content.data())),
                                       unsigned(content.size()), 9, 0, 0),
              BZ_OK);
    compressed.resize(compressedLength);
    const std::uint32_t crc = std::uint32_t(crc32(0, content.data(), uInt(content.size())));

    const auto header = [&](Bytes &out, bool central) {
        put32(out, central ? 0x02014b50 : 0x04034b50);
        if (central)
            put16(out, 46); // made by
        put16(out, 46);      // needed: bzip2
        put16(out, 0);       // flags
        put16(out, 12);      // bzip2
        put16(out, 0);       // time
        put16(out, 0x21);    // date
        put32(out, crc);
        put32(out, std::uint32_t(compressed.size()));
        put32(out, std::uint32_t(content.size()));
        put16(out, unsigned(name.size()));
        put16(out, 0); // extra
        if (central) {
            put16(out, 0); // comment
            put16(out, 0); // disk
            put16(out, 0); // internal attributes
            put32(out, 0); // external attributes
            put32(out, 0); // offset of the local header
        }
        out.insert(out.end(), name.begin(), name.end());
    };
    Bytes archive;
    header(archive, false);
    archive.insert(archive.end(), compressed.begin(), compressed.end());
    const std::uint32_t directoryStart = std::uint32_t(archive.size());
    header(archive, true);
    const std::uint32_t directorySize = std::uint32_t(archive.size()) - directoryStart;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, 1);
    put16(archive, 1);
    put32(archive, directorySize);
    put32(archive, directoryStart);
    put16(archive, 0);
    return archive;
}

} // namespace

// A ZIP bomb: 4 KiB of noise and 8 MiB of zeros in 4 KiB of archive, an entry
// that grows about two thousandfold behind a DICOM header. The extraction stops early, the import
// fails with the archive's name and leaves no work folder. An ordinary entry
// compressed the same way imports.
TEST_F(DatabaseFilesImportTest, AnEntryThatGrowsAThousandfoldStopsTheImport)
{
    const Bytes file = instanceFile(studyA, "1.2.826.0.1.31.1.1");
    write("ordinary.zip", bzip2Archive("scan/a.dcm", file));
    const StudyImport ordinary = DatabaseFiles::importFiles(path("ordinary.zip"), configuration());
    ASSERT_EQ(ordinary.catalog.size(), 1u);
    EXPECT_EQ(ordinary.catalog.begin()->second.files, QSet<QString>{storedPath(studyA, file)});

    // A valid header whose pixel data are 8 MiB of zeros after 4 KiB of
    // noise: the reader passes it, so it is written, until it has grown too
    // far beyond what was read of the archive for it.
    Bytes pixels(std::size_t(8) << 20, 0);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < 4096; ++i)
        pixels[i] = std::uint8_t(random());
    DatasetBuilder b;
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    b.text(0x00080018, "UI", "1.2.826.0.1.31.3.1");
    b.text(0x0020000D, "UI", "1.2.826.0.1.31.3");
    b.us(0x00280010, {2048});
    b.us(0x00280011, {2048});
    b.us(0x00280100, {16});
    b.nativePixels(std::move(pixels));
    const Bytes bomb = dicomtest::buildFile(b, TransferSyntax::explicitLE);
    const Bytes archive = bzip2Archive("bomb.dcm", bomb);
    ASSERT_GT(bomb.size() / archive.size(), 1500u);
    write("in/bomb.zip", archive);
    write("in/a.dcm", file);

    try {
        DatabaseFiles::importFiles(path("in"), configuration());
        FAIL() << "the bomb was extracted";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message,
                  QStringLiteral("Could not extract bomb.zip: an entry expands more than 1000 times its packed size"));
    }
    EXPECT_TRUE(leftInTemp().isEmpty());
}

// --- entries judged before they are written -------------------------------------

namespace {

void put64(Bytes &out, std::uint64_t value)
{
    put32(out, std::uint32_t(value));
    put32(out, std::uint32_t(value >> 32));
}

// One entry of a ZIP archive written by hand: what its headers state and
// the packed bytes that follow its local header (or a hole of hole bytes,
// which reads as zeros and costs no disk).
struct HandEntry {
    std::string name;
    unsigned method = 0; // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t size = 0; // stated
    Bytes packed;
    std::uint64_t hole = 0;
    bool zip64 = false; // sizes in a ZIP64 extra field
};

// The headers of one entry, local or central, at the given offset.
Bytes handHeader(const HandEntry &entry, bool central, std::uint32_t offset)
{
    const std::uint64_t packed = entry.hole ? entry.hole : entry.packed.size();
    Bytes out;
    put32(out, central ? 0x02014b50 : 0x04034b50);
    if (central)
        put16(out, 45);
    put16(out, entry.zip64 ? 45 : 20);
    put16(out, 0);
    put16(out, entry.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, entry.crc);
    put32(out, entry.zip64 ? 0xFFFFFFFFu : std::uint32_t(packed));
    put32(out, entry.zip64 ? 0xFFFFFFFFu : std::uint32_t(entry.size));
    put16(out, unsigned(entry.name.size()));
    put16(out, entry.zip64 ? 20 : 0);
    if (central) {
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, offset);
    }
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    if (entry.zip64) {
        put16(out, 0x0001);
        put16(out, 16);
        put64(out, entry.size);
        put64(out, packed);
    }
    return out;
}

// Writes the archive at path; a hole is left by seeking over it.
void writeHandZip(const QString &path, const std::vector<HandEntry> &entries)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::uint64_t at = 0;
    const auto put = [&](const Bytes &bytes) {
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size()));
        at += bytes.size();
    };
    Bytes directory;
    for (const HandEntry &entry : entries) {
        const Bytes central = handHeader(entry, true, std::uint32_t(at));
        directory.insert(directory.end(), central.begin(), central.end());
        put(handHeader(entry, false, 0));
        put(entry.packed);
        at += entry.hole;
    }
    const std::uint64_t directoryStart = at;
    put(directory);
    Bytes end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, unsigned(entries.size()));
    put16(end, unsigned(entries.size()));
    put32(end, std::uint32_t(directory.size()));
    put32(end, std::uint32_t(directoryStart));
    put16(end, 0);
    put(end);
    ::close(fd);
}

constexpr std::size_t mebibyte = std::size_t(1) << 20;

// The CRC-32 of count MiB of zeros, without reading them.
std::uint32_t zerosCrc(std::uint64_t mebibytes)
{
    const Bytes zeros(mebibyte, 0);
    const uLong one = crc32(0, zeros.data(), uInt(zeros.size()));
    uLong crc = 0;
    for (std::uint64_t i = 0; i < mebibytes; ++i)
        crc = crc32_combine(crc, one, z_off_t(mebibyte));
    return std::uint32_t(crc);
}

// A raw deflate stream of count MiB of zeros at level 1 (about 229 to 1),
// made of one compressed MiB repeated: after a full flush each piece stands
// on its own, so two gigabytes need not be compressed here.
Bytes deflatedZeros(std::uint64_t mebibytes)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes zeros(mebibyte, 0);
    Bytes piece(mebibyte);
    stream.next_in = zeros.data();
    stream.avail_in = uInt(zeros.size());
    stream.next_out = piece.data();
    stream.avail_out = uInt(piece.size());
    EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    piece.resize(piece.size() - stream.avail_out);
    Bytes tail(64);
    stream.next_out = tail.data();
    stream.avail_out = uInt(tail.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    tail.resize(tail.size() - stream.avail_out);
    deflateEnd(&stream);
    Bytes out;
    out.reserve(piece.size() * mebibytes + tail.size());
    for (std::uint64_t i = 0; i < mebibytes; ++i)
        out.insert(out.end(), piece.begin(), piece.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes deflated(const Bytes &content)
{
    uLongf length = compressBound(uLong(content.size())) + 64;
    Bytes out(length);
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = const_cast<Bytef *>(content.data());
    stream.avail_in = uInt(content.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// While one lives, no file of this process may grow beyond limit bytes: a
// write past it fails (EFBIG) instead of raising SIGXFSZ. What an import
// does within it wrote no file that large.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit) : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit small = previous_;
        small.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    void (*handler_)(int);
    rlimit previous_{};
};

} // namespace

// Entries that cannot begin a DICOM file are passed over as notices, unwritten;
// the DICOM entries beside them, and an archive inside, are imported.
TEST_F(DatabaseFilesImportTest, EntriesThatAreNotDicomBecomeNotices)
{
    const Bytes first = instanceFile(studyA, "1.2.826.0.1.31.1.1", 0);
    const Bytes second = instanceFile(studyA, "1.2.826.0.1.31.1.2", 1);
    Bytes movie(3 * mebibyte);
    std::mt19937 random(3);
    for (std::uint8_t &byte : movie)
        byte = std::uint8_t(random());
    movie[0] = 0x00; // an MP4 box length, then "ftyp": not an early DICOM group
    movie[1] = 0x00;
    const std::string readme = "Scans of the study, see below.";
    write("in/scans.zip", zipArchive({{"scan/a.dcm", first},
                                      {"readme.txt", Bytes(readme.begin(), readme.end())},
                                      {"movie.mp4", movie},
                                      {"inner.zip", zipArchive({{"b.dcm", second}})}}));

    const StudyImport result = DatabaseFiles::importFiles(path("in/scans.zip"), configuration());

    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.begin()->second.files,
              (QSet<QString>{storedPath(studyA, first), storedPath(studyA, second)}));
    EXPECT_EQ(result.issues, (QStringList{QStringLiteral("scans.zip \u00B7 readme.txt \u00B7 Not a DICOM file"),
                                          QStringLiteral("scans.zip \u00B7 movie.mp4 \u00B7 Not a DICOM file")}));
    EXPECT_EQ(filesBelow(path("db")).size(), 2);
    EXPECT_TRUE(leftInTemp().isEmpty());
}

// A two-gigabyte entry that is not DICOM, stored or deflated at level 1 (far
// below the ratio that stops a bomb), is refused from its first bytes: the
// import ends with its notice, having written no file of even 10 MB.
TEST_F(DatabaseFilesImportTest, AHugeEntryThatIsNotDicomIsRefusedUnwritten)
{
    constexpr std::uint64_t mebibytes = 2000;
    const std::uint32_t crc = zerosCrc(mebibytes);
    writeHandZip(path("in/stored.zip"), {{"zeros.bin", 0, crc, mebibytes * mebibyte, {}, mebibytes * mebibyte}});
    writeHandZip(path("in/deflated.zip"), {{"zeros.bin", 8, crc, mebibytes * mebibyte, deflatedZeros(mebibytes)}});
    ASSERT_LT(QFileInfo(path("in/deflated.zip")).size(), qint64(10 * mebibyte));

    for (const char *name : {"stored.zip", "deflated.zip"}) {
        SCOPED_TRACE(name);
        StudyImport result;
        {
            const FileSizeLimit tenMegabytes(10 * mebibyte);
            result = DatabaseFiles::importFiles(path(QStringLiteral("in/") + QLatin1String(name)), configuration());
        }
        EXPECT_TRUE(result.catalog.empty());
        EXPECT_EQ(result.issues, QStringList{QLatin1String(name) + QStringLiteral(" \u00B7 zeros.bin \u00B7 Not a DICOM file")});
        EXPECT_TRUE(leftInTemp().isEmpty());
    }
}

// A deflated stream of the bytes of before, then count MiB of zeros: the
// pieces of deflatedZeros, which stand on their own after a full flush,
// follow the bytes flushed the same way.
Bytes deflatedZerosAfter(const Bytes &before, std::uint64_t mebibytes)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes head(before.size() + 1024);
    stream.next_in = const_cast<Bytef *>(before.data());
    stream.avail_in = uInt(before.size());
    stream.next_out = head.data();
    stream.avail_out = uInt(head.size());
    EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    head.resize(head.size() - stream.avail_out);
    deflateEnd(&stream);
    Bytes out = deflatedZeros(mebibytes);
    out.insert(out.begin(), head.begin(), head.end());
    return out;
}

// An entry whose head is a valid DICOM file followed by two gigabytes of
// zeros is extracted only as far as the reader needs to judge it: the zeros
// after the header are no element, and the entry is refused with the
// reader's words before even 10 MB of it are written. An entry that carries
// more than it states is cut at its stated size, where its file ends whole.
TEST_F(DatabaseFilesImportTest, AnEntryIsExtractedOnlyAsFarAsTheReaderNeedsAndItsStatedSize)
{
    constexpr std::uint64_t mebibytes = 2000;
    const Bytes header = instanceFile(studyA, "1.2.826.0.1.31.1.1", 0);
    const std::uint32_t headerCrc = std::uint32_t(crc32(0, header.data(), uInt(header.size())));
    const std::uint64_t zeros = mebibytes * mebibyte;
    const std::uint32_t paddedCrc = std::uint32_t(crc32_combine(headerCrc, zerosCrc(mebibytes), z_off_t(zeros)));
    const Bytes packed = deflatedZerosAfter(header, mebibytes);
    writeHandZip(path("in/padded.zip"), {{"scan.dcm", 8, paddedCrc, header.size() + zeros, packed}});
    ASSERT_LT(QFileInfo(path("in/padded.zip")).size(), qint64(10 * mebibyte));
    writeHandZip(path("in/liar.zip"), {{"scan.dcm", 8, headerCrc, header.size(), packed}});

    StudyImport padded;
    StudyImport liar;
    {
        const FileSizeLimit tenMegabytes(10 * mebibyte);
        padded = DatabaseFiles::importFiles(path("in/padded.zip"), configuration());
        liar = DatabaseFiles::importFiles(path("in/liar.zip"), configuration());
    }
    EXPECT_TRUE(padded.catalog.empty());
    EXPECT_EQ(padded.issues, QStringList{QStringLiteral("padded.zip \u00B7 scan.dcm \u00B7 Invalid element")});
    ASSERT_EQ(liar.catalog.size(), 1u);
    EXPECT_EQ(liar.catalog.begin()->second.files, QSet<QString>{storedPath(studyA, header)});
    EXPECT_TRUE(liar.issues.isEmpty()) << liar.issues.join(u'|').toStdString();
    EXPECT_TRUE(leftInTemp().isEmpty());
}

// An archive whose next entry would take the temporary folder below its
// reserve of free space stops there with "Not enough space to extract X";
// the studies extracted before it are imported. The entry here states a size
// no disk holds.
TEST_F(DatabaseFilesImportTest, AnArchiveThatWouldFillTheDiskStopsAndKeepsWhatItImported)
{
    const Bytes first = instanceFile(studyA, "1.2.826.0.1.31.1.1", 0);
    const Bytes second = instanceFile(studyA, "1.2.826.0.1.31.1.2", 1);
    HandEntry small{"a.dcm", 0, std::uint32_t(crc32(0, first.data(), uInt(first.size()))), first.size(), first};
    // Its data runs on well past what one read of the archive inflates.
    Bytes long_ = second;
    long_.resize(second.size() + 8 * mebibyte, 0);
    HandEntry huge{"huge.dcm", 8, 0, std::uint64_t(1) << 50, deflated(long_), 0, true};
    writeHandZip(path("in/big.zip"), {small, huge});

    const StudyImport result = DatabaseFiles::importFiles(path("in/big.zip"), configuration());

    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.begin()->second.files, QSet<QString>{storedPath(studyA, first)});
    EXPECT_EQ(result.issues, QStringList{QStringLiteral("Not enough space to extract big.zip")});
    EXPECT_TRUE(leftInTemp().isEmpty());
}

// A valid CT header followed by gigabytes of zeros catalogues (the catalogue
// reads no further than the pixel data) but cannot be loaded; a copy import
// refuses it with the reader's notice before copying any of it.
TEST_F(DatabaseFilesImportTest, ACopyImportStoresNothingOfAFileTheReaderCannotUse)
{
    const Bytes header = instanceFile(studyA, "1.2.826.0.1.31.1.1", 0);
    const Bytes kept = instanceFile(studyA, "1.2.826.0.1.31.1.2", 1);
    const QString padded = write("in/padded.dcm", header);
    write("in/kept.dcm", kept);
    ASSERT_EQ(::truncate(QFile::encodeName(padded).constData(), off_t(10) << 30), 0);

    StudyImport result;
    {
        const FileSizeLimit tenMegabytes(10 * mebibyte);
        result = DatabaseFiles::importFiles(path("in"), configuration(copyMode));
    }
    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.begin()->second.files, QSet<QString>{storedPath(studyA, kept)});
    EXPECT_EQ(result.issues, QStringList{QStringLiteral("padded.dcm \u00B7 Invalid element")});
    EXPECT_EQ(filesBelow(path("db")), QStringList{storedPath(studyA, kept)});
}

TEST(ExtractionBudget, KeepsAGibibyteOrATenthOfTheFileSystemFree)
{
    constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
    struct Case {
        std::uint64_t available, total, budget;
    };
    const Case cases[] = {
        {100 * GiB, 1000 * GiB, 99 * GiB},  // a large disk keeps a gibibyte
        {GiB / 2, 1000 * GiB, 0},           // less free than the reserve
        {GiB, 2 * GiB, GiB - 2 * GiB / 10}, // a small file system keeps a tenth
        {0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DatabaseFiles::extractionBudget(c.available, c.total), c.budget) << c.available << " of " << c.total;
}

// Names that are not UTF-8 (Latin-1 "Müller") in a folder and in an archive:
// every file is imported, its path opens it again, and the work folder with
// the extracted files is removed.
TEST_F(DatabaseFilesImportTest, NamesThatAreNotUtf8AreImportedFromFoldersAndArchives)
{
    const QByteArray in = QFile::encodeName(path("in"));
    ASSERT_TRUE(QDir().mkpath(path("in")));
    ASSERT_EQ(::mkdir((in + "/M\xFCller").constData(), 0700), 0);
    const Bytes linked = instanceFile(studyA, "1.2.826.0.1.31.1.1", 0);
    const Bytes archived = instanceFile(studyA, "1.2.826.0.1.31.1.2", 1);
    for (const auto &[name, bytes] : {std::pair{QByteArray("/M\xFCller/\xE9t\xE9.dcm"), linked},
                                      std::pair{QByteArray("/sch\xF6n.zip"), zipArchive({{"Sch\xF6n.dcm", archived}})}}) {
        const int fd = ::open((in + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    }

    const StudyImport result = DatabaseFiles::importFiles(path("in"), configuration());

    EXPECT_TRUE(result.issues.isEmpty()) << result.issues.join(u'\n').toStdString();
    ASSERT_EQ(result.catalog.size(), 1u);
    const StudyRecord &record = result.catalog.begin()->second;
    EXPECT_EQ(record.files.size(), 2);
    EXPECT_TRUE(record.files.contains(FileSystem::decodedPath(in + "/M\xFCller/\xE9t\xE9.dcm")));
    EXPECT_TRUE(record.files.contains(storedPath(studyA, archived)));
    EXPECT_TRUE(leftInTemp().isEmpty());
}

// The item the user chose may itself be a link to a folder or a file: it is
// followed, while links inside it still are not.
TEST_F(DatabaseFilesImportTest, AChosenLinkIsFollowedButNoLinkInsideIt)
{
    const QString inside = write("real/scan/a.dcm", instanceFile(studyA, "1.2.826.0.1.31.1.1"));
    const QString single = write("single/b.dcm", instanceFile(studyB, "1.2.826.0.1.31.2.1"));
    write("other/c.dcm", instanceFile(studyB, "1.2.826.0.1.31.2.2", 1));
    ASSERT_EQ(::symlink(QFile::encodeName(path("other")).constData(), QFile::encodeName(path("real/linked")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(path("real")).constData(), QFile::encodeName(path("chosen")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(single).constData(), QFile::encodeName(path("chosen.dcm")).constData()), 0);

    const StudyImport folder = DatabaseFiles::importFiles(path("chosen"), configuration());
    ASSERT_EQ(folder.catalog.size(), 1u);
    const StudyRecord &record = folder.catalog.begin()->second;
    EXPECT_EQ(record.id, QString::fromStdString(studyA));
    ASSERT_EQ(record.files.size(), 1);
    EXPECT_EQ(QFileInfo(*record.files.begin()).canonicalFilePath(), QFileInfo(inside).canonicalFilePath());

    const StudyImport file = DatabaseFiles::importFiles(path("chosen.dcm"), configuration());
    ASSERT_EQ(file.catalog.size(), 1u);
    EXPECT_EQ(file.catalog.begin()->second.files, QSet<QString>{single});
}

// Another program truncates and rewrites a file while it is copied into the
// store: the store never holds a torn copy under a name of its content, and
// each import either catalogues the whole file or names it in a notice.
TEST_F(DatabaseFilesImportTest, AFileRewrittenWhileItIsCopiedLeavesTheStoreConsistent)
{
    DatasetBuilder large;
    large.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.2")
        .text(0x00080018, "UI", "1.2.826.0.1.31.1.9")
        .text(0x00080060, "CS", "CT")
        .text(0x0020000D, "UI", studyA)
        .text(0x0020000E, "UI", studyA + ".1")
        .us(0x00280010, {1024})
        .us(0x00280011, {1024})
        .nativePixels(Bytes(std::size_t(2) << 20, 7));
    const Bytes content = dicomtest::buildFile(large, TransferSyntax::explicitLE);
    const QString file = write("in/IM_LARGE", content);

    std::atomic<bool> done = false;
    std::thread rewriter([&] {
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        while (!done) {
            EXPECT_EQ(::ftruncate(fd, 300), 0);
            EXPECT_EQ(::pwrite(fd, content.data(), content.size(), 0), ssize_t(content.size()));
        }
        ::close(fd);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    int imports = 0;
    while (elapsed.elapsed() < 1000 || imports < 5) {
        const StudyImport result = DatabaseFiles::importFiles(path("in"), configuration(copyMode));
        ++imports;
        for (const QString &issue : result.issues)
            EXPECT_TRUE(issue.startsWith(QStringLiteral("IM_LARGE \u00B7 "))) << issue.toStdString();
        for (const auto &[key, record] : result.catalog)
            EXPECT_EQ(record.files, QSet<QString>{storedPath(studyA, content)});
        EXPECT_TRUE(result.catalog.empty() != result.issues.isEmpty());
    }
    done = true;
    rewriter.join();
    // Whatever the store holds is complete.
    for (const QString &stored : filesBelow(path("db"))) {
        QFile copy(stored);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.size(), qint64(content.size())) << stored.toStdString();
    }
}

// --- retention -----------------------------------------------------------------

TEST(RetentionSweepTest, PeriodsAreLookedUpByExactText)
{
    const std::vector<std::pair<QString, std::optional<int>>> cases = {
        {"30 Days", 30}, {"90 Days", 90}, {"1 Year", 365}, {"Never", std::nullopt},
        {"", std::nullopt}, {"30 days", std::nullopt}, {" 1 Year", std::nullopt},
    };
    for (const auto &[text, days] : cases)
        EXPECT_EQ(DatabaseFiles::retentionDays(text), days) << text.toStdString();
}

StudyRecord aged(const QString &id, std::optional<double> daysAgo, std::optional<QString> mergedInto = {})
{
    StudyRecord record;
    record.id = id;
    record.mergedInto = std::move(mergedInto);
    if (daysAgo)
        record.importedAt = 1'000'000'000.0 - *daysAgo * 86400.0;
    return record;
}

TEST(RetentionSweepTest, GroupsExpireOnlyWhenEveryMemberIsOldAndNoneIsSpared)
{
    const double cutoff = 1'000'000'000.0 - 30 * 86400.0;
    const std::vector<StudyRecord> records = {
        aged("old", 31),
        aged("young", 29),
        aged("undated", std::nullopt),
        aged("open", 400),
        aged("target", 40),
        aged("member", 5, "target"),
        aged("oldTarget", 40),
        aged("oldMember", 35, "oldTarget"),
        aged("orphan1", 50, "gone"),
        aged("orphan2", 60, "gone"),
        aged("exactly", 30),
    };
    const QSet<QString> removed = DatabaseFiles::expiredStudies(records, {"open"}, cutoff);
    EXPECT_EQ(removed, (QSet<QString>{"old", "oldTarget", "oldMember", "orphan1", "orphan2"}));
}

class StoreDeletionTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }
    QString touch(const QString &name) const
    {
        const QString target = path(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return target;
    }
    static void link(const QString &target, const QString &at)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }
};

TEST_F(StoreDeletionTest, DeletesOnlyRegularFilesReachedInsideTheStore)
{
    const QString stored = touch("db/DICOM/aa/bb/file.dcm");
    const QString outside = touch("linked/scan.dcm");
    const QString victim = touch("elsewhere/victim.dcm");
    touch("elsewhere/deep/behind.dcm");
    link(victim, path("db/DICOM/aa/bb/link.dcm"));
    link(path("elsewhere/deep"), path("db/DICOM/aa/folderlink"));

    const int deleted = DatabaseFiles::deleteStoredFiles(
        {stored, outside, path("db/DICOM/aa/bb/link.dcm"), path("db/DICOM/aa/folderlink/behind.dcm"),
         path("db/DICOM/../elsewhere/victim.dcm"), path("db/DICOM/aa/bb/missing.dcm")},
        path("db"));

    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(QFileInfo::exists(stored));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_TRUE(QFileInfo(path("db/DICOM/aa/bb/link.dcm")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(path("elsewhere/deep/behind.dcm")));
}

TEST_F(StoreDeletionTest, AStoreThatResolvesToTheRootOrNothingDeletesNothing)
{
    const QString victim = touch("victim.dcm");
    // Spelled as a path below a store that is a link to "/", the victim would
    // look like a store file once the link is resolved.
    QDir().mkpath(path("root-db"));
    link(QStringLiteral("/"), path("root-db/DICOM"));
    EXPECT_EQ(DatabaseFiles::deleteStoredFiles({path("root-db/DICOM") + victim}, path("root-db")), 0);
    // No store folder at all, and no database folder.
    EXPECT_EQ(DatabaseFiles::deleteStoredFiles({path("empty-db/DICOM") + victim}, path("empty-db")), 0);
    EXPECT_EQ(DatabaseFiles::deleteStoredFiles({QStringLiteral("/DICOM") + victim}, QString()), 0);
    EXPECT_TRUE(QFileInfo::exists(victim));
}

} // namespace
