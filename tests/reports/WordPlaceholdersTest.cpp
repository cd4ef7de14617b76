#include "reports/WordPlaceholders.h"

#include "base/Cancelled.h"
#include "reports/ToolRunner.h"
#include "support/ImportErrors.h"
#include "support/WordFixture.h"

#include <gtest/gtest.h>

using namespace wordtest;

// Named, not anonymous: the tests of a folder are compiled together in batches.
namespace word_placeholders_test {

const PlaceholderValues values{
    {QStringLiteral("PatientName"), QStringLiteral("Jane Doe")},
    {QStringLiteral("Key"), QStringLiteral("V")},
    {QStringLiteral("A"), QStringLiteral("first")},
    {QStringLiteral("B"), QStringLiteral("second")},
    {QStringLiteral("Empty"), QString()},
};

WordPart parsed(const QString &body)
{
    return WordPart::parse(document(body));
}

// The text of every w:t of the part in document order, nested ones included,
// with "<br>" for every w:br.
QStringList runsOf(const WordPart &part)
{
    QStringList found;
    std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr node) {
        for (; node; node = node->next) {
            if (node->type == XML_ELEMENT_NODE && node->ns
                && xmlStrEqual(node->ns->href, BAD_CAST wordNamespace.toUtf8().constData())) {
                if (xmlStrEqual(node->name, BAD_CAST "t")) {
                    xmlChar *text = xmlNodeGetContent(node);
                    found.append(QString::fromUtf8(reinterpret_cast<const char *>(text)));
                    xmlFree(text);
                    continue;
                }
                if (xmlStrEqual(node->name, BAD_CAST "br"))
                    found.append(QStringLiteral("<br>"));
            }
            walk(node->children);
        }
    };
    walk(xmlDocGetRootElement(part.document()));
    return found;
}

TEST(WordPlaceholders, OnlyAKeyOfLettersAndDigitsInDoubleBracesIsFilled)
{
    const struct {
        QString written;
        QString filled;
        bool changed;
    } cases[] = {
        {QStringLiteral("{{PatientName}}"), QStringLiteral("Jane Doe"), true},
        {QStringLiteral("{{ PatientName }}"), QStringLiteral("Jane Doe"), true},
        {QStringLiteral("{{PatientName   }}"), QStringLiteral("Jane Doe"), true},
        // Word puts a no-break space after typed braces.
        {QStringLiteral("{{\u00A0PatientName }}"), QStringLiteral("Jane Doe"), true},
        {QStringLiteral("{{patientname}}"), QStringLiteral("{{patientname}}"), false},
        {QStringLiteral("{{Patient Name}}"), QStringLiteral("{{Patient Name}}"), false},
        {QStringLiteral("{{Patient_Name}}"), QStringLiteral("{{Patient_Name}}"), false},
        {QStringLiteral("{{1Key}}"), QStringLiteral("{{1Key}}"), false},
        {QStringLiteral("{{K\u00E9y}}"), QStringLiteral("{{K\u00E9y}}"), false},
        {QStringLiteral("{{Unknown}}"), QStringLiteral("{{Unknown}}"), false},
        {QStringLiteral("{{{Key}}}"), QStringLiteral("{V}"), true},
        {QStringLiteral("{{A}}{{B}}"), QStringLiteral("firstsecond"), true},
        {QStringLiteral("Name: {{A}}, again {{A}}."), QStringLiteral("Name: first, again first."), true},
        {QStringLiteral("[{{Empty}}]"), QStringLiteral("[]"), true},
    };
    for (const auto &c : cases) {
        WordPart part = parsed(paragraph({c.written}));
        EXPECT_EQ(WordPlaceholders::fillPlaceholders(part, values), c.changed) << c.written.toStdString();
        EXPECT_EQ(runsOf(part), QStringList{c.filled}) << c.written.toStdString();
    }
}

TEST(WordPlaceholders, APlaceholderSplitOverRunsGoesIntoTheRunWhereItBegins)
{
    const struct {
        QStringList runs;
        QStringList filled;
    } cases[] = {
        {{QStringLiteral("{{Pa"), QStringLiteral("tient"), QStringLiteral("Name}}")},
         {QStringLiteral("Jane Doe"), QString(), QString()}},
        {{QStringLiteral("Name: {{Pat"), QStringLiteral("ientName}} (ID)")},
         {QStringLiteral("Name: Jane Doe"), QStringLiteral(" (ID)")}},
        {{QStringLiteral("keep"), QStringLiteral("{{A"), QStringLiteral("}}{{B}}"), QStringLiteral("keep")},
         {QStringLiteral("keep"), QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("keep")}},
    };
    for (const auto &c : cases) {
        WordPart part = parsed(paragraph(c.runs));
        EXPECT_TRUE(WordPlaceholders::fillPlaceholders(part, values));
        EXPECT_EQ(runsOf(part), c.filled) << c.runs.join(u'|').toStdString();
    }
}

TEST(WordPlaceholders, ATextBoxParagraphIsFilledOnceAndOnItsOwn)
{
    // The text box's own placeholder is filled once; the enclosing
    // paragraph's text runs around the box and is a placeholder of its own.
    WordPart part = parsed(QStringLiteral("<w:p><w:r><w:t>{{</w:t></w:r><w:r><w:pict><w:txbxContent>")
                           + paragraph({QStringLiteral("{{PatientName}}")})
                           + QStringLiteral("</w:txbxContent></w:pict></w:r><w:r><w:t>A}}</w:t></w:r></w:p>"));
    EXPECT_TRUE(WordPlaceholders::fillPlaceholders(part, values));
    EXPECT_EQ(runsOf(part), (QStringList{QStringLiteral("first"), QStringLiteral("Jane Doe"), QString()}));
}

TEST(WordPlaceholders, DeletedTextFieldInstructionsAndDrawingTextStay)
{
    const QString body =
        QStringLiteral("<w:p><w:del><w:r><w:delText>{{PatientName}}</w:delText></w:r></w:del>"
                       "<w:r><w:instrText>{{PatientName}}</w:instrText></w:r>"
                       "<w:r><w:drawing><a:t xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
                       "{{PatientName}}</a:t></w:drawing></w:r></w:p>");
    WordPart part = parsed(body);
    const QByteArray before = part.serialised();
    EXPECT_FALSE(WordPlaceholders::fillPlaceholders(part, values));
    EXPECT_EQ(part.serialised(), before);
}

TEST(WordPlaceholders, APartInAnotherNamespaceStaysAsWritten)
{
    WordPart part = WordPart::parse(
        QByteArray("<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"><w:body><w:p><w:r>"
                   "<w:t>{{PatientName}}</w:t></w:r></w:p></w:body></w:document>"));
    EXPECT_FALSE(WordPlaceholders::fillPlaceholders(part, values));
}

TEST(WordPlaceholders, LineFeedsBecomeBreaksInTheSameRun)
{
    WordPart part = parsed(QStringLiteral("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>x {{Lines}} y</w:t></w:r></w:p>"));
    EXPECT_TRUE(WordPlaceholders::fillPlaceholders(part, {{QStringLiteral("Lines"), QStringLiteral("a\nb\r\n\nc")}}));
    EXPECT_EQ(runsOf(part), (QStringList{QStringLiteral("x a"), QStringLiteral("<br>"), QStringLiteral("b\r"),
                                         QStringLiteral("<br>"), QString(), QStringLiteral("<br>"),
                                         QStringLiteral("c y")}));
    const QByteArray written = part.serialised();
    EXPECT_TRUE(written.contains("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">x a</w:t><w:br/>"
                                 "<w:t xml:space=\"preserve\">b&#13;</w:t><w:br/><w:t xml:space=\"preserve\"/>"
                                 "<w:br/><w:t xml:space=\"preserve\">c y</w:t></w:r>"))
        << written.toStdString();
}

TEST(WordPlaceholders, NewElementsTakeThePrefixOrDeclarationOfTheirElement)
{
    const PlaceholderValues lines{{QStringLiteral("A"), QStringLiteral("1\n2")}};
    WordPart unprefixed = WordPart::parse(
        ("<document xmlns=\"" + wordNamespace + "\"><body><p><r><t>{{A}}</t></r></p></body></document>").toUtf8());
    EXPECT_TRUE(WordPlaceholders::fillPlaceholders(unprefixed, lines));
    EXPECT_TRUE(unprefixed.serialised().contains("<r><t xml:space=\"preserve\">1</t><br/><t xml:space=\"preserve\">2</t></r>"))
        << unprefixed.serialised().toStdString();

    // The namespace declared on the text element alone: the new siblings
    // must declare it as well, or the part would no longer parse.
    WordPart own = WordPart::parse(("<x:document xmlns:x=\"" + wordNamespace + "\"><x:body><x:p><x:r><w:t xmlns:w=\""
                                    + wordNamespace + "\">{{A}}</w:t></x:r></x:p></x:body></x:document>")
                                       .toUtf8());
    EXPECT_TRUE(WordPlaceholders::fillPlaceholders(own, lines));
    const WordPart reread = WordPart::parse(own.serialised());
    EXPECT_EQ(runsOf(reread), (QStringList{QStringLiteral("1"), QStringLiteral("<br>"), QStringLiteral("2")}))
        << own.serialised().toStdString();
}

TEST(WordPlaceholders, ValuesGoInAsTextWithoutCharactersXmlForbids)
{
    WordPart markup = parsed(paragraph({QStringLiteral("{{A}}")}));
    WordPlaceholders::fillPlaceholders(markup, {{QStringLiteral("A"), QStringLiteral("<w:b/> & x")}});
    EXPECT_TRUE(markup.serialised().contains("&lt;w:b/&gt; &amp; x")) << markup.serialised().toStdString();

    // An ISO 2022 escape in a name, a pasted vertical tab, a lone surrogate.
    const QString value = QStringLiteral("Yamada\u001B$B^Taro\u000B") + QChar(0xD800) + QStringLiteral("\tend");
    WordPart control = parsed(paragraph({QStringLiteral("{{A}}")}));
    EXPECT_TRUE(WordPlaceholders::fillPlaceholders(control, {{QStringLiteral("A"), value}}));
    const QByteArray written = control.serialised();
    EXPECT_FALSE(written.contains('\x1B'));
    EXPECT_FALSE(written.contains("&#27;"));
    EXPECT_EQ(runsOf(WordPart::parse(written)), QStringList{QStringLiteral("Yamada$B^Taro\tend")});
}

TEST(WordPlaceholders, AValueThatLooksLikeAPlaceholderIsNotFilledAgain)
{
    WordPart part = parsed(paragraph({QStringLiteral("{{A}} {{B}}")}));
    WordPlaceholders::fillPlaceholders(part, {{QStringLiteral("A"), QStringLiteral("{{B}}")},
                                              {QStringLiteral("B"), QStringLiteral("b")}});
    EXPECT_EQ(runsOf(part), QStringList{QStringLiteral("{{B}} b")});
}

// Many placeholders in one run and over many runs of one paragraph: each
// is filled where it begins, whatever the count (the work grows with the
// text, not with placeholders times runs).
TEST(WordPlaceholders, ManyPlaceholdersInOneParagraphAreEachFilledOnce)
{
    QString one;
    QStringList runs;
    for (int i = 0; i < 3000; ++i) {
        one += QStringLiteral("{{A}}-");
        runs << QStringLiteral("{{") << QStringLiteral("B}}") << QStringLiteral(".");
    }
    WordPart part = parsed(paragraph({one}) + paragraph(runs));
    EXPECT_TRUE(WordPlaceholders::fillPlaceholders(part, values));
    QStringList expected{QStringLiteral("first-").repeated(3000)};
    for (int i = 0; i < 3000; ++i)
        expected << QStringLiteral("second") << QString() << QStringLiteral(".");
    EXPECT_EQ(runsOf(part), expected);
}

// A stop is honoured inside a part, long before its end: filling a part of a
// million placeholders stops within the first few thousand.
TEST(WordPlaceholders, AStopEndsTheFillWithinThePart)
{
    QString body;
    const QString thousand = QStringLiteral("{{A}}").repeated(1000);
    for (int i = 0; i < 1000; ++i)
        body += paragraph({thousand});
    WordPart part = parsed(body);
    std::stop_source stop;
    std::int64_t count = 0;
    std::int64_t calls = 0;
    EXPECT_THROW(WordPlaceholders::fillPlaceholders(part, values, stop.get_token(),
                                                    [&](std::int64_t filled) {
                                                        count = filled;
                                                        ++calls;
                                                        stop.request_stop();
                                                    }),
                 Cancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 100000);
}

// What the values put into one part is bounded like what is read of it: past
// the limit the fill is refused in the tools' own words.
TEST(WordPlaceholders, ValuesBeyondWhatAPartHoldsAreRefused)
{
    WordPart part = parsed(paragraph({QStringLiteral("{{A}}").repeated(30)}));
    const PlaceholderValues large{{QStringLiteral("A"), QString(1 << 20, u'x')}};
    EXPECT_EQ(dicomtest::errorOf([&] { WordPlaceholders::fillPlaceholders(part, large); }),
              QString::fromUtf8(partTooLarge));
    WordPart within = parsed(paragraph({QStringLiteral("{{A}}").repeated(20)}));
    EXPECT_TRUE(WordPlaceholders::fillPlaceholders(within, large));
}

} // namespace word_placeholders_test
