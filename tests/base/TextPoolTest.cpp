#include "base/TextPool.h"

#include "base/JsonReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

QString pooled(TextPool &pool, std::string_view raw, int &decodes)
{
    return pool.text(raw, [&] {
        ++decodes;
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    });
}

} // namespace

TEST(TextPool, RepeatedBytesAreDecodedOnceAndShared)
{
    const std::string document = "/data/a.dcm|/data/b.dcm|/data/a.dcm|";
    TextPool pool;
    int decodes = 0;
    const QString first = pooled(pool, std::string_view(document).substr(0, 11), decodes);
    const QString other = pooled(pool, std::string_view(document).substr(12, 11), decodes);
    const QString again = pooled(pool, std::string_view(document).substr(24, 11), decodes);
    EXPECT_EQ(decodes, 2);
    EXPECT_EQ(first, u"/data/a.dcm");
    EXPECT_EQ(other, u"/data/b.dcm");
    EXPECT_EQ(again.constData(), first.constData()) << "one allocation for both";
    EXPECT_EQ(pool.size(), 2u);
}

TEST(TextPool, ManyTextsSurviveGrowthAndClearForgetsThemAll)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i)
        texts.push_back("1.2.840." + std::to_string(i * 7919 % 100003));
    TextPool pool;
    int decodes = 0;
    std::vector<QString> first;
    for (const std::string &text : texts)
        first.push_back(pooled(pool, text, decodes));
    ASSERT_EQ(decodes, 5000);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QString again = pooled(pool, texts[i], decodes);
        ASSERT_EQ(again, QString::fromStdString(texts[i]));
        ASSERT_EQ(again.constData(), first[i].constData()) << i;
    }
    EXPECT_EQ(decodes, 5000);

    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(pooled(pool, texts[17], decodes), QString::fromStdString(texts[17]));
    EXPECT_EQ(decodes, 5001) << "a cleared pool decodes again";
    EXPECT_EQ(pooled(pool, texts[17], decodes), QString::fromStdString(texts[17]));
    EXPECT_EQ(decodes, 5001);
}

TEST(TextPool, TextsLongerThanTheLimitAreNeverKept)
{
    TextPool pool(8);
    int decodes = 0;
    pooled(pool, "short", decodes);
    pooled(pool, "short", decodes);
    pooled(pool, "much longer text", decodes);
    pooled(pool, "much longer text", decodes);
    EXPECT_EQ(decodes, 3);
    EXPECT_EQ(pool.size(), 1u);
}

TEST(TextPool, ReaderSharesRepeatedStringsWithEscapesResolved)
{
    const QByteArray json = R"(["a\"b","a\"b","a\u0022b","plain","plain"])";
    JsonReader reader(json);
    TextPool pool;
    std::vector<QString> texts;
    reader.beginArray();
    while (reader.nextElement())
        texts.push_back(reader.readString(pool));
    reader.finish();
    ASSERT_EQ(texts.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(texts[std::size_t(i)], u"a\"b") << i;
    EXPECT_EQ(texts[1].constData(), texts[0].constData());
    EXPECT_EQ(texts[3], u"plain");
    EXPECT_EQ(texts[4].constData(), texts[3].constData());
}
