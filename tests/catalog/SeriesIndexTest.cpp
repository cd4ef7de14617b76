/*
 * Tests the index entry of one series: the image chosen to represent it, its total of frames, the
 * parsing of instance numbers, and its JSON form. The tests build entries from short lists of
 * instances, and the JSON tests write an entry and read it back, or damage a valid text one member
 * at a time and expect the reader to throw.
 */
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "catalog/SeriesIndex.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Builds a series from instances given as file, order and frames, with an optional source file.
// The keys count up from "1", so instances with equal values stay separate entries.
SeriesIndex seriesOf(std::initializer_list<SeriesIndex::Instance> instances)
{
    SeriesIndex series;
    series.id = "1.2.3";
    int key = 0;
    for (const auto &instance : instances)
        series.images.insert(QString::number(++key), instance);
    return series;
}

// The view does not own its bytes. The temporaries the tests pass live until the call has
// returned, which is long enough.
SeriesIndex readSeries(QByteArrayView json)
{
    JsonReader reader(json);
    SeriesIndex series = SeriesIndex::read(reader);
    reader.finish();
    return series;
}

} // namespace

TEST(SeriesIndex, RepresentativeIsTheUpperMiddleByOrderThenFile)
{
    // With four instances sorted by order, the representative is at index 4 / 2 = 2, which is
    // order 3. With three it is at index 1, which is order 2. The instances are given unsorted, so
    // the position in the list cannot decide.
    EXPECT_EQ(seriesOf({{"/d", 4, 1}, {"/b", 2, 1}, {"/a", 1, 1}, {"/c", 3, 1}}).representativeInstance()->order, 3);
    EXPECT_EQ(seriesOf({{"/a", 1, 1}, {"/b", 2, 1}, {"/c", 3, 1}}).representativeInstance()->order, 2);
    EXPECT_EQ(seriesOf({{"/only", 9, 1}}).representativeInstance()->file, "/only");
    EXPECT_FALSE(seriesOf({}).representativeInstance().has_value());
    // Equal orders fall back on the path in code-point order.
    EXPECT_EQ(seriesOf({{"/c", 0, 1}, {"/a", 0, 1}, {"/b", 0, 1}}).representativeInstance()->file, "/b");
    // Code-point order puts "1.dcm" before "10.dcm", because the dot sorts before the digit 0, and
    // "9.dcm" last. The middle is therefore "10.dcm"; a numeric order would have chosen "9.dcm".
    EXPECT_EQ(seriesOf({{"/x/10.dcm", 0, 1}, {"/x/9.dcm", 0, 1}, {"/x/1.dcm", 0, 1}}).representativeInstance()->file,
              "/x/10.dcm");
}

TEST(SeriesIndex, FrameCountSumsInstancesWithoutOverflow)
{
    EXPECT_EQ(seriesOf({{"/a", 1, 1}, {"/b", 2, 1}, {"/c", 3, 1}, {"/d", 4, 40}}).frameCount(), 43);
    EXPECT_EQ(seriesOf({}).frameCount(), 0);
    const auto huge = std::numeric_limits<std::int64_t>::max();
    // The sum would exceed the largest 64-bit value by 5, so it stops at that value instead of
    // wrapping to a negative count.
    EXPECT_EQ(seriesOf({{"/a", 1, huge}, {"/b", 2, 5}}).frameCount(), huge);
}

TEST(SeriesIndex, InstanceOrderAcceptsOnlyWholeDecimalNumbers)
{
    struct Case {
        const char16_t *text;
        std::int64_t expected;
    };
    // A text that is not a whole number gives 0, not an error, so 0 can also mean an unreadable
    // number. Both 64-bit limits are still read exactly, and one above the upper limit gives 0 and
    // is not clamped.
    const Case cases[] = {
        {u"7", 7},
        {u"+12", 12},
        {u"-3", -3},
        {u"007", 7},
        {u"7.0", 0},
        {u"VII", 0},
        {u"", 0},
        {u"+", 0},
        {u"1 2", 0},
        {u"\uFF17", 0}, // a full-width digit
        {u"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {u"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {u"9223372036854775808", 0},
        {u"99999999999999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(instanceOrder(QString::fromUtf16(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(SeriesIndex, JsonRoundTripKeepsEveryField)
{
    // The values are ones a careless writer would change: a space and a non-ASCII letter in the
    // paths, a negative order and, below, a name with a trailing space.
    SeriesIndex series = seriesOf({{"/data/a b.dcm", -2, 1}, {u"/data/\u00E9.dcm"_qs, 5, 40}});
    series.name = "Series ";
    series.modality = "PT";
    series.info = AcquisitionInfo("20240301", 605, "Early");
    JsonWriter writer;
    series.write(writer);
    EXPECT_EQ(readSeries(writer.text()), series);

    // A missing minute is left out of the text altogether and has to come back as missing, not as
    // 0, which would be a time of day.
    series.info.minute.reset();
    JsonWriter withoutMinute;
    series.write(withoutMinute);
    EXPECT_FALSE(withoutMinute.text().contains("minute"));
    EXPECT_EQ(readSeries(withoutMinute.text()), series);
    EXPECT_FALSE(withoutMinute.text().contains("source")) << "imported files name no source";

    // A copy in the store keeps the file it was copied from.
    SeriesIndex copied = seriesOf({{"/db/DICOM/ab/4f/4f69.dcm", 1, 1, "/media/disc/IM0042"}});
    JsonWriter withSource;
    copied.write(withSource);
    // The comparison is on the exact text, so it also fixes that no space follows the colon and
    // that slashes are not escaped.
    EXPECT_TRUE(withSource.text().contains(R"("source":"/media/disc/IM0042")"));
    EXPECT_EQ(readSeries(withSource.text()), copied);
}

TEST(SeriesIndex, JsonLackingARequiredMemberIsRejected)
{
    const QString valid = R"({"id":"1","name":"n","modality":"CT","info":{"day":"","minute":3,"label":""},)"
                          R"("images":{"k":{"file":"/f","order":1,"frames":1}}})";
    // The unbroken text has to be readable first. Otherwise the throws below could have some other
    // cause than the member that was broken.
    ASSERT_NO_THROW(readSeries(valid.toUtf8()));
    // Each replacement removes or retypes one member.
    const std::pair<QString, QString> breaks[] = {
        {R"("id":"1",)", ""},
        {R"("name":"n",)", ""},
        {R"("modality":"CT",)", ""},
        {R"("info":{"day":"","minute":3,"label":""},)", ""},
        {R"("day":"",)", ""},
        {R"(,"label":"")", ""},
        {R"("file":"/f",)", ""},
        {R"("order":1,)", ""},
        {R"(,"frames":1)", ""},
        {R"("order":1)", R"("order":"1")"},
        {R"("frames":1)", R"("frames":1.5)"},
        {R"("minute":3)", R"("minute":"3")"},
        {R"("images":{"k":{"file":"/f","order":1,"frames":1}})", R"("images":[])"},
        {R"({"k":{"file":"/f","order":1,"frames":1}})", R"({"k":"/f"})"},
    };
    for (const auto &[from, to] : breaks) {
        QString broken = valid;
        broken.replace(from, to);
        // If a pattern no longer matches the text above, the replacement does nothing and the text
        // stays valid. This stops the test with the pattern's name instead of a misleading failure
        // below.
        ASSERT_NE(broken, valid) << from.toStdString();
        EXPECT_THROW(readSeries(broken.toUtf8()), JsonReader::Error) << broken.toStdString();
    }
    // The minute is the one member of this text that may be missing, though a minute of the wrong
    // type is rejected above.
    QString withoutMinute = valid;
    withoutMinute.replace(R"("minute":3,)", "");
    EXPECT_FALSE(readSeries(withoutMinute.toUtf8()).info.minute.has_value());
}
