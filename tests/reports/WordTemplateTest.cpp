#include "reports/WordTemplate.h"

#include "support/WordFixture.h"
#include "reports/ToolRunner.h"
#include "support/ImportErrors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace wordtest;
using dicomtest::errorOf;

// Named, not anonymous: the tests of a folder are compiled together in batches.
namespace word_template_test {

const QString notDocx = QStringLiteral("Choose a .docx Word template.");
const QString missingDocument = QStringLiteral("This file is missing the main Word document.");
const QString duplicates = QStringLiteral("The template contains duplicate Word parts.");
const QString toolFailed = QStringLiteral("Could not read or update this Word template.");
const QString tooLarge = QStringLiteral("A Word template part exceeds the supported size.");

class WordTemplateTest : public ::testing::Test
{
protected:
    QString archive(const QString &name, const std::vector<Entry> &entries)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(writeArchive(path, entries));
        return path;
    }

    QTemporaryDir folder;
    RecordingTools recording;
};

TEST_F(WordTemplateTest, OnlyTheDocxExtensionIsTakenInAnyCaseAndNoToolRunsOtherwise)
{
    const struct {
        const char *name;
        bool accepted;
    } cases[] = {
        {"Report.DOCX", true}, {"Report.docx", true}, {"Report.dotx", false},
        {"Report.docm", false}, {"Report", false},    {"docx", false},
    };
    for (const auto &c : cases) {
        const QString path = archive(QLatin1String(c.name), minimalEntries(QString()));
        const qsizetype runsBefore = recording.runs().size();
        const QString error = errorOf([&] { WordTemplate::validateTemplate(path, {}, recording.tools()); });
        EXPECT_EQ(error, c.accepted ? QStringLiteral("<no error>") : notDocx) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(recording.runs().size(), runsBefore) << c.name << ": " << recording.runs().join(u'|').toStdString();
        }
    }
}

TEST_F(WordTemplateTest, BothRequiredEntriesMustBeListed)
{
    std::vector<Entry> noTypes = minimalEntries(QString());
    noTypes.erase(noTypes.begin());
    std::vector<Entry> noDocument = minimalEntries(QString());
    noDocument.pop_back();
    noDocument.emplace_back(QStringLiteral("Word/Document.xml"), document(QString()));
    for (const auto &entries : {noTypes, noDocument}) {
        const QString path = archive(QStringLiteral("T.docx"), entries);
        EXPECT_EQ(errorOf([&] { WordTemplate::validateTemplate(path, {}); }), missingDocument);
    }
}

TEST_F(WordTemplateTest, FillablePartsAreListedInArchiveOrder)
{
    std::vector<Entry> entries = minimalEntries(QString());
    for (const char *name : {"word/header.xml", "word/footer1.xml", "word/glossary/document.xml", "word/comments.xml",
                             "word/header12.xml", "Word/Document.xml", "word/footnotes.xml", "word/styles.xml",
                             "word/endnotes.xml", "word/footer1.xml.rels"})
        entries.emplace_back(QLatin1String(name), QByteArray("<x/>"));
    const QString path = archive(QStringLiteral("T.docx"), entries);
    EXPECT_EQ(WordTemplate::validateTemplate(path, {}),
              (QStringList{QStringLiteral("word/document.xml"), QStringLiteral("word/footer1.xml"),
                           QStringLiteral("word/header12.xml"), QStringLiteral("word/footnotes.xml"),
                           QStringLiteral("word/endnotes.xml")}));
}

TEST_F(WordTemplateTest, OnlyDuplicateFillablePartsAreRefused)
{
    std::vector<Entry> footers = minimalEntries(QString());
    footers.emplace_back(QStringLiteral("word/footer1.xml"), footer(QString()));
    footers.emplace_back(QStringLiteral("word/footer1.xml"), footer(QString()));
    EXPECT_EQ(errorOf([&] { WordTemplate::validateTemplate(archive(QStringLiteral("F.docx"), footers), {}); }),
              duplicates);

    std::vector<Entry> styles = minimalEntries(QString());
    styles.emplace_back(QStringLiteral("word/styles.xml"), QByteArray("<a/>"));
    styles.emplace_back(QStringLiteral("word/styles.xml"), QByteArray("<b/>"));
    EXPECT_EQ(WordTemplate::validateTemplate(archive(QStringLiteral("S.docx"), styles), {}),
              QStringList{QStringLiteral("word/document.xml")});
}

TEST_F(WordTemplateTest, APartOfTheLimitIsReadAndOneByteMoreFailsWithNoToolLeft)
{
    const struct {
        std::int64_t bytes;
        bool read;
    } cases[] = {{toolOutputLimit, true}, {toolOutputLimit + 1, false}};
    for (const auto &c : cases) {
        std::vector<Entry> entries = minimalEntries(QString());
        entries.emplace_back(QStringLiteral("word/header1.xml"), QByteArray(qsizetype(c.bytes), 'a'));
        const QString path = archive(QStringLiteral("Large.docx"), entries);
        if (c.read) {
            EXPECT_EQ(WordTemplate::readPart(QStringLiteral("word/header1.xml"), path, {}, recording.tools()).size(),
                      c.bytes);
        } else {
            EXPECT_EQ(errorOf([&] {
                          WordTemplate::readPart(QStringLiteral("word/header1.xml"), path, {}, recording.tools());
                      }),
                      tooLarge);
        }
        EXPECT_TRUE(processGone(recording.lastPid(QStringLiteral("unzip"))));
    }
}

TEST_F(WordTemplateTest, WhatIsNoReadableArchiveOrPartFailsAsTheTool)
{
    const QString path = archive(QStringLiteral("T.docx"), minimalEntries(QString()));
    EXPECT_EQ(errorOf([&] { WordTemplate::readPart(QStringLiteral("word/footer1.xml"), path, {}); }), toolFailed);

    const QString text = folder.filePath(QStringLiteral("Text.docx"));
    ASSERT_TRUE(writeBytes(text, "not an archive"));
    const QString missing = folder.filePath(QStringLiteral("Missing.docx"));
    const QString fifo = folder.filePath(QStringLiteral("Pipe.docx"));
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    // The FIFO has no writer: opening it for reading must not wait for one.
    for (const QString &bad : {text, missing, fifo})
        EXPECT_EQ(errorOf([&] { WordTemplate::validateTemplate(bad, {}); }), toolFailed) << bad.toStdString();
}

TEST_F(WordTemplateTest, ANameThatLooksLikeAPatternStillNamesItsOwnFile)
{
    const QString pattern = archive(QStringLiteral("R[1].docx"), minimalEntries(QStringLiteral("<w:p/>")));
    std::vector<Entry> other = minimalEntries(QString());
    other.emplace_back(QStringLiteral("word/footer1.xml"), footer(QString()));
    archive(QStringLiteral("R1.docx"), other);
    const QString option = archive(QStringLiteral("-p.docx"), minimalEntries(QStringLiteral("<w:p/>")));

    EXPECT_EQ(WordTemplate::validateTemplate(pattern, {}), QStringList{QStringLiteral("word/document.xml")});
    EXPECT_EQ(WordTemplate::readPart(QStringLiteral("word/document.xml"), pattern, {}), document(QStringLiteral("<w:p/>")));
    // A relative name that reads as an option of unzip.
    const QString current = QDir::currentPath();
    QDir::setCurrent(folder.path());
    EXPECT_EQ(WordTemplate::validateTemplate(QStringLiteral("-p.docx"), {}),
              QStringList{QStringLiteral("word/document.xml")});
    QDir::setCurrent(current);
    EXPECT_TRUE(QFile::exists(option));
}

} // namespace word_template_test
