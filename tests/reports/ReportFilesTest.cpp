#include "reports/ReportFiles.h"

#include "support/WordFixture.h"
#include "base/Cancelled.h"
#include "base/TextFormat.h"
#include "support/ImportErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace wordtest;
using dicomtest::errorOf;

// Named, not anonymous: the tests of a folder are compiled together in batches.
namespace report_files_test {

// The messages are compared as whole strings, so a change of wording in the program has to be
// repeated here.
const QString notAReport = QStringLiteral("Choose a Word, PDF, or Pages report.");
const QString pagesLink = QStringLiteral("Choose the Pages document itself.");
const QString notAPackage = QStringLiteral("This package does not look like a Pages document.");
const QString pagesUnavailable = QStringLiteral("This Pages document is unavailable.");
const QString notAPagesFile = QStringLiteral("This file does not look like a Pages document.");

// Uses lstat, which describes a link itself and not its target, so the tests can tell a copied
// link from a copied file. On failure it gives 0, which is neither a regular file nor a link. The
// result includes the type bits; mask it with 07777 for the permissions.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : mode_t(0);
}

class ReportFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(base.isValid() && chosen.isValid()); }

    // The name may contain folders, which are created first. The checks are EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    QString file(const QString &name, const QByteArray &bytes = "report bytes")
    {
        const QString path = chosen.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    // Hidden entries are listed as well, so a forgotten temporary copy with a leading dot is
    // noticed. A missing Reports folder gives an empty list, so the tests for refusals hold
    // whether or not it was created.
    QStringList reportFolders() const
    {
        return QDir(base.filePath(QStringLiteral("Reports")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir base;
    QTemporaryDir chosen;
};

TEST_F(ReportFilesTest, AnAttachedFileLandsInAPrivateFolderNamedByItsId)
{
    const QString source = file(QStringLiteral("Scan.PDF"), "%PDF-1.7 scan");
    // Owner read and write plus group read make 0640, the mode the copy is expected to have.
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // This mask takes away owner write and everything for group and others. A folder created with
    // 0700 would end up as 0500 and a file with 0640 as 0400, so the expected modes appear only if
    // attach() sets them explicitly. The mask belongs to the whole process and is restored
    // straight after the call.
    const mode_t previous = ::umask(0277);
    const StudyReport report = ReportFiles::attach(source, base.path(), {});
    ::umask(previous);

    EXPECT_EQ(report.filename, QStringLiteral("Scan.PDF"));
    const QString folderName = uuidText(report.id);
    // Holds only if the id is written in capitals, which matters where file names are
    // case-sensitive.
    EXPECT_EQ(folderName, folderName.toUpper());
    const QString expected = base.path() + QStringLiteral("/Reports/") + folderName + QStringLiteral("/Scan.PDF");
    EXPECT_EQ(ReportFiles::fileURL(report, base.path()), expected);
    EXPECT_EQ(fileBytes(expected), QByteArray("%PDF-1.7 scan"));
    EXPECT_EQ(modeOf(expected) & 07777, mode_t(0640));
    EXPECT_EQ(modeOf(base.filePath(QStringLiteral("Reports"))) & 07777, mode_t(0700));
    EXPECT_EQ(modeOf(QFileInfo(expected).path()) & 07777, mode_t(0700));
    EXPECT_EQ(reportFolders(), QStringList{folderName}) << "no hidden copy is left beside it";
    EXPECT_EQ(QDir(QFileInfo(expected).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Scan.PDF")});
}

TEST_F(ReportFilesTest, OnlyWordPdfAndPagesDocumentsAreAttached)
{
    // A missing suffix, the older .doc and a name in which .pdf is not the last suffix are all
    // refused.
    for (const char *name : {"notes.txt", "Scan", "Letter.doc", "Scan.pdf.txt"})
        EXPECT_EQ(errorOf([&] { ReportFiles::attach(file(QLatin1String(name)), base.path(), {}); }), notAReport)
            << name;
    // Has to stand before the second loop, whose accepted files do create folders.
    EXPECT_TRUE(reportFolders().isEmpty());
    // Capitals in the suffix are accepted, and the report keeps the name as it was spelled.
    for (const char *name : {"Report.DOCX", "scan.pdf"})
        EXPECT_EQ(ReportFiles::attach(file(QLatin1String(name)), base.path(), {}).filename, QLatin1String(name));
}

TEST_F(ReportFilesTest, ALinkedWordOrPdfFileIsCopiedAsItsTarget)
{
    const QString target = file(QStringLiteral("elsewhere/Original.pdf"), "%PDF target");
    const QString link = chosen.filePath(QStringLiteral("Linked.pdf"));
    ASSERT_TRUE(QFile::link(target, link));
    const StudyReport report = ReportFiles::attach(link, base.path(), {});
    const QString copy = *ReportFiles::fileURL(report, base.path());
    // A copy of the link itself would fail here, since modeOf() does not follow links.
    EXPECT_TRUE(S_ISREG(modeOf(copy)));
    EXPECT_EQ(fileBytes(copy), QByteArray("%PDF target"));
}

TEST_F(ReportFilesTest, PagesDocumentsAreRecognisedByTheirMarkers)
{
    // Makes a package in the form of a folder, with one small file for each entry.
    const auto package = [&](const QString &name, const QStringList &entries) {
        const QString path = chosen.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        for (const QString &entry : entries)
            file(name + u'/' + entry, "x");
        return path;
    };
    // Makes the single-file form: an archive with the given entry and an image, so the marker has
    // to be found among other content.
    const auto archive = [&](const QString &name, const QString &entry) {
        const QString path = chosen.filePath(name);
        EXPECT_TRUE(writeArchive(path, {{entry, QByteArray("x")}, {QStringLiteral("Data/1.png"), QByteArray("p")}}));
        return path;
    };
    const QString valid = package(QStringLiteral("Valid.pages"), {QStringLiteral("Index/Document.iwa")});
    const QString link = chosen.filePath(QStringLiteral("Link.pages"));
    ASSERT_TRUE(QFile::link(valid, link));
    const QString fifo = chosen.filePath(QStringLiteral("Pipe.pages"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The text for no error is what errorOf() returns when nothing is thrown. Index/Document.iwa,
    // index.xml or Index.zip mark a package folder, while data alone does not. In an archive the
    // marker's case counts: Index.XML is refused. The link is also tried with a slash at its end,
    // because the system then resolves it to the folder it points to and it would pass for a real
    // package.
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {valid, QStringLiteral("<no error>")},
        {package(QStringLiteral("Old.pages"), {QStringLiteral("index.xml")}), QStringLiteral("<no error>")},
        {package(QStringLiteral("Zipped.pages"), {QStringLiteral("Index.zip")}), QStringLiteral("<no error>")},
        {package(QStringLiteral("Empty.pages"), {QStringLiteral("Data/1.png")}), notAPackage},
        {link, pagesLink},
        {link + u'/', pagesLink},
        {archive(QStringLiteral("Single.pages"), QStringLiteral("index.xml")), QStringLiteral("<no error>")},
        {archive(QStringLiteral("Iwa.pages"), QStringLiteral("Index/Document.iwa")), QStringLiteral("<no error>")},
        {archive(QStringLiteral("Case.pages"), QStringLiteral("Index.XML")), notAPagesFile},
        {fifo, pagesUnavailable},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { ReportFiles::validatePagesDocument(c.path, {}); }), c.error) << c.path.toStdString();

    // Only the start is compared, as the text in the brackets gives the reason for the read
    // failure.
    const QString missing = errorOf([&] { ReportFiles::validatePagesDocument(chosen.filePath("Gone.pages"), {}); });
    EXPECT_TRUE(missing.startsWith(QStringLiteral("\u201CGone.pages\u201D could not be read ("))) << missing.toStdString();
    // attach() must apply the same check before it leaves anything in the store.
    EXPECT_EQ(errorOf([&] { ReportFiles::attach(link, base.path(), {}); }), pagesLink);
    EXPECT_TRUE(reportFolders().isEmpty());
}

TEST_F(ReportFilesTest, APagesPackageIsCopiedWholeWithItsLinksAsLinks)
{
    const QString package = chosen.filePath(QStringLiteral("Letter.pages"));
    file(QStringLiteral("Letter.pages/Index.zip"), "index");
    file(QStringLiteral("Letter.pages/Data/image.png"), "png");
    // The relative target leads from Data back to the package's own Index.zip. Copied unchanged,
    // it leads to the Index.zip of the copy, which is what the test checks below.
    ASSERT_TRUE(QFile::link(QStringLiteral("../Index.zip"), package + QStringLiteral("/Data/inside")));
    // An absolute target outside the package. The link must be kept with this very text, and the
    // file behind it must not be copied in its place.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), package + QStringLiteral("/outside")));

    const StudyReport report = ReportFiles::attach(package, base.path(), {});
    const QString copy = *ReportFiles::fileURL(report, base.path());
    EXPECT_EQ(fileBytes(copy + QStringLiteral("/Index.zip")), QByteArray("index"));
    EXPECT_EQ(fileBytes(copy + QStringLiteral("/Data/image.png")), QByteArray("png"));
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/Data/inside")).symLinkTarget(),
              QFileInfo(copy + QStringLiteral("/Index.zip")).absoluteFilePath());
    EXPECT_TRUE(S_ISLNK(modeOf(copy + QStringLiteral("/outside"))));
    EXPECT_EQ(QFile::symLinkTarget(copy + QStringLiteral("/outside")), QStringLiteral("/etc/hostname"));
}

TEST_F(ReportFilesTest, WhatCannotBeCopiedLeavesNoFolder)
{
    // The suffix is acceptable, so the refusal has to come from the kind of file and not from its
    // name.
    const QString fifo = chosen.filePath(QStringLiteral("Pipe.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A FIFO without a writer would hold a plain copy for ever.
    EXPECT_EQ(errorOf([&] { ReportFiles::attach(fifo, base.path(), {}); }),
              QStringLiteral("\u201CPipe.pdf\u201D could not be copied (Not a regular file)."));
    EXPECT_TRUE(reportFolders().isEmpty());

    std::stop_source stop;
    // The stop is requested before the call, so the result does not depend on timing. It must show
    // up as Cancelled, not as a failed copy, and still leave no folder.
    stop.request_stop();
    EXPECT_THROW(ReportFiles::attach(file(QStringLiteral("Scan.pdf")), base.path(), stop.get_token()), Cancelled);
    EXPECT_TRUE(reportFolders().isEmpty());
}

TEST_F(ReportFilesTest, AFileNameThatCouldLeaveItsFolderHasNoFile)
{
    const StudyReport report{QUuid::createUuid(), QString()};
    // Empty and dot names stand for no file of their own, a slash leads into other folders, and a
    // null character would end the path early in system calls.
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../../Studies.json"),
                                QStringLiteral("a/b.pdf"), QStringLiteral("a") + QChar(0) + QStringLiteral(".pdf")})
        EXPECT_FALSE(ReportFiles::fileURL({report.id, name}, base.path())) << name.toStdString();
    // Two dots at the start of a longer name are harmless and must be accepted. Nothing exists at
    // this path, so fileURL() only composes it and does not look for the file.
    EXPECT_EQ(ReportFiles::fileURL({report.id, QStringLiteral("..pdf")}, QStringLiteral("/db")),
              QStringLiteral("/db/Reports/") + uuidText(report.id) + QStringLiteral("/..pdf"));
}

TEST_F(ReportFilesTest, DiscardRemovesTheReportsFolder)
{
    const StudyReport report = ReportFiles::attach(file(QStringLiteral("Scan.pdf")), base.path(), {});
    ReportFiles::discard(report, base.path());
    // The listing covers Reports itself, so the folder named by the id must be gone, not just the
    // file in it.
    EXPECT_TRUE(reportFolders().isEmpty());
    // Independent of the discard: the tests expect to run where Pages is not installed.
    EXPECT_FALSE(ReportFiles::pagesInstalled());
}

} // namespace report_files_test
