/*
 * Turns DICOM date-time text into UTC instants and instants back into day and clock text, and
 * compares both with instants built from calendar parts. Reading is strict and gives no value for
 * malformed text or zone, whereas the clock text falls back to UTC when its offset is unusable.
 */
#include "dicom/DicomDateTime.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

// Takes the parts as UTC and adds them up from the start of the day.
Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int micro = 0)
{
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + microseconds(micro);
}

} // namespace

TEST(DicomDateTime, ReadsOffsetsAndFractionsExactly)
{
    struct Case {
        const char *text;
        const char *zone;
        Instant expected;
    };
    // An offset within the text beats the separate zone: 08:30:00.5 at +0100 is 07:30:00.5 UTC in
    // spite of -0500. A seventh decimal is rounded, so .1234565 gives 123457 microseconds.
    const Case cases[] = {
        {"20240105083000.5+0100", "-0500", utc(2024, 1, 5, 7, 30, 0, 500000)},
        {"20240105083000", "+0100", utc(2024, 1, 5, 7, 30, 0)},
        {"20240105083000", "", utc(2024, 1, 5, 8, 30, 0)},
        {"20240105083000.123456", "", utc(2024, 1, 5, 8, 30, 0, 123456)},
        {"20240105083000.1234565", "", utc(2024, 1, 5, 8, 30, 0, 123457)},
        {"20240105003000-0230", "", utc(2024, 1, 5, 3, 0, 0)},
        {"20231231233000-0100", "", utc(2024, 1, 1, 0, 30, 0)},
    };
    for (const auto &c : cases) {
        const auto instant = dicomDateTime(QString::fromLatin1(c.text), QString::fromLatin1(c.zone));
        ASSERT_TRUE(instant.has_value()) << c.text;
        EXPECT_EQ(*instant, c.expected) << c.text;
    }
}

TEST(DicomDateTime, RefusesDatesAloneTimesAloneAndImpossibleValues)
{
    const char *texts[] = {
        "20240105",          // a date alone
        "083000",            // a time alone
        "202401050830",      // no seconds
        "20240230083000",    // 30 February
        "20241301083000",    // month 13
        "20240105243000",    // hour 24
        "20240105083060",    // second 60
        "2024010508300x",    // a letter
        "20240105083000+01", // a short offset
        "",
        ".",
    };
    for (const char *text : texts)
        EXPECT_FALSE(dicomDateTime(QString::fromLatin1(text), u"").has_value()) << text;
    // The text is fine here; a zone that is no numeric offset is refused, not ignored.
    EXPECT_FALSE(dicomDateTime(u"20240105083000", u"UTC").has_value());
}

TEST(DicomDateTime, DayAndClockFollowTheOffset)
{
    const Instant instant = utc(2024, 1, 5, 23, 30, 15, 999999);
    EXPECT_EQ(dicomDay(instant, u""), "20240105");
    EXPECT_EQ(dicomDay(instant, u"+0100"), "20240106");
    // The fraction .999999 is cut and not rounded, otherwise the clock would show 16 seconds.
    EXPECT_EQ(clockText(instant, u"+0100"), "00:30:15");
    EXPECT_EQ(clockText(instant, u"-0130"), "22:00:15");
    // A malformed offset falls back to UTC rather than failing.
    EXPECT_EQ(clockText(instant, u"+1"), "23:30:15");
    // Instants before the epoch count negative, so the day must be rounded down; rounding towards
    // zero would give the following day.
    EXPECT_EQ(dicomDay(utc(1969, 12, 31, 23, 0, 0), u""), "19691231");
}
