/*
 * Builds JSON in memory and checks it either as exact bytes or by reading it back with JsonReader.
 * The calls follow the structure of the document: each begin has its end, and inside an object a
 * key comes before its value.
 */
#include "base/JsonReader.h"
#include "base/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST(JsonWriter, WritesCompactJson)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("list");
    writer.beginArray();
    writer.value(std::int64_t(-3));
    writer.value(0.1);
    writer.value(true);
    writer.null();
    writer.beginObject();
    writer.endObject();
    writer.endArray();
    writer.member("text", u"a\"b\\c\n\u0001\u00E9"_qs);
    writer.endObject();
    EXPECT_EQ(writer.text(), QByteArray("{\"list\":[-3,0.1,true,null,{}],\"text\":\"a\\\"b\\\\c\\n\\u0001\xC3\xA9\"}"));
}

TEST(JsonWriter, TextsReadBackUnchanged)
{
    // Unpaired surrogates have no valid UTF-8 form, so they come back only if they are written as
    // escapes.
    const QString texts[] = {
        u""_qs,
        u"plain"_qs,
        u"quote \" backslash \\ slash / tab \t cr \r"_qs,
        QString(QChar(0x1F)) + QChar(0x7F) + QChar(0x2028),
        QString::fromUcs4(U"emoji \U0001F600 end"),
        QString(QChar(0xDC00)) + u"lone surrogates"_qs + QChar(0xD800),
    };
    for (const QString &text : texts) {
        JsonWriter writer;
        writer.value(text);
        JsonReader reader(writer.text());
        EXPECT_EQ(reader.readString(), text);
        reader.finish();
    }
}

TEST(JsonWriter, DoublesReadBackExactly)
{
    // The fixed seed gives the same 500 values on each run.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> seconds(-1e9, 1e10);
    for (int i = 0; i < 500; ++i) {
        const double value = seconds(random);
        JsonWriter writer;
        writer.value(value);
        // The text is a single number, so a comma could only be a decimal or grouping sign taken
        // from a locale.
        ASSERT_FALSE(writer.text().contains(',')) << writer.text().toByteArray().toStdString();
        JsonReader reader(writer.text());
        EXPECT_EQ(reader.readDouble(), value);
    }
}

TEST(JsonWriter, NonFiniteNumbersBecomeNull)
{
    JsonWriter writer;
    writer.beginArray();
    writer.value(std::nan(""));
    writer.value(HUGE_VAL);
    writer.endArray();
    EXPECT_EQ(writer.text(), QByteArray("[null,null]"));
}
