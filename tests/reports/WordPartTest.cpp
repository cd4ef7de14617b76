#include "reports/WordPart.h"

#include "support/WordFixture.h"
#include "support/ImportErrors.h"

#include <gtest/gtest.h>

using namespace wordtest;
using dicomtest::errorOf;

// Named, not anonymous: the tests of a folder are compiled together in batches.
namespace word_part_test {

const QString dtdRefused = QStringLiteral("Word template parts must use standard Office XML.");

TEST(WordPart, EveryDocumentTypeDeclarationIsRefused)
{
    const char *const parts[] = {
        "<!DOCTYPE w:document><w:document xmlns:w=\"urn:w\"/>",
        "<!DOCTYPE w:document [<!ENTITY name \"Jane\">]><w:document xmlns:w=\"urn:w\">&name;</w:document>",
        "<!DOCTYPE w:document SYSTEM \"http://example.invalid/word.dtd\"><w:document xmlns:w=\"urn:w\"/>",
        // An external entity is refused with the declaration, never read.
        "<!DOCTYPE d [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]><d>&secret;</d>",
        // Exponential entities stop at the declaration too.
        ("<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><d>&c;</d>"),
    };
    for (const char *part : parts)
        EXPECT_EQ(errorOf([&] { WordPart::parse(QByteArray(part)); }).toStdString(), dtdRefused.toStdString())
            << part;
}

TEST(WordPart, MalformedXmlGivesTheParsersLine)
{
    const QString error = errorOf([] {
        WordPart::parse(QByteArray("<w:document xmlns:w=\"urn:w\">\n<w:body></w:document>"));
    });
    EXPECT_TRUE(error.startsWith(QStringLiteral("A Word template part is not well-formed XML (line 2: ")))
        << error.toStdString();
}

TEST(WordPart, WhitespaceAndUnusedDeclarationsSurviveARoundTrip)
{
    const QByteArray part =
        "<w:document xmlns:w=\"" + wordNamespace.toUtf8()
        + "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
          "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" mc:Ignorable=\"w14\">"
          "<w:body><w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r><w:r><w:t>\u00A0&amp;&lt;</w:t></w:r></w:p>"
          "</w:body></w:document>";
    const QByteArray written = WordPart::parse(part).serialised();
    EXPECT_TRUE(written.contains("<w:t xml:space=\"preserve\"> </w:t>")) << written.toStdString();
    EXPECT_TRUE(written.contains("xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""));
    EXPECT_TRUE(written.contains("mc:Ignorable=\"w14\""));
    EXPECT_TRUE(written.contains("<w:t>\u00A0&amp;&lt;</w:t>")) << written.toStdString();
    EXPECT_EQ(WordPart::parse(written).serialised(), written);
}

} // namespace word_part_test
