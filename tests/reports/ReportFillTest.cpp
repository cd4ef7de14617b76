/*
 * Runs ReportFill on Word archives built entry by entry and checks the finished report, the tools
 * that ran and what is left on disk. The fixture holds the study, a database folder and the
 * services handed to the fill, so a test changes those before it calls make(). The filled archive
 * is then read back with the Word helpers, as bytes, entry names or text and breaks. Failing and
 * stopped fills are judged by the error first, then by an empty Reports folder and an empty
 * temporary folder. The fixture changes TMPDIR for the whole process, so these tests cannot share
 * a process with others running at the same time.
 */
#include "reports/ReportFill.h"

#include "support/WordFixture.h"
#include "base/Cancelled.h"
#include "reports/ReportFiles.h"
#include "support/ImportErrors.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <chrono>
#include <thread>

#include <sys/stat.h>

using namespace wordtest;
using dicomtest::errorOf;

// Named, not anonymous: the tests of a folder are compiled together in batches.
namespace report_fill_test {

const QString dtdRefused = QStringLiteral("Word template parts must use standard Office XML.");
const QString pagesRefused =
    QStringLiteral("Pages could not convert the template. Check that it opens in Pages and can export to Word.");

// The mask drops the file type and keeps the permission and special bits, so the result compares
// directly with values such as 0600. A path that cannot be examined gives mode_t(-1), which no
// masked mode equals, so a missing file fails the comparison.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

// Keeps the archive's order and any repeated name, so two lists compared after sorting also show
// an entry that was written twice.
QStringList namesOf(const std::vector<Entry> &entries)
{
    QStringList names;
    for (const auto &entry : entries)
        names.append(entry.first);
    return names;
}

// Fills below a database folder of its own, with the temporary folder
// pointed at an empty folder that the tests look into afterwards.
class ReportFillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid() && temporary.isValid() && templates.isValid() && scripts.isValid());
        // The old value has to be read before the next line replaces it, since TearDown puts it
        // back. The fixture's own folders were created earlier, as members, and so lie outside the
        // folder TMPDIR now names.
        previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        study.id = QStringLiteral("1.2.3");
        study.patient = QStringLiteral("Jane Doe");
        services.tools = recording.tools();
    }
    void TearDown() override { qputenv("TMPDIR", previousTemporary); }

    // Templates go into a folder apart from the temporary one, so they do not show up in
    // leftInTemporary().
    QString writeTemplate(const QString &name, const std::vector<Entry> &entries)
    {
        const QString path = templates.filePath(name);
        EXPECT_TRUE(writeArchive(path, entries));
        return path;
    }

    // The default token has no stop source behind it, so a fill without a second argument cannot
    // be cancelled. The fixture's services are passed as they stand at the time of the call.
    StudyReport make(const QString &templatePath, std::stop_token stop = {})
    {
        return ReportFill::fromTemplate(templatePath, study, base.path(), StationConfiguration::defaults(), stop,
                                        services);
    }

    // Hidden entries are included so that a working folder with a leading dot would also be
    // noticed.
    QStringList leftInTemporary() const
    {
        return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // An absent Reports folder also gives an empty list. Tests that must show that the folder was
    // not even created check for its existence instead.
    QStringList reportFolders() const
    {
        return QDir(base.filePath(QStringLiteral("Reports")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // A run is recorded as the tool's name followed by its arguments, such as "zip -q output.docx
    // word/footer1.xml". The space in the prefix ends the name, so a longer name that begins with
    // zip does not count.
    bool zipRan() const
    {
        const QStringList runs = recording.runs();
        return std::any_of(runs.begin(), runs.end(), [](const QString &run) { return run.startsWith(u"zip "); });
    }

    QTemporaryDir base;
    QTemporaryDir temporary;
    QTemporaryDir templates;
    QTemporaryDir scripts;
    QByteArray previousTemporary;
    RecordingTools recording;
    StudyRecord study;
    ReportFill::Services services;
};

TEST_F(ReportFillTest, WithoutPlaceholdersTheReportIsTheTemplateAndPrivateWhateverTheUmask)
{
    const QString path = writeTemplate(QStringLiteral("Plain Report.DOCX"),
                                       minimalEntries(paragraph({QStringLiteral("No fields here.")})));
    // The two masks fail in opposite ways if modes are left to the umask. With 0277 a file asked
    // for as 0600 comes out as 0400 and a folder asked for as 0700 as 0500; with 0 nothing is
    // taken away, so a generous default mode would stay open to others.
    for (const mode_t mask : {mode_t(0277), mode_t(0)}) {
        // The umask belongs to the process, so it is put back right after the fill, before
        // anything else creates files.
        const mode_t previous = ::umask(mask);
        const StudyReport report = make(path);
        ::umask(previous);
        EXPECT_EQ(report.filename, QStringLiteral("Plain Report.DOCX"));
        const QString file = *ReportFiles::fileURL(report, base.path());
        EXPECT_EQ(fileBytes(file), fileBytes(path));
        EXPECT_EQ(modeOf(file), mode_t(0600)) << mask;
        EXPECT_EQ(modeOf(QFileInfo(file).path()), mode_t(0700)) << mask;
        EXPECT_EQ(modeOf(base.filePath(QStringLiteral("Reports"))), mode_t(0700)) << mask;
        // Without this the second round would find the Reports folder of the first and say nothing
        // about how one is created under its own mask.
        QDir(base.filePath(QStringLiteral("Reports"))).removeRecursively();
    }
    EXPECT_FALSE(zipRan()) << recording.runs().join(u'|').toStdString();
    EXPECT_TRUE(leftInTemporary().isEmpty());
}

TEST_F(ReportFillTest, APlaceholderOnlyInAFooterRewritesOnlyThatEntry)
{
    std::vector<Entry> entries = minimalEntries(paragraph({QStringLiteral("Body")}));
    entries.emplace_back(QStringLiteral("word/styles.xml"), QByteArray("<w:styles/>"));
    // The placeholder is split over two runs, "{{Pat" and "ientName}}", so it is found only if the
    // texts of a paragraph are read together.
    entries.emplace_back(QStringLiteral("word/footer1.xml"),
                         footer(paragraph({QStringLiteral("{{Pat"), QStringLiteral("ientName}}")})));
    entries.emplace_back(QStringLiteral("docProps/app.xml"), QByteArray("<Properties/>"));
    const QString path = writeTemplate(QStringLiteral("Footer.docx"), entries);

    const StudyReport report = make(path);
    const QString file = *ReportFiles::fileURL(report, base.path());
    const std::vector<Entry> written = readArchive(file);
    QStringList before = namesOf(entries);
    QStringList after = namesOf(written);
    // Both lists are sorted because the position of an entry in the archive may change; a lost,
    // added or doubled name still shows.
    before.sort();
    after.sort();
    EXPECT_EQ(after, before);
    for (const auto &[name, bytes] : entries) {
        const QString &entryName = name; // clang 14's lambdas cannot capture a structured binding
        const auto same = std::find_if(written.begin(), written.end(),
                                       [&](const Entry &e) { return e.first == entryName; });
        ASSERT_NE(same, written.end()) << name.toStdString();
        if (name != u"word/footer1.xml") {
            EXPECT_EQ(same->second, bytes) << name.toStdString();
        }
    }
    // The whole value goes into the run where the placeholder began. The second run stays in place
    // with an empty text.
    EXPECT_EQ(textAndBreaks(file, QStringLiteral("word/footer1.xml")),
              (std::vector<std::pair<QString, QString>>{{QStringLiteral("t"), QStringLiteral("Jane Doe")},
                                                        {QStringLiteral("t"), QString()}}));
    // Naming a single entry makes zip replace that one in the working copy, which is how the other
    // entries keep their bytes.
    EXPECT_TRUE(recording.runs().contains(QStringLiteral("zip -q output.docx word/footer1.xml")))
        << recording.runs().join(u'|').toStdString();
    EXPECT_TRUE(leftInTemporary().isEmpty());
}

TEST_F(ReportFillTest, AFilledPartKeepsItsSpacesDeclarationsAndBreaksForAnOutsideReader)
{
    // The w14 prefix is declared but used only inside the value of mc:Ignorable. A writer that
    // drops seemingly unused declarations would leave that value naming an unknown prefix, so this
    // part shows whether the declaration survives.
    const QByteArray part =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document xmlns:w=\"" + wordNamespace.toUtf8()
        + "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
          "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" mc:Ignorable=\"w14\"><w:body>"
          "<w:p><w:r><w:t>{{Lines}}</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
          "<w:r><w:t>{{Markup}}</w:t></w:r><w:r><w:t>{{Name}}</w:t></w:r></w:p></w:body></w:document>";
    std::vector<Entry> entries = minimalEntries(QString());
    // Entry 1 of the minimal template is word/document.xml, the part read back below.
    entries[1].second = part;
    const QString path = writeTemplate(QStringLiteral("Lines.docx"), entries);
    const QString destination = base.filePath(QStringLiteral("Filled.docx"));
    const PlaceholderValues values{{QStringLiteral("Lines"), QStringLiteral("a\nb\nc")},
                                   {QStringLiteral("Markup"), QStringLiteral("<w:b/> & x")},
                                   // An ISO 2022 escape XML forbids: Python's parser would refuse the part.
                                   {QStringLiteral("Name"), QStringLiteral("Yamada\u001B$B")}};
    // Three placeholders are filled but 1 is expected, as they all lie in one part.
    EXPECT_EQ(ReportFill::fillParts(path, WordTemplate::validateTemplate(path, {}), values, destination, {}), 1);

    // Each line feed becomes a break between two texts, so "a\nb\nc" gives three texts and two
    // breaks. Markup in a value comes back as plain text. Of the escape sequence only the
    // forbidden U+001B is dropped, which leaves "Yamada$B".
    EXPECT_EQ(textAndBreaks(destination, QStringLiteral("word/document.xml")),
              (std::vector<std::pair<QString, QString>>{
                  {QStringLiteral("t"), QStringLiteral("a")},
                  {QStringLiteral("br"), QString()},
                  {QStringLiteral("t"), QStringLiteral("b")},
                  {QStringLiteral("br"), QString()},
                  {QStringLiteral("t"), QStringLiteral("c")},
                  {QStringLiteral("t"), QStringLiteral(" ")},
                  {QStringLiteral("t"), QStringLiteral("<w:b/> & x")},
                  {QStringLiteral("t"), QStringLiteral("Yamada$B")},
              }));
    // The raw bytes are searched as well, because the list of texts and breaks shows neither
    // attributes, nor namespace declarations, nor how markup was escaped.
    const std::vector<Entry> written = readArchive(destination);
    const auto document = std::find_if(written.begin(), written.end(),
                                       [](const Entry &e) { return e.first == u"word/document.xml"; });
    ASSERT_NE(document, written.end());
    EXPECT_TRUE(document->second.contains("<w:t xml:space=\"preserve\"> </w:t>"));
    EXPECT_TRUE(document->second.contains("xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""));
    EXPECT_TRUE(document->second.contains("&lt;w:b/&gt; &amp; x"));
}

TEST_F(ReportFillTest, ARefusedTemplateLeavesNothingBehind)
{
    std::vector<Entry> withDtd = minimalEntries(QString());
    // The placeholder stands in an entity and the text holds just &n;, so it would appear only
    // once the entity is expanded. The DTD is in a header, which shows that parts other than the
    // main document are examined too.
    withDtd.emplace_back(QStringLiteral("word/header1.xml"),
                         QByteArray("<!DOCTYPE w:hdr [<!ENTITY n \"{{PatientName}}\">]><w:hdr xmlns:w=\"")
                             + wordNamespace.toUtf8() + "\"><w:p><w:r><w:t>&n;</w:t></w:r></w:p></w:hdr>");
    std::vector<Entry> withoutDocument = minimalEntries(QString());
    // The main document is the last of the minimal entries.
    withoutDocument.pop_back();
    const struct {
        QString name;
        std::vector<Entry> entries;
        QString error;
    } cases[] = {
        {QStringLiteral("Dtd.docx"), withDtd, dtdRefused},
        {QStringLiteral("Empty.docx"), withoutDocument, QStringLiteral("This file is missing the main Word document.")},
        {QStringLiteral("Report.dotx"), minimalEntries(QString()), QStringLiteral("Choose a .docx Word template.")},
    };
    for (const auto &c : cases) {
        const QString path = writeTemplate(c.name, c.entries);
        EXPECT_EQ(errorOf([&] { make(path); }), c.error) << c.name.toStdString();
        // Existence is checked, not emptiness: a refusal must come before the Reports folder is
        // created. All cases share one database folder, so a folder left by one would also fail
        // those after it.
        EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("Reports")))) << c.name.toStdString();
        EXPECT_TRUE(leftInTemporary().isEmpty()) << c.name.toStdString();
    }
}

TEST_F(ReportFillTest, APagesTemplateIsRefusedBeforeAnythingIsMade)
{
    const QString path = templates.filePath(QStringLiteral("Letter.pages"));
    // This template is a folder with an Index inside, not an archive. No tool is expected to have
    // run when it is refused.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/Index")));
    ASSERT_TRUE(writeBytes(path + QStringLiteral("/Index/Document.iwa"), "iwa"));
    EXPECT_EQ(errorOf([&] { make(path); }), pagesRefused);
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("Reports"))));
    EXPECT_TRUE(leftInTemporary().isEmpty());
    EXPECT_TRUE(recording.runs().isEmpty());
}

TEST_F(ReportFillTest, AStopWhileATemplatePartIsReadLeavesNothingAndNoTool)
{
    // unzip hangs on reading a part until the fill is stopped.
    const QString unzip = scripts.filePath(QStringLiteral("unzip"));
    const QString pidFile = scripts.filePath(QStringLiteral("pid"));
    // Calls other than "unzip -p" are handed to the real tool, so only reading a part hangs. The
    // shell writes its own process number and then becomes sleep by exec, so the number stays that
    // of the hanging process. The move makes the file appear with its content complete.
    ASSERT_TRUE(writeBytes(unzip, QStringLiteral("#!/bin/sh\n"
                                                 "[ \"$1\" = -p ] || exec /usr/bin/unzip \"$@\"\n"
                                                 "echo $$ > '%1.partial' && mv '%1.partial' '%1'\n"
                                                 "exec sleep 600\n")
                                      .arg(pidFile)
                                      .toUtf8()));
    QFile::setPermissions(unzip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    services.tools.unzip = unzip;
    const QString path = writeTemplate(QStringLiteral("T.docx"), minimalEntries(paragraph({QStringLiteral("{{A}}")})));

    std::stop_source stop;
    // Waiting for the file places the stop after the tool has started. The thread is declared
    // after the stop source, so it is joined before the source it uses is destroyed.
    std::jthread stopper([&] {
        while (!QFileInfo::exists(pidFile))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.request_stop();
    });
    EXPECT_THROW(make(path, stop.get_token()), Cancelled);
    // The process must already be gone when the exception arrives, not merely have been told to
    // end.
    EXPECT_TRUE(processGone(fileBytes(pidFile).trimmed().toLongLong()));
    EXPECT_TRUE(reportFolders().isEmpty()) << reportFolders().join(u'|').toStdString();
    EXPECT_TRUE(leftInTemporary().isEmpty()) << leftInTemporary().join(u'|').toStdString();
}

// A template of a million placeholders (a few hundred kilobytes packed)
// stopped once its first placeholders are filled: the fill ends long before
// the end of its one part and leaves no report and no working folder.
TEST_F(ReportFillTest, AStopWithinAPartOfAMillionPlaceholdersLeavesNothing)
{
    QString body;
    // The placeholder has 15 characters, so a million of them make about 15 million characters of
    // text, repetitive enough to pack into less than the 1 MiB checked below.
    const QString thousand = QStringLiteral("{{PatientName}}").repeated(1000);
    for (int i = 0; i < 1000; ++i)
        body += paragraph({thousand});
    const QString path = writeTemplate(QStringLiteral("Million.docx"), minimalEntries(body));
    ASSERT_LT(QFileInfo(path).size(), 1 << 20);

    std::stop_source stop;
    std::int64_t atStop = 0; // the count the fill reached
    services.filled = [&](std::int64_t filled) {
        // Each report overwrites the last, so a fill that went on after the stop would raise the
        // count checked below.
        atStop = filled;
        stop.request_stop();
    };
    EXPECT_THROW(make(path, stop.get_token()), Cancelled);
    EXPECT_GT(atStop, 0);
    // The bound is a tenth of the million placeholders, so a fill that noticed the stop only
    // between parts would fail here.
    EXPECT_LT(atStop, 100000);
    EXPECT_FALSE(zipRan());
    EXPECT_TRUE(reportFolders().isEmpty()) << reportFolders().join(u'|').toStdString();
    EXPECT_TRUE(leftInTemporary().isEmpty()) << leftInTemporary().join(u'|').toStdString();
}

// A report that does not fit into its folder fails in the user's terms: the
// file it was to become is named, never the working copy "output.docx",
// and nothing of it is left.
TEST_F(ReportFillTest, AFullReportFolderNamesTheReportNotTheWorkingCopy)
{
    // Random bytes hardly compress, so the packed template stays near 3 MiB, well above the 1 MiB
    // given to the report. The fixed seed gives the same bytes in every run.
    QByteArray noise(3 << 20, Qt::Uninitialized);
    std::mt19937 random(84);
    for (char &byte : noise)
        byte = char(random());
    std::vector<Entry> entries = minimalEntries(paragraph({QStringLiteral("{{PatientName}}")}));
    entries.emplace_back(QStringLiteral("word/media/image1.bin"), noise);
    const QString path = writeTemplate(QStringLiteral("Big.docx"), entries);

    const QString db = scripts.filePath(QStringLiteral("db"));
    const dicomtest::SmallFileSystem small(db, 1);
    QString message;
    small.filling(1 << 20, [&] {
        // Called directly because make() would put the report below the fixture's own folder
        // instead of the small one.
        message = errorOf(
            [&] { ReportFill::fromTemplate(path, study, db, StationConfiguration::defaults(), {}, services); });
    });
    // The reason depends on how the limit is made: a mounted small file system runs out of space,
    // and without one the write fails on the size of the file.
    const QString reason = small.mounted() ? QStringLiteral("No space left on device") : QStringLiteral("File too large");
    EXPECT_EQ(message, QStringLiteral("\u201CBig.docx\u201D could not be copied (%1).").arg(reason));
    EXPECT_TRUE(QDir(db + QStringLiteral("/Reports")).isEmpty());
    EXPECT_TRUE(leftInTemporary().isEmpty()) << leftInTemporary().join(u'|').toStdString();
}

TEST_F(ReportFillTest, TwoReportsFromOneTemplateGetTwoFolders)
{
    const QString path = writeTemplate(QStringLiteral("T.docx"),
                                       minimalEntries(paragraph({QStringLiteral("Patient: {{PatientName}}")})));
    const StudyReport first = make(path);
    const StudyReport second = make(path);
    // The file name comes from the template and so is the same twice; the id is what tells the two
    // reports apart.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.filename, second.filename);
    EXPECT_EQ(reportFolders().size(), 2);
    EXPECT_EQ(textAndBreaks(*ReportFiles::fileURL(second, base.path()), QStringLiteral("word/document.xml")),
              (std::vector<std::pair<QString, QString>>{{QStringLiteral("t"), QStringLiteral("Patient: Jane Doe")}}));
}

TEST_F(ReportFillTest, AReportIsMadeOnAPoolThread)
{
    // As the launcher runs it: on the pool, its tools driven from there.
    const QString path = writeTemplate(QStringLiteral("T.docx"),
                                       minimalEntries(paragraph({QStringLiteral("{{PatientName}}")})));
    // The lambda holds references to locals and the fixture, so the test waits for it before it
    // goes on. An exception from the fill would surface in result().
    QFuture<StudyReport> made = QtConcurrent::run([&] { return make(path); });
    made.waitForFinished();
    const StudyReport report = made.result();
    EXPECT_EQ(textAndBreaks(*ReportFiles::fileURL(report, base.path()), QStringLiteral("word/document.xml")),
              (std::vector<std::pair<QString, QString>>{{QStringLiteral("t"), QStringLiteral("Jane Doe")}}));
    EXPECT_TRUE(leftInTemporary().isEmpty());
}

} // namespace report_fill_test
