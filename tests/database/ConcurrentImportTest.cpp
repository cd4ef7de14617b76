// Several processes and one database folder: two imports that run at once
// both end up in the catalogue, and an import ended by SIGTERM, SIGINT or
// SIGKILL leaves nothing behind that a later start does not remove. The
// imports run in child processes (tests/support/tools/database_importer).

#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "support/ChildrenTogether.h"
#include "support/DicomBuilder.h"
#include "support/TestApplication.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include <signal.h>

namespace {

using dicomtest::Bytes;
using dicomtest::DatasetBuilder;

Bytes instanceFile(const std::string &study, int index, std::size_t padding = 0)
{
    DatasetBuilder b;
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    b.text(0x00080018, "UI", study + ".9." + std::to_string(index + 1));
    b.text(0x00080060, "CS", "CT");
    b.text(0x00100010, "PN", "Doe^Jane");
    b.text(0x00100020, "LO", "P-" + study);
    b.text(0x0020000D, "UI", study);
    b.text(0x0020000E, "UI", study + ".1");
    b.text(0x00200013, "IS", std::to_string(index + 1));
    b.text(0x00200032, "DS", "0\\0\\" + std::to_string(index));
    b.text(0x00200037, "DS", "1\\0\\0\\0\\1\\0");
    b.us(0x00280002, {1});
    b.text(0x00280004, "CS", "MONOCHROME2");
    b.us(0x00280010, {2});
    b.us(0x00280011, {2});
    b.us(0x00280100, {16});
    b.us(0x00280101, {16});
    b.us(0x00280102, {15});
    b.us(0x00280103, {0});
    Bytes pixels = dicomtest::packSamples({1, 2, 3, std::uint32_t(index)}, 2);
    // Padding in a private element makes the file larger where a test wants
    // the import to take a while.
    if (padding > 0) {
        Bytes filler(padding);
        std::mt19937 random{std::uint32_t(index)};
        for (std::uint8_t &byte : filler)
            byte = std::uint8_t(random());
        b.raw(0x00291010, "OB", filler);
    }
    b.nativePixels(pixels);
    return dicomtest::buildFile(b, TransferSyntax::explicitLE);
}

bool writeFile(const QString &path, const Bytes &bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

bool writeZip(const QString &path, const std::vector<std::pair<std::string, Bytes>> &entries)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    bool ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const auto &[name, bytes] : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, la_int64_t(bytes.size()));
        ok = ok && archive_write_header(writer, entry) == ARCHIVE_OK
            && archive_write_data(writer, bytes.data(), bytes.size()) == la_ssize_t(bytes.size());
        archive_entry_free(entry);
    }
    ok = ok && archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    return ok;
}

QStringList entriesBelow(const QString &folder, const QString &namePrefix)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.section(u'/', -1).startsWith(namePrefix))
            found.append(path);
    }
    return found;
}

class ConcurrentImportTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dicomtest::ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(path("db")) && QDir().mkpath(path("tmp")));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // A child importing item; its temporary folder is tmp/ of the test.
    void start(QProcess &child, const QString &item, const QString &mode, bool wait)
    {
        QProcessEnvironment environment = childtest::childEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), path("tmp"));
        child.setProcessEnvironment(environment);
        QStringList arguments{path("db/Studies.json"), item, mode, path("defaults.ini")};
        if (wait)
            arguments.append(QStringLiteral("wait"));
        child.start(QStringLiteral(DATABASE_IMPORTER), arguments);
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForReadyRead(60000)) << child.readAllStandardError().toStdString();
        ASSERT_EQ(child.readLine().trimmed(), "ready") << child.readAllStandardError().toStdString();
    }

    std::vector<StudyRecord> catalogue()
    {
        QFile file(path("db/Studies.json"));
        return file.open(QIODevice::ReadOnly) ? StudyRecord::decodeCatalogue(file.readAll())
                                              : std::vector<StudyRecord>();
    }

    QTemporaryDir dir;
};

// Both processes read the empty catalogue before either writes: without the
// lock and the merge the second save would drop the first study, and its
// copies would lie uncatalogued in the store.
TEST_F(ConcurrentImportTest, TwoProcessesImportingAtOnceKeepBothStudies)
{
    const std::string studies[] = {"1.2.826.0.1.77.1", "1.2.826.0.1.77.2"};
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 30; ++k)
            ASSERT_TRUE(writeFile(path(QStringLiteral("in%1/IM%2").arg(s).arg(k)), instanceFile(studies[s], k)));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(path("db/Studies.json"));
        QDir(path("db/DICOM")).removeRecursively();
        QProcess children[2];
        for (int s = 0; s < 2; ++s)
            start(children[s], path(QStringLiteral("in%1").arg(s)), QStringLiteral("copy"), true);
        for (QProcess &child : children)
            child.write("go\n");
        for (QProcess &child : children) {
            ASSERT_TRUE(child.waitForFinished(60000));
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        }

        const std::vector<StudyRecord> records = catalogue();
        ASSERT_EQ(records.size(), 2u);
        QSet<QString> catalogued;
        for (const StudyRecord &record : records) {
            EXPECT_EQ(record.files.size(), 30);
            catalogued.unite(record.files);
        }
        // Every copy in the store belongs to a catalogued study.
        const QStringList stored = entriesBelow(path("db/DICOM"), QString());
        int files = 0;
        for (const QString &file : stored) {
            if (!QFileInfo(file).isFile())
                continue;
            ++files;
            EXPECT_TRUE(catalogued.contains(file)) << file.toStdString();
        }
        EXPECT_EQ(files, 60);
    }
}

// SIGTERM and SIGINT stop an import cleanly: the child ends by itself,
// having removed its work folder and unfinished copies. A SIGKILL leaves them,
// and the next database that opens the folder removes them.
TEST_F(ConcurrentImportTest, AnImportEndedBySignalsLeavesNothingBehind)
{
    std::vector<std::pair<std::string, Bytes>> entries;
    for (int k = 0; k < 60; ++k)
        entries.emplace_back("series/IM" + std::to_string(k), instanceFile("1.2.826.0.1.78.1", k, 64 * 1024));
    ASSERT_TRUE(writeZip(path("in/scans.zip"), entries));

    // Imports to their end tell how long an import takes; the first one
    // reads cold files, so the quicker of two counts.
    int importMilliseconds = std::numeric_limits<int>::max();
    for (int run = 0; run < 2; ++run) {
        QDir(path("db/DICOM")).removeRecursively();
        QProcess child;
        start(child, path("in"), QStringLiteral("link"), false);
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        importMilliseconds = std::min(importMilliseconds, std::max<int>(20, int(timer.elapsed())));
    }
    ASSERT_EQ(catalogue().size(), 1u);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "random seed " << seed << ", one import takes " << importMilliseconds << " ms");
    std::mt19937 random(seed);
    // The copies are synced and renamed at the end, which a stop does not
    // interrupt: the signals land in the first half, while files are read.
    std::uniform_int_distribution<int> delay(0, importMilliseconds / 2);
    const int signals[] = {SIGTERM, SIGINT, SIGTERM, SIGINT, SIGKILL};
    int stopped = 0;
    for (const int signal : signals) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        QDir(path("db/DICOM")).removeRecursively();
        QProcess child;
        start(child, path("in"), QStringLiteral("link"), false);
        // The first signal comes as soon as the import starts, so that at
        // least one lands inside it however the machine's load varies.
        if (&signal != &signals[0])
            QThread::msleep(std::uint64_t(delay(random)));
        ::kill(pid_t(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(60000));
        if (signal == SIGKILL)
            continue;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_TRUE(child.exitCode() == 0 || child.exitCode() == 3) << child.readAllStandardError().toStdString();
        stopped += child.exitCode() == 3;
        EXPECT_EQ(entriesBelow(path("tmp"), QStringLiteral("tarnwell-import-")), QStringList());
        EXPECT_EQ(entriesBelow(path("db"), QStringLiteral(".incoming-")), QStringList());
    }
    // Without a signal inside an import the test would prove nothing.
    EXPECT_GT(stopped, 0);

    // The next start removes what the killed imports left.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));
    {
        UserDefaults defaults(path("defaults.ini"));
        StudyDatabase database(path("db/Studies.json"), defaults);
        QThreadPool::globalInstance()->waitForDone();
    }
    if (savedTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemp);
    EXPECT_EQ(entriesBelow(path("tmp"), QStringLiteral("tarnwell-import-")), QStringList());
    EXPECT_EQ(entriesBelow(path("db"), QStringLiteral(".incoming-")), QStringList());
}

} // namespace
