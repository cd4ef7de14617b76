/*
 * Checks how TemplateLibrary lists the templates of a folder and imports new ones into it. Sources
 * are made in one temporary folder and the library lies in another, where the fixture leaves it
 * uncreated. That lets the tests see whether listing copes with a missing folder, whether an
 * import creates it with private access, and whether a refused import leaves it absent.
 */
#include "reports/TemplateLibrary.h"

#include "support/WordFixture.h"
#include "support/ImportErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace wordtest;
using dicomtest::errorOf;

// Named, not anonymous: the tests of a folder are compiled together in batches.
namespace template_library_test {

class TemplateLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid() && chosen.isValid()); }

    QString library() const { return root.filePath(QStringLiteral("Report Templates")); }

    // Checks on the way that each path lies directly in the library, since comparing bare names
    // would not notice a wrong folder.
    QStringList names(const QStringList &paths) const
    {
        QStringList found;
        for (const QString &path : paths) {
            EXPECT_EQ(QFileInfo(path).path(), library());
            found.append(QFileInfo(path).fileName());
        }
        return found;
    }

    QString wordTemplate(const QString &name, const QString &body = QString())
    {
        const QString path = chosen.filePath(name);
        EXPECT_TRUE(writeArchive(path, minimalEntries(body)));
        return path;
    }

    // Hidden entries are listed too, so a partial copy under a dotted name would be seen.
    QStringList stored() const
    {
        return QDir(library()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir root;
    QTemporaryDir chosen;
};

TEST_F(TemplateLibraryTest, TemplatesAreListedAsAFileManagerSortsThem)
{
    EXPECT_TRUE(TemplateLibrary::availableTemplates(library()).isEmpty()) << "missing folder";
    ASSERT_TRUE(QDir().mkpath(library()));
    EXPECT_TRUE(TemplateLibrary::availableTemplates(library()).isEmpty()) << "empty folder";

    // One byte is enough content, as files are listed by name without being opened. The hidden
    // file, the text file and the old .doc are left out, while .DOCX counts despite its capitals.
    for (const char *name : {"Report 10.docx", "Report 9.DOCX", ".hidden.docx", "notes.txt", "Report 1.doc"})
        ASSERT_TRUE(writeBytes(library() + u'/' + QLatin1String(name), "x"));
    ASSERT_TRUE(QDir().mkpath(library() + QStringLiteral("/report 2.pages")));
    // Numbers sort by value and case is ignored: 2, 9, 10. Sorting by character would put "Report
    // 10" before "Report 9" and the lower-case "report 2" last.
    EXPECT_EQ(names(TemplateLibrary::availableTemplates(library())),
              (QStringList{QStringLiteral("report 2.pages"), QStringLiteral("Report 9.DOCX"),
                           QStringLiteral("Report 10.docx")}));
}

TEST_F(TemplateLibraryTest, ImportsKeepEveryCopyUnderAFreeNameWithALowerCaseExtension)
{
    const QString source = wordTemplate(QStringLiteral("T.docx"));
    // Under this mask a folder created as 0700 would come out as 0500, without write permission,
    // so the mode has to be set explicitly for the copies to go in. The mask is process-wide and
    // is restored after the loop.
    const mode_t previous = ::umask(0277);
    QStringList imported;
    for (int i = 0; i < 3; ++i)
        imported.append(QFileInfo(TemplateLibrary::importTemplate(source, library(), {})).fileName());
    ::umask(previous);
    // The first copy keeps its name, and each later one takes the next free number, starting at 2.
    EXPECT_EQ(imported, (QStringList{QStringLiteral("T.docx"), QStringLiteral("T (2).docx"), QStringLiteral("T (3).docx")}));
    for (const QString &name : imported)
        EXPECT_EQ(fileBytes(library() + u'/' + name), fileBytes(source));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(library()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0700));

    TemplateLibrary::importTemplate(wordTemplate(QStringLiteral("X.DOCX")), library(), {});
    // The sort is by character, and a space comes before a full stop, so the numbered copies
    // precede "T.docx".
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("T (2).docx"), QStringLiteral("T (3).docx"),
                                     QStringLiteral("T.docx"), QStringLiteral("X.docx")}));
}

TEST_F(TemplateLibraryTest, APagesPackageIsImportedWhole)
{
    // The package is a folder, so the file inside Index must be copied with it. Its extension is
    // lowered as for Word files.
    const QString package = chosen.filePath(QStringLiteral("Letter.Pages"));
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/Index")));
    ASSERT_TRUE(writeBytes(package + QStringLiteral("/Index/Document.iwa"), "iwa"));
    const QString stored = TemplateLibrary::importTemplate(package, library(), {});
    EXPECT_EQ(QFileInfo(stored).fileName(), QStringLiteral("Letter.pages"));
    EXPECT_EQ(fileBytes(stored + QStringLiteral("/Index/Document.iwa")), QByteArray("iwa"));
}

TEST_F(TemplateLibraryTest, ARefusedTemplateCopiesNothing)
{
    std::vector<Entry> withDtd = minimalEntries(QString());
    // Entry 1 is the main document, so here the DTD is in the part every Word template must have.
    withDtd[1].second = "<!DOCTYPE w:document [<!ENTITY x \"y\">]><w:document xmlns:w=\"" + wordNamespace.toUtf8()
                        + "\"><w:body/></w:document>";
    const QString dtd = chosen.filePath(QStringLiteral("Dtd.docx"));
    ASSERT_TRUE(writeArchive(dtd, withDtd));
    const QString notes = chosen.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeBytes(notes, "x"));
    const QString link = chosen.filePath(QStringLiteral("Link.pages"));
    ASSERT_TRUE(QDir().mkpath(chosen.filePath(QStringLiteral("Real.pages/Index"))));
    ASSERT_TRUE(writeBytes(chosen.filePath(QStringLiteral("Real.pages/index.xml")), "x"));
    // The link points to an existing Pages folder, so it is refused for being a link, not for a
    // missing target.
    ASSERT_TRUE(QFile::link(chosen.filePath(QStringLiteral("Real.pages")), link));
    const struct {
        QString source;
        QString error;
    } cases[] = {
        {dtd, QStringLiteral("Word template parts must use standard Office XML.")},
        {notes, QStringLiteral("Choose a Word or Pages report template.")},
        {link, QStringLiteral("Choose the Pages document itself.")},
        {chosen.filePath(QStringLiteral("Missing.docx")), QStringLiteral("Could not read or update this Word template.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { TemplateLibrary::importTemplate(c.source, library(), {}); }), c.error)
            << c.source.toStdString();
    // Checked once after all the cases: nothing in this test creates the library, so its existence
    // would mean that a refused import had begun to write.
    EXPECT_FALSE(QFileInfo::exists(library()));
}

} // namespace template_library_test
