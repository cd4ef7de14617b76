/*
 * Exercises a pool that hands out QStrings for raw bytes, so that equal bytes are decoded once and
 * share storage. Tests go in through text(), which takes a decoder to run when the bytes are not
 * held yet, through asciiText(), which places plain ASCII in blocks and returns a null string for
 * what it declines, and through JsonReader, which takes a pool for member names and values.
 * Sharing is proved by equal constData() pointers, and lookups by a count of decoder runs. Strings
 * must stay readable while the pool grows and after it is destroyed.
 */
#include "base/TextPool.h"

#include "base/JsonReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Adds to decodes only when the pool runs the callback, so an unchanged count after a call means
// the text came from the pool.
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
    // Each path is 11 bytes plus a separator, so they start at 0, 12 and 24. The first and third
    // views have different addresses but equal bytes, so a hit depends on content and not on the
    // pointer.
    const QString first = pooled(pool, std::string_view(document).substr(0, 11), decodes);
    const QString other = pooled(pool, std::string_view(document).substr(12, 11), decodes);
    const QString again = pooled(pool, std::string_view(document).substr(24, 11), decodes);
    EXPECT_EQ(decodes, 2);
    EXPECT_EQ(first, u"/data/a.dcm");
    EXPECT_EQ(other, u"/data/b.dcm");
    EXPECT_EQ(again.constData(), first.constData()) << "one allocation for both";
    EXPECT_EQ(pool.size(), 2u);
}

// Placed texts are copied in runs of bytes: every length, with a byte above
// 0x7F anywhere or nowhere, gives the same text (or none) as a byte-by-byte
// copy, ends in a zero and leaves the texts placed before it untouched.
TEST(TextPool, PlacedTextsAreExactForEveryLengthAndPlaceOfAHighByte)
{
    TextPool pool;
    std::vector<std::pair<QString, QString>> placed; // the text and what it must read
    for (int length = 0; length <= 40; ++length) {
        // high is the index of the one byte above 0x7F, and -1 stands for none. Length 3 therefore
        // gives four inputs, of which only the first is placed.
        for (int high = -1; high < length; ++high) {
            std::string raw;
            // The letters shift with both length and position, so a run copied from a wrong
            // offset, or left over from a neighbouring text, shows up as a mismatch.
            for (int i = 0; i < length; ++i)
                raw += char(i == high ? 0xC3 : 'a' + (length + i) % 26);
            const QString text = pool.asciiText(raw);
            if (length == 0 || high >= 0) {
                EXPECT_TRUE(text.isNull()) << length << " " << high;
                continue;
            }
            ASSERT_EQ(text, QString::fromLatin1(raw.data(), length)) << length;
            EXPECT_EQ(text.constData()[length], u'\0') << length;
            // The expected text is a separate deep copy, so a later placement that overwrote the
            // pool's block could not change both sides alike.
            placed.emplace_back(text, QString::fromLatin1(raw.data(), length));
        }
    }
    for (const auto &[text, expected] : placed)
        EXPECT_EQ(text, expected);
}

// A text longer than the block in use, or than a fresh one, is still placed
// whole (the sanitizer run catches a write past its block); the longest
// placed is a quarter of the largest block.
TEST(TextPool, TextsLongerThanTheFirstBlockArePlacedWhole)
{
    // The pair 2048 and 2049 fixes the limit from both sides. Rows with a nonzero before start in
    // a block already partly used, so 200 followed by 300 also covers a text that has to go in
    // after another one.
    const struct {
        int before; // length of a text placed first, 0 for none
        int length;
        bool placed;
    } cases[] = {
        {0, 255, true}, {0, 256, true}, {0, 257, true}, {0, 530, true}, {0, 2048, true},
        {0, 2049, false}, {200, 300, true}, {100, 2048, true},
    };
    for (const auto &c : cases) {
        TextPool pool;
        const std::string first(std::size_t(c.before), 'f');
        const QString firstText = pool.asciiText(first);
        std::string raw;
        for (int i = 0; i < c.length; ++i)
            raw += char('a' + i % 26);
        const QString text = pool.asciiText(raw);
        if (!c.placed) {
            EXPECT_TRUE(text.isNull()) << c.length;
            continue;
        }
        ASSERT_EQ(text, QString::fromLatin1(raw.data(), c.length)) << c.before << " " << c.length;
        EXPECT_EQ(text.constData()[c.length], u'\0') << c.length;
        EXPECT_EQ(firstText, QString::fromLatin1(first.data(), c.before)) << "the text before is untouched";
        // Placed next so that the check on text below would notice a block position that had not
        // moved past the long text and its terminator.
        const QString after = pool.asciiText("after");
        EXPECT_EQ(after, u"after");
        EXPECT_EQ(text, QString::fromLatin1(raw.data(), c.length)) << "untouched by the text after";
    }
}

TEST(TextPool, ManyTextsSurviveGrowthAndClearForgetsThemAll)
{
    std::vector<std::string> texts;
    // 7919 and 100003 share no factor, so the 5000 products leave distinct remainders, and i = 13
    // gives 102947 - 100003 = 2944. Without duplicates, the first pass must decode exactly 5000
    // times.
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
        // Pointers from the first pass must still match after all the insertions, so growth may
        // not move or copy the character data.
        ASSERT_EQ(again.constData(), first[i].constData()) << i;
    }
    EXPECT_EQ(decodes, 5000);

    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(pooled(pool, texts[17], decodes), QString::fromStdString(texts[17]));
    EXPECT_EQ(decodes, 5001) << "a cleared pool decodes again";
    EXPECT_EQ(pooled(pool, texts[17], decodes), QString::fromStdString(texts[17]));
    EXPECT_EQ(decodes, 5001);

    // First request for this text since clear(), so it is decode 5002; the request after release()
    // makes 5003.
    const QString kept = pooled(pool, texts[18], decodes);
    EXPECT_FALSE(kept.isDetached()) << "still shared with the pool";
    pool.release();
    EXPECT_EQ(pool.size(), 0u);
    // With the pool's reference dropped, kept is the only owner, and its characters must stay
    // valid.
    EXPECT_TRUE(kept.isDetached()) << "a released pool holds no text";
    EXPECT_EQ(pooled(pool, texts[18], decodes), QString::fromStdString(texts[18]));
    EXPECT_EQ(decodes, 5003);
}

TEST(TextPool, TextsLongerThanTheLimitAreNeverKept)
{
    // With a limit of 8, the 5-byte text is decoded once and then found, while the 16-byte text is
    // decoded on both calls: 1 + 2 = 3 decodes and one entry.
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

    // Plain ASCII texts share the pool's blocks; each still behaves as a
    // QString of its own once the pool is gone, and a change to one leaves
    // its neighbours alone.
    const QByteArray more = "{\"k1\":\"ab\",\"k2\":\"\\u00e9t\\u00e9\",\"k3\":\"caf\xc3\xa9\",\"k4\":\"\","
                            "\"k5\":\"xyz\"}";
    // Declared outside the block below so that the strings outlive both the reader and the pool.
    std::vector<QString> keys;
    std::vector<QString> values;
    {
        JsonReader objectReader(more);
        TextPool blocks;
        objectReader.beginObject();
        while (objectReader.nextMember()) {
            keys.push_back(objectReader.memberText(blocks));
            values.push_back(objectReader.readString(blocks));
        }
        objectReader.finish();
    }
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(keys[0], u"k1");
    EXPECT_EQ(keys[4], u"k5");
    EXPECT_EQ(values[0], u"ab");
    EXPECT_EQ(values[1], u"\u00e9t\u00e9");
    EXPECT_EQ(values[2], u"caf\u00e9");
    EXPECT_TRUE(values[3].isEmpty());
    EXPECT_EQ(values[4], u"xyz");
    for (const QString &text : values)
        EXPECT_EQ(text.utf16()[text.size()], 0) << "terminated as every QString";
    // The copy shares characters with values[0] until append() detaches it, so neither the append
    // nor the write to index 0 may reach the original.
    QString changed = values[0];
    changed.append(u"cd");
    changed[0] = u'A';
    // Adds 25 * 40 = 1000 characters, so the text cannot grow inside the space of its 3
    // characters.
    values[4].append(QStringLiteral("-more-than-fits-in-place-").repeated(40));
    EXPECT_EQ(changed, u"Abcd");
    EXPECT_EQ(values[0], u"ab");
    EXPECT_EQ(keys[1], u"k2");
    EXPECT_EQ(values[4].left(5), u"xyz-m");
    // Drops the keys' references while values read from the same pool are still in use.
    keys.clear();
    values[0].append(u'!');
    EXPECT_EQ(values[0], u"ab!");
    EXPECT_EQ(values[4].left(3), u"xyz");
}
