/*
 * Runs ZIP extraction and raw deflate against real data and checks the files, return codes and
 * stop reasons that come out. writeZip turns a list of entries into an archive in a temporary
 * folder, the extraction functions unpack it into a destination beside it, and listing reads the
 * result back as sorted strings to compare. Budgets, the entry judge and the stop request go in
 * through ZipExtractionLimits, which also brings back the reason for a stop. Two tests switch the
 * thread's locale while writing and one redirects TMPDIR; both settings have to be put back, as
 * later tests may share the process.
 */
#include "dicom/codec/CodecLayer.h"

#include <gtest/gtest.h>

#include "CodecFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class EntryKind { file, directory, symlink };

struct ZipEntry {
    std::string path;
    std::string content;
    EntryKind kind = EntryKind::file;
    std::string linkTarget = {};
};

// A ZIP archive written by libarchive itself.
bool writeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(writer);
        return false;
    }
    // Failures are gathered rather than returned at once, so each entry and the writer itself are
    // freed whatever went wrong.
    bool ok = true;
    for (const auto &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        switch (e.kind) {
        case EntryKind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size must be set before the header goes out; libarchive takes no more data for
            // the entry than it states.
            archive_entry_set_size(entry, la_int64_t(e.content.size()));
            break;
        case EntryKind::directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case EntryKind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.linkTarget.c_str());
            break;
        }
        archive_entry_set_perm(entry, 0644);
        ok &= archive_write_header(writer, entry) == ARCHIVE_OK;
        if (e.kind == EntryKind::file && !e.content.empty())
            ok &= archive_write_data(writer, e.content.data(), e.content.size()) == la_ssize_t(e.content.size());
        archive_entry_free(entry);
    }
    ok &= archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    return ok;
}

QString readText(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
    // string.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

// Every regular file below root as "relative/path=content", sorted.
QStringList listing(const QString &root)
{
    QStringList found;
    const QDir base(root);
    std::function<void(const QString &)> walk = [&](const QString &folder) {
        const QDir dir(folder);
        for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                       | QDir::NoDotAndDotDot, QDir::Name)) {
            // Links are tested first because isDir follows them: a link to a folder would
            // otherwise be walked, out of the root. A link is listed as its path with @ behind it.
            if (info.isSymLink())
                found << base.relativeFilePath(info.filePath()) + QStringLiteral("@");
            else if (info.isDir())
                walk(info.filePath());
            else
                found << base.relativeFilePath(info.filePath()) + QLatin1Char('=') + readText(info.filePath());
        }
    };
    walk(root);
    found.sort();
    return found;
}

// Limits of the whole archive's bytes and of an entry's growth, nothing else.
ZipExtractionLimits within(std::uint64_t totalBytes, std::uint64_t expansion)
{
    // A limit left at zero does not apply: the tests below extract whole archives with either
    // field at 0.
    ZipExtractionLimits limits{};
    limits.totalBytes = totalBytes;
    limits.expansion = expansion;
    return limits;
}

// Gives each test its own temporary folder, with the archives beside the destination and not in
// it. An entry that climbs out with ../ would therefore land in work, where a test can look for
// it.
class ArchiveExtraction : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        destination = work.filePath(QStringLiteral("destination"));
        ASSERT_TRUE(QDir().mkpath(destination));
    }

    int extract(const std::vector<ZipEntry> &entries)
    {
        const QString archivePath = work.filePath(QStringLiteral("archive%1.zip").arg(archives++));
        EXPECT_TRUE(writeZip(archivePath, entries));
        return extractZipArchive(QFile::encodeName(archivePath).constData(),
                                 QFile::encodeName(destination).constData());
    }

    QTemporaryDir work;
    QString destination;
    int archives = 0;
};

} // namespace

TEST_F(ArchiveExtraction, ExtractsNestedFilesAndNormalisesPaths)
{
    // The third name is tidied to c/d/img.dcm: the leading dot and the empty part go, and the
    // backslash counts as a separator.
    EXPECT_EQ(extract({{"a/b/img.dcm", "nested"},
                       {"b/img.dcm", "other"},
                       {"./c//d\\img.dcm", "normalised"},
                       {"empty.dcm", ""}}),
              0);
    EXPECT_EQ(listing(destination),
              (QStringList{"a/b/img.dcm=nested", "b/img.dcm=other", "c/d/img.dcm=normalised", "empty.dcm="}));
    // The archive has no entry for a/b, so the folder's mode is the extraction's own choice; other
    // users must not be able to read it.
    EXPECT_EQ(QFileInfo(destination + "/a/b").permissions() & QFileDevice::ReadOther, 0);
}

TEST_F(ArchiveExtraction, SkipsRefusedPathsWithoutError)
{
    // A refused path costs only its own entry and the result stays 0. The name a/../x.dcm is
    // refused although it would end inside the destination, and the one that starts with a
    // backslash is absolute once that is read as a separator.
    EXPECT_EQ(extract({{"../x.dcm", "up"},
                       {"a/../x.dcm", "up inside"},
                       {"/etc/x", "absolute"},
                       {"\\x.dcm", "backslash"},
                       {"__MACOSX/a/._img.dcm", "resource fork"},
                       {"__macosx/img.dcm", "any case"},
                       {"a/.DS_Store", "finder"},
                       {"a/.ds_store", "finder any case"},
                       {"._img.dcm", "resource fork"},
                       {"kept.dcm", "kept"}}),
              0);
    EXPECT_EQ(listing(destination), QStringList{"kept.dcm=kept"});
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("x.dcm"))));
}

TEST_F(ArchiveExtraction, SkipsDirectoryAndLinkEntries)
{
    EXPECT_EQ(extract({{"folder/", "", EntryKind::directory},
                       {"link.dcm", "", EntryKind::symlink, "/etc/passwd"},
                       {"file.dcm", "data"}}),
              0);
    EXPECT_EQ(listing(destination), QStringList{"file.dcm=data"});
}

TEST_F(ArchiveExtraction, NeverOverwritesAndNumbersCollisions)
{
    // Collisions share one counter and go to the top of the destination: the second and third
    // a/img.dcm take 0 and 1, the second nested.ZIP takes 2 with its extension in lower case. The
    // second dir.zip/img has no extension of its own, as the dot belongs to the folder, and gets
    // .dcm.
    ASSERT_EQ(extract({{"a/img.dcm", "first"},
                       {"a/img.dcm", "second"},
                       {"a/img.dcm", "third"},
                       {"nested.ZIP", "zip one"},
                       {"nested.ZIP", "zip two"},
                       {"dir.zip/img", "zip folder"},
                       {"dir.zip/img", "dot in a folder"}}),
              0);
    EXPECT_EQ(listing(destination), (QStringList{"a/img.dcm=first", "dir.zip/img=zip folder",
                                                 "import-collision-0.dcm=second",
                                                 "import-collision-1.dcm=third",
                                                 "import-collision-2.zip=zip two",
                                                 "import-collision-3.dcm=dot in a folder",
                                                 "nested.ZIP=zip one"}));

    // A second extraction starts counting again and steps over taken names
    // (2 is only taken with the other extension).
    ASSERT_EQ(extract({{"a/img.dcm", "fourth"}}), 0);
    EXPECT_EQ(readText(destination + "/import-collision-2.dcm"), QStringLiteral("fourth"));
}

TEST_F(ArchiveExtraction, RefusesToFollowALinkOutOfTheDestination)
{
    const QString outside = work.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(destination + "/escape").constData()), 0);
    // The target does not exist, so this link dangles: a check that follows links would find the
    // name free, and a plain open for writing would create target.dcm outside.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/target.dcm").constData(),
                        QFile::encodeName(destination + "/file.dcm").constData()), 0);

    // The entry behind the folder link is passed over without using up a number, while the file
    // link counts as a taken name, so file.dcm becomes collision 0.
    EXPECT_EQ(extract({{"escape/img.dcm", "through a folder link"}, {"file.dcm", "onto a file link"}}), 0);
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    EXPECT_EQ(readText(destination + "/import-collision-0.dcm"), QStringLiteral("onto a file link"));
}

TEST_F(ArchiveExtraction, FailsWholeOnAnOverlongPath)
{
    const std::string longPath = std::string(1100, 'a');
    EXPECT_EQ(extract({{"before.dcm", "kept"}, {longPath, "long"}, {"after.dcm", "never"}}), -1);
    // Files written before the failure stay.
    EXPECT_EQ(listing(destination), QStringList{"before.dcm=kept"});

    // The limit holds for the whole target path, not only the entry's own name.
    const std::string nearLimit = std::string(200, 'b') + "/" + std::string(200, 'c') + "/"
        + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
    // Five parts of 200 and four slashes are 1004 characters, to which the destination's path is
    // added; each part alone is below the 255 bytes that common file systems allow for a name.
    EXPECT_EQ(extract({{nearLimit, "long target"}}), -1);
}

TEST_F(ArchiveExtraction, FailsOnMissingOrCorruptArchives)
{
    // Three causes give the same -1: no such archive, a file that is no ZIP, and a destination
    // folder that does not exist.
    EXPECT_EQ(extractZipArchive(QFile::encodeName(work.filePath("missing.zip")).constData(),
                                QFile::encodeName(destination).constData()),
              -1);
    const QString notZip = work.filePath(QStringLiteral("notzip.zip"));
    {
        QFile file(notZip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300, 'x'));
    }
    EXPECT_EQ(extractZipArchive(QFile::encodeName(notZip).constData(), QFile::encodeName(destination).constData()),
              -1);
    const QString archivePath = work.filePath(QStringLiteral("good.zip"));
    ASSERT_TRUE(writeZip(archivePath, {{"img.dcm", std::string(5000, 'z')}}));
    EXPECT_EQ(extractZipArchive(QFile::encodeName(archivePath).constData(),
                                QFile::encodeName(work.filePath("no-such-folder")).constData()),
              -1);
}

TEST_F(ArchiveExtraction, SurvivesTruncatedAndCorruptedArchives)
{
    const QString archivePath = work.filePath(QStringLiteral("source.zip"));
    ASSERT_TRUE(writeZip(archivePath, {{"a/one.dcm", std::string(3000, 'o')}, {"b/two.dcm", "two"}}));
    QFile source(archivePath);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    const QString damagedPath = work.filePath(QStringLiteral("damaged.zip"));
    // Each position is damaged in two ways: the archive is cut after kept bytes, or keeps its
    // length with the byte at kept changed. The first round extracts an empty file.
    for (qsizetype kept = 0; kept < whole.size(); kept += 37) {
        for (bool flip : {false, true}) {
            QByteArray damaged = flip ? whole : whole.left(kept);
            if (flip)
                damaged[kept] = char(damaged[kept] ^ 0x5A);
            QFile out(damagedPath);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(damaged);
            out.close();
            // A new folder each time, so that files of an earlier round cannot cause collisions in
            // this one.
            QTemporaryDir into;
            const int result = extractZipArchive(QFile::encodeName(damagedPath).constData(),
                                                 QFile::encodeName(into.path()).constData());
            // Both results are right, as some damage, such as a changed timestamp, leaves the
            // archive readable; what counts is that the call returns, and with one of its two
            // codes.
            EXPECT_TRUE(result == 0 || result == -1);
        }
    }
}

// Within limits: the whole archive may write so many bytes, an entry may grow
// so many times the archive bytes it came from, and a stop request ends the
// extraction between chunks. Each ends it with -1.
TEST_F(ArchiveExtraction, StopsAtItsLimits)
{
    const std::string zeros(std::size_t(4) << 20, '\0'); // deflates about a thousandfold
    std::string noise(std::size_t(2) << 20, '\0');
    // A fixed seed gives the same bytes on every run. The multiplication wraps at 32 bits, and the
    // top byte is the one to take, since the low bits of such a generator repeat after short
    // periods.
    std::uint32_t state = 1;
    for (char &c : noise) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    const QString archivePath = work.filePath(QStringLiteral("limits.zip"));
    ASSERT_TRUE(writeZip(archivePath, {{"noise.dcm", noise}, {"zeros.dcm", zeros}}));
    // The limits come in by value, so a call leaves the caller's copy as it was, and the
    // destination is emptied first so that what it holds afterwards comes from this call alone.
    const auto extractWithin = [&](ZipExtractionLimits limits) {
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        return extractZipArchiveWithin(QFile::encodeName(archivePath).constData(),
                                       QFile::encodeName(destination).constData(), &limits);
    };

    EXPECT_EQ(extractWithin({}), 0);
    // The two files come to 2 + 4 = 6 MiB, which fits into 7 but not into 5.
    EXPECT_EQ(extractWithin(within(std::uint64_t(7) << 20, 0)), 0);
    EXPECT_EQ(extractWithin(within(std::uint64_t(5) << 20, 0)), -1);
    // Of the 5 MiB the noise takes 2, which leaves at most 3 for the zeros; a removed file has
    // size 0 and meets this as well.
    EXPECT_LE(QFileInfo(destination + "/zeros.dcm").size(), qint64(3) << 20) << "stopped before writing past the limit";
    // The zeros grow about a thousandfold, between the two limits, while the noise hardly shrinks
    // when deflated and meets both.
    EXPECT_EQ(extractWithin(within(0, 2000)), 0);
    EXPECT_EQ(extractWithin(within(0, 500)), -1);
    ASSERT_EQ(listing(destination).size(), 1) << "the noise went through, the zeros were cut and removed";
    EXPECT_TRUE(listing(destination).front().startsWith(u"noise.dcm="));

    int asked = 0;
    ZipExtractionLimits stopping{};
    // A lambda without captures converts to a plain function pointer, so the counter travels
    // through context. It lets three requests pass and stops at the fourth.
    stopping.stopRequested = [](void *count) { return ++*static_cast<int *>(count) > 3 ? 1 : 0; };
    stopping.context = &asked;
    EXPECT_EQ(extractWithin(stopping), -1);
    // Exactly four: once told to stop, the extraction does not ask again.
    EXPECT_EQ(asked, 4);
}

// libarchive marks names as UTF-8 when it writes under a UTF-8 locale, also
// names holding Latin-1 bytes ("Sch\xF6n" from an older folder); Info-ZIP
// and others do the same. Such a name cannot be converted when read, which
// must not cost the archive: the entry is kept under a numbered name and the
// entries after it are extracted. An unmarked Latin-1 name keeps its bytes.
TEST_F(ArchiveExtraction, KeepsEntriesWhoseNamesAreNotInTheEncodingTheyClaim)
{
    struct Case {
        const char *writerLocale;
        const char *keptAs; // below the destination, as bytes
    };
    const Case cases[] = {
        {"C.UTF-8", "import-collision-0.dcm"}, // marked as UTF-8
        {"C", "Sch\xF6n.dcm"},                 // unmarked: the bytes as they are
    };
    for (const Case &c : cases) {
        // The writer follows the thread's locale, whatever the process's is.
        const locale_t writerLocale = newlocale(LC_CTYPE_MASK, c.writerLocale, static_cast<locale_t>(0));
        if (!writerLocale)
            GTEST_SKIP() << "no " << c.writerLocale << " locale";
        const locale_t previous = uselocale(writerLocale);
        const QString archivePath = work.filePath(QStringLiteral("names-%1.zip").arg(archives++));
        const bool written = writeZip(archivePath, {{"Sch\xF6n.dcm", "latin"}, {"after.dcm", "after"}});
        // The old locale goes back before the other is freed, since a locale in use must not be
        // freed, and before the assertion, which may leave the test.
        uselocale(previous);
        freelocale(writerLocale);
        ASSERT_TRUE(written);

        // Each case has its own destination, so the collision number starts at 0 for it; archives
        // has already moved on, and names-0.zip goes into the folder names-1.
        destination = work.filePath(QStringLiteral("names-%1").arg(archives));
        ASSERT_TRUE(QDir().mkpath(destination));
        EXPECT_EQ(extractZipArchive(QFile::encodeName(archivePath).constData(),
                                    QFile::encodeName(destination).constData()),
                  0)
            << c.writerLocale;
        // Put together as bytes and checked with stat, because a lone 0xF6 is not valid UTF-8 and
        // would not survive a round trip through a QString in that encoding.
        const QByteArray kept = QFile::encodeName(destination) + '/' + c.keptAs;
        struct stat status {};
        EXPECT_EQ(::stat(kept.constData(), &status), 0) << c.writerLocale;
        EXPECT_EQ(status.st_size, 5);
        EXPECT_EQ(readText(destination + "/after.dcm"), QStringLiteral("after")) << c.writerLocale;
    }
}

// The ZIP fuzz target's one input (fuzz/fuzz_zip.cpp, built into these tests).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

// The fuzz target removes its sandbox after every input, also when the
// archive's names are not UTF-8: tens of thousands of inputs a minute must
// not leave as many folders in the temporary folder.
TEST_F(ArchiveExtraction, TheFuzzTargetsSandboxGoesWhateverTheNamesInIt)
{
    const locale_t writerLocale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    ASSERT_TRUE(writerLocale);
    const locale_t previous = uselocale(writerLocale);
    const QString archivePath = work.filePath(QStringLiteral("latin.zip"));
    // The second name has invalid UTF-8 in the folder as well as in the file, so the removal has
    // to cope with both levels.
    const bool written =
        writeZip(archivePath, {{"Sch\xF6n.dcm", "latin"}, {"caf\xE9/\xFF\xFE.dcm", "deeper"}, {"plain.dcm", "p"}});
    uselocale(previous);
    freelocale(writerLocale);
    ASSERT_TRUE(written);
    QFile file(archivePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    const QString temporary = work.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    // Null means TMPDIR was not set, which is kept apart from set but empty when it is restored
    // below.
    const QByteArray saved = qgetenv("TMPDIR");
    // A temporary folder of the test's own, empty at the start, so whatever is left in it came
    // from these runs.
    qputenv("TMPDIR", QFile::encodeName(temporary));
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                         std::size_t(bytes.size())),
                  0);
    if (saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    EXPECT_TRUE(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u'|').toStdString();
}

TEST(DeflateRaw, RoundTripsThroughRawInflate)
{
    const std::vector<std::string> inputs{"", "a", std::string(100000, 'x'),
                                          "DICM body bytes \x01\x02\x03 with binary"};
    for (const auto &input : inputs) {
        // deflateRaw allocates the output and the caller releases it with free.
        unsigned char *output = nullptr;
        size_t outputLength = 0;
        ASSERT_EQ(deflateRaw(reinterpret_cast<const unsigned char *>(input.data()), input.size(), &output,
                             &outputLength),
                  0);
        ASSERT_NE(output, nullptr);
        EXPECT_GT(outputLength, 0u);

        z_stream stream{};
        // Negative window bits tell zlib to expect raw deflate data with no header or checksum; 15
        // is the largest window, 32 KiB.
        ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
        // Sixteen bytes to spare give the empty input a real output buffer and let a result that
        // is too long show in the comparison.
        std::string inflated(input.size() + 16, '\0');
        stream.next_in = output;
        stream.avail_in = uInt(outputLength);
        stream.next_out = reinterpret_cast<Bytef *>(inflated.data());
        stream.avail_out = uInt(inflated.size());
        EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << input.size() << " bytes";
        inflated.resize(stream.total_out);
        EXPECT_EQ(stream.avail_in, 0u); // nothing after the raw stream, no zlib trailer
        inflateEnd(&stream);
        std::free(output);
        EXPECT_EQ(inflated, input);
    }
}

namespace {

// What the judge of an extraction was shown, and which entries it took.
struct Judging {
    std::vector<std::pair<std::string, std::string>> shown; // path, head
    static int byPreamble(const char *path, const unsigned char *head, size_t length, void *context)
    {
        auto *judging = static_cast<Judging *>(context);
        const std::string bytes(reinterpret_cast<const char *>(head), length);
        judging->shown.emplace_back(path, bytes);
        // A DICOM file has a 128-byte preamble and then DICM, 132 bytes in all. The length is
        // tested first since compare throws when its start lies past the end, as it would with the
        // 4 bytes of short.txt.
        return length == 132 && bytes.compare(128, 4, "DICM") == 0 ? 1 : 0;
    }
};

} // namespace

// Each regular entry is judged by its first 132 bytes (all of a shorter one)
// before anything of it is written: one passed over leaves no file, not even
// an empty one, and the entries after it go on.
TEST_F(ArchiveExtraction, JudgesEachEntryByItsFirstBytesBeforeWritingIt)
{
    // These are 128 + 4 + 70000 bytes: comparing the whole file below shows that the 132 bytes
    // read for judging are written too.
    const std::string dicom = std::string(128, '\0') + "DICM" + std::string(70000, 'p');
    const std::string video = std::string(200000, 'v');
    const QString archivePath = work.filePath(QStringLiteral("judged.zip"));
    ASSERT_TRUE(writeZip(archivePath, {{"scan/a.dcm", dicom},
                                       {"movie.mp4", video},
                                       {"short.txt", "tiny"},
                                       {"folder/", "", EntryKind::directory},
                                       {"scan/b.dcm", dicom}}));
    Judging judging;
    ZipExtractionLimits limits{};
    limits.acceptEntry = Judging::byPreamble;
    limits.context = &judging;
    EXPECT_EQ(extractZipArchiveWithin(QFile::encodeName(archivePath).constData(),
                                      QFile::encodeName(destination).constData(), &limits),
              0);
    EXPECT_EQ(limits.stopped, zipStopNone);
    EXPECT_EQ(listing(destination), (QStringList{"scan/a.dcm=" + QString::fromStdString(dicom),
                                                 "scan/b.dcm=" + QString::fromStdString(dicom)}));
    // The folder is missing here because only regular entries are judged, and short.txt is shown
    // with all of its 4 bytes.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"scan/a.dcm", dicom.substr(0, 132)},
        {"movie.mp4", video.substr(0, 132)},
        {"short.txt", "tiny"},
        {"scan/b.dcm", dicom.substr(0, 132)},
    };
    EXPECT_EQ(judging.shown, expected);
}

// Why an extraction stopped, for the message the user reads; the entry being
// written when it stopped is gone, the whole ones before it stay. An entry
// whose stated size would pass the budget is not begun.
TEST_F(ArchiveExtraction, TellsWhyItStopped)
{
    const std::string zeros(std::size_t(4) << 20, '\0');
    const QString sized = work.filePath(QStringLiteral("sized.zip"));
    ASSERT_TRUE(writeZip(sized, {{"first.dcm", "whole"}, {"zeros.dcm", zeros}, {"last.dcm", "never"}}));
    const QString notZip = work.filePath(QStringLiteral("notzip.zip"));
    {
        QFile file(notZip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300, 'x'));
    }
    const QString deep = work.filePath(QStringLiteral("deep.zip"));
    ASSERT_TRUE(writeZip(deep, {{std::string(1100, 'a'), "long"}}));

    struct Case {
        const char *name;
        QString archive;
        ZipExtractionLimits limits;
        int stopped;
        QStringList left;
    };
    // The zeros state 4 MiB against a budget of 1, and grow about a thousandfold against a limit
    // of 100. Both runs stop at the second entry, so last.dcm is missing and first.dcm stays.
    std::vector<Case> cases{
        {"budget", sized, within(std::uint64_t(1) << 20, 0), zipStopSpace, {"first.dcm=whole"}},
        {"expansion", sized, within(0, 100), zipStopExpansion, {"first.dcm=whole"}},
        {"not an archive", notZip, {}, zipStopRead, {}},
        {"path", deep, {}, zipStopPath, {}},
    };
    // By reference, since the extraction writes stopped and detail into the case's own limits.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        EXPECT_EQ(extractZipArchiveWithin(QFile::encodeName(c.archive).constData(),
                                          QFile::encodeName(destination).constData(), &c.limits),
                  -1);
        EXPECT_EQ(c.limits.stopped, c.stopped);
        if (c.stopped == zipStopRead) {
            EXPECT_STRNE(c.limits.detail, "") << "the archive library's words";
        }
        EXPECT_EQ(listing(destination), c.left);
    }
}

