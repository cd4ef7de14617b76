/*
 * Runs the JSON reader over texts held in memory and checks what it accepts, decodes and refuses.
 * The helpers read one value and then call finish, so text left over after the value counts as an
 * error too. Malformed input has to end in JsonReader::Error, while well-formed input is compared
 * with the decoded value or only has to pass.
 */
#include "base/JsonReader.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

namespace {

// Reads one whole document, whatever its shape.
void readWhole(const std::string &text)
{
    JsonReader reader(QByteArrayView(text.data(), qsizetype(text.size())));
    reader.skipValue();
    // It is finish that turns trailing text into an error: in "[1] x" the value itself is well
    // formed.
    reader.finish();
}

QString readOneString(const std::string &text)
{
    JsonReader reader(QByteArrayView(text.data(), qsizetype(text.size())));
    QString value = reader.readString();
    reader.finish();
    return value;
}

} // namespace

TEST(JsonReader, RejectsMalformedDocuments)
{
    // 1e999 follows the JSON grammar but overflows a double, and it is refused even though the
    // value is only skipped.
    const std::string bad[] = {
        "",
        "   ",
        "[",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{a:1}",
        "[01]",
        "[1.]",
        "[.5]",
        "[+1]",
        "[1e]",
        "[NaN]",
        "[1e999]",
        "[tru]",
        "[nul]",
        "[\"\\x\"]",
        "[\"\\u12\"]",
        "[\"a\nb\"]",          // raw control character
        "[\"\xC3\x28\"]",      // broken UTF-8 sequence
        "[\"\xC0\xAF\"]",      // overlong form
        "[\"\xED\xA0\x80\"]",  // encoded surrogate
        "[\"\xF4\x90\x80\x80\"]", // beyond U+10FFFF
        "[\"abc",
        "[1] x",
        "[1][2]",
        "{\"a\":1}}",
        std::string(5000, '['), // nesting beyond any catalogue
    };
    for (const auto &text : bad)
        EXPECT_THROW(readWhole(text), JsonReader::Error) << text.substr(0, 40);
}

TEST(JsonReader, ValueCutFromADocumentKeepsTheDocumentsDepthLimit)
{
    // enclosing is the number of levels already open around the text, and it counts towards the
    // same limit.
    const auto readAt = [](const std::string &text, std::size_t enclosing) {
        JsonReader reader(QByteArrayView(text.data(), qsizetype(text.size())), enclosing);
        reader.skipValue();
        reader.finish();
    };
    // 200 open levels in all are allowed, 201 are not, however they are split.
    for (const std::size_t enclosing : {std::size_t(0), std::size_t(1), std::size_t(50)}) {
        // With 50 levels outside, 150 brackets reach the limit exactly and 151 exceed it.
        const std::size_t inner = 200 - enclosing;
        EXPECT_NO_THROW(readAt(std::string(inner, '[') + std::string(inner, ']'), enclosing)) << enclosing;
        EXPECT_THROW(readAt(std::string(inner + 1, '[') + std::string(inner + 1, ']'), enclosing), JsonReader::Error)
            << enclosing;
    }
    // The depth given is already past the limit. Computing the levels left as 200 - 1000 in an
    // unsigned type would wrap to a huge allowance.
    EXPECT_THROW(readAt("[]", 1000), JsonReader::Error);
}

TEST(JsonReader, AcceptsWellFormedDocuments)
{
    const std::string good[] = {
        " [ 1 , -0.5e-3 , true , false , null , \"x\" , { } , [ ] ] ",
        "{\"a\":{\"b\":[{\"c\":\"\\u00e9\"}]},\"\":0}",
        "[-0, 0.0, 1E+2]",
        std::string(150, '[') + std::string(150, ']'),
    };
    for (const auto &text : good)
        EXPECT_NO_THROW(readWhole(text)) << text.substr(0, 40);
}

TEST(JsonReader, DecodesEscapesAndUtf8)
{
    EXPECT_EQ(readOneString("\"a\\\"b\\\\c\\/d\\n\\t\""), u"a\"b\\c/d\n\t"_qs);
    EXPECT_EQ(readOneString("\"\\u00e9\\u00C9\""), u"\u00E9\u00C9"_qs);
    // The two escapes are halves of one surrogate pair and have to join into a single code point.
    EXPECT_EQ(readOneString("\"\\ud83d\\ude00\""), QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(readOneString("\"gr\xC3\xBCn \xF0\x9F\x98\x80\""), u"gr\u00FCn "_qs + QString::fromUcs4(U"\U0001F600"));
    // A lone escaped surrogate stays what it was.
    EXPECT_EQ(readOneString("\"\\ud800\""), QString(QChar(0xD800)));
}

TEST(JsonReader, ReadsWholeNumbersOnlyWhereIntegersAreExpected)
{
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // The value decides, not the spelling: 7.0 and 1e3 are whole, 7.5 is not. INT64_MAX has to
    // come back exactly, whereas a detour through double would round it up to 9223372036854775808,
    // which is out of range.
    const Case cases[] = {
        {"7", 7},
        {"-7", -7},
        {"7.0", 7},
        {"1e3", 1000},
        {"7.5", std::nullopt},
        {"\"7\"", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"1e19", std::nullopt},
    };
    for (const auto &c : cases) {
        JsonReader reader(QByteArrayView(c.text.data(), qsizetype(c.text.size())));
        if (c.expected) {
            EXPECT_EQ(reader.readInteger(), *c.expected) << c.text;
        } else {
            EXPECT_THROW(reader.readInteger(), JsonReader::Error) << c.text;
        }
    }
}

TEST(JsonReader, WalksObjectsMemberByMember)
{
    const std::string text = R"({"first":"a","skip":{"x":[1,{"y":2}]},"second":2.5,"k\u00e9y":true})";
    JsonReader reader(QByteArrayView(text.data(), qsizetype(text.size())));
    QStringList names;
    QString first;
    double second = 0;
    bool flag = false;
    reader.beginObject();
    // Each pass consumes the member's value before nextMember is called again; for a name it does
    // not know, the loop does so with skipValue, which here passes over a nested object.
    while (reader.nextMember()) {
        names.append(reader.memberText());
        if (reader.memberName() == "first")
            first = reader.readString();
        else if (reader.memberName() == "second")
            second = reader.readDouble();
        else if (reader.memberName() == "k\xC3\xA9y")
            flag = reader.readBool();
        else
            reader.skipValue();
    }
    reader.finish();
    EXPECT_EQ(names, (QStringList{"first", "skip", "second", u"k\u00E9y"_qs}));
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, 2.5);
    EXPECT_TRUE(flag);
}
