/*
 * Checks how a DICOM dataset becomes an acquisition day, a minute of the day and a phase label,
 * and what happens to these three values afterwards. Reading tries several tags in turn, merging
 * combines two results into one, and the last tests cover the display text and the JSON form. Most
 * rules are laid out as tables of cases run through one loop, and the tests share nothing but the
 * tag constants.
 */
#include "dicom/AcquisitionInfo.h"

#include "support/DatasetValues.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using dicomtest::datasetOf;

namespace {

constexpr Tag acquisitionDateTime = makeTag(0x0008, 0x002A);
constexpr Tag acquisitionDate = makeTag(0x0008, 0x0022);
constexpr Tag seriesDate = makeTag(0x0008, 0x0021);
constexpr Tag studyDate = makeTag(0x0008, 0x0020);
constexpr Tag acquisitionTime = makeTag(0x0008, 0x0032);
constexpr Tag seriesTime = makeTag(0x0008, 0x0031);
constexpr Tag studyTime = makeTag(0x0008, 0x0030);
constexpr Tag timePointDescription = makeTag(0x0012, 0x0051);
constexpr Tag timePointID = makeTag(0x0012, 0x0050);
constexpr Tag seriesDescription = makeTag(0x0008, 0x103E);
constexpr Tag protocolName = makeTag(0x0018, 0x1030);
constexpr Tag modality = makeTag(0x0008, 0x0060);

} // namespace

// Day and minute are looked for separately, so they may come from different tags. With "nine
// digits" the day is taken from the first eight digits of the date-time, while the minute comes
// from acquisition time 0930, which is 9 * 60 + 30 = 570.
TEST(AcquisitionInfoReading, DayAndMinuteFromTheFirstUsableCandidate)
{
    // The minute counts from midnight, so 10:15 is 615. It is optional because 0 is a valid
    // minute; a missing day is an empty string.
    struct Case {
        const char *what;
        Dataset dataset;
        const char *argument;
        const char *day;
        std::optional<std::int64_t> minute;
    };
    // A UTC offset doesn't shift the result: 10:15 with +0100 stays 615. A non-empty argument
    // replaces the dataset's date-time even when it is unusable, so "none" leads on to the
    // separate date and time tags, 20240313 and 11:00 = 660. Malformed values such as "9:30",
    // "2530" or a seven-digit date are passed over for the next tag. The study date can serve as
    // the day, but the study time gives no minute.
    const Case cases[] = {
        {"date-time alone", datasetOf({{acquisitionDateTime, "20240312101500.123"}}), "", "20240312", 615},
        {"date-time with offset", datasetOf({{acquisitionDateTime, "20240312101500.000000+0100"}}), "", "20240312", 615},
        {"argument wins", datasetOf({{acquisitionDateTime, "20240312101500"}}), "20240101083000", "20240101", 510},
        {"argument without digits", datasetOf({{acquisitionDateTime, "20240312101500"}, {acquisitionDate, "20240313"}, {acquisitionTime, "1100"}}),
         "none", "20240313", 660},
        {"nine digits", datasetOf({{acquisitionDateTime, "202403121"}, {acquisitionTime, "0930"}}), "", "20240312", 570},
        {"malformed acquisition time", datasetOf({{acquisitionTime, "9:30"}, {seriesTime, "093000"}}), "", "", 570},
        {"hours out of range", datasetOf({{acquisitionTime, "2530"}, {seriesTime, "0700"}}), "", "", 420},
        {"study date and time only", datasetOf({{studyDate, "20240312"}, {studyTime, "101500"}}), "", "20240312", std::nullopt},
        {"series date", datasetOf({{acquisitionDate, "2024031"}, {seriesDate, "20240311"}}), "", "20240311", std::nullopt},
        {"nothing", Dataset(), "", "", std::nullopt},
    };
    for (const auto &c : cases) {
        // An empty argument counts as not given, which leaves the dataset's own date-time in play.
        const AcquisitionInfo info(c.dataset, QString::fromLatin1(c.argument));
        EXPECT_EQ(info.day, c.day) << c.what;
        EXPECT_EQ(info.minute, c.minute) << c.what;
    }
}

TEST(AcquisitionInfoReading, PhaseLabelFromTimePointDescriptionOrProtocol)
{
    struct Case {
        const char *modality;
        const char *description;
        const char *protocol;
        const char *label;
    };
    // Words must match whole: "Templates" contains "late" but gives no label, and "Phase1" lacks
    // the space before its number. Blood pool beats "Early", and "Delayed" beats "Late". Numbered
    // labels keep their digits and spacing but get capitals, so "TIME POINT 02" becomes "Time
    // Point 02". "AC BP CT" counts only for modality CT and with all three words, whether split by
    // spaces or a hyphen. The protocol is used only when the description yields nothing, as with
    // "WB".
    const Case cases[] = {
        {"NM", "Early Blood Pool", "", "Blood Pool"},
        {"NM", "WB BLOODPOOL", "", "Blood Pool"},
        {"NM", "Delayed Late", "", "Delayed"},
        {"NM", "Templates", "", ""},
        {"NM", "Phase1", "", ""},
        {"NM", "TIME POINT 02", "", "Time Point 02"},
        {"NM", "timepoint 12 spect", "", "Timepoint 12"},
        {"NM", "Renal phase 2", "", "Phase 2"},
        {"CT", "AC BP CT", "", "Blood Pool"},
        {"CT", "AC-BP  CT", "", "Blood Pool"},
        {"NM", "AC BP CT", "", ""},
        {"CT", "AC BP", "", ""},
        {"NM", "", "Late Static", "Late"},
        {"NM", "WB", "Late Static", "Late"},
        {"NM", "Early", "Late Static", "Early"},
    };
    for (const auto &c : cases) {
        Dataset dataset = datasetOf({{modality, c.modality}, {seriesDescription, c.description}, {protocolName, c.protocol}});
        EXPECT_EQ(AcquisitionInfo(dataset).label, c.label) << c.modality << " " << c.description << " " << c.protocol;
    }

    // The trial time point tags come before the series description and are taken as written:
    // "Visit 3" is no known phase, and "early" keeps its small letter.
    Dataset trial = datasetOf({{timePointDescription, "Visit 3"}, {seriesDescription, "Delayed"}});
    EXPECT_EQ(AcquisitionInfo(trial).label, "Visit 3");
    Dataset trialID = datasetOf({{timePointID, "early"}, {seriesDescription, "Delayed"}});
    EXPECT_EQ(AcquisitionInfo(trialID).label, "early");
}

// Day and minute move together as a pair, while the label follows its own rule: the first one that
// isn't empty stays.
TEST(AcquisitionInfoMerge, KeepsTheEarliestPairAndTheFirstLabel)
{
    AcquisitionInfo info("20240312", std::nullopt, "");
    info.merge({"20240312", 600, "Early"});
    EXPECT_EQ(info, AcquisitionInfo("20240312", 600, "Early"));
    // The earlier day wins although it has no minute. The old 600 is dropped with its day, since
    // keeping it would pair it with a day it wasn't measured on.
    info.merge({"20240311", std::nullopt, "Late"});
    EXPECT_EQ(info, AcquisitionInfo("20240311", std::nullopt, "Early"));

    struct Case {
        const char *what;
        AcquisitionInfo start;
        AcquisitionInfo other;
        AcquisitionInfo expected;
    };
    // Minutes are compared only when the days are equal, including when both are empty; there 600
    // replaces 700, and a known minute replaces a missing one. A known day beats an empty one, and
    // the loser's minute 5 isn't carried over. On a full tie the own values stay, label "A"
    // included.
    const Case cases[] = {
        {"later day stays", {"20240312", 700, ""}, {"20240313", 10, ""}, {"20240312", 700, ""}},
        {"same day, earlier minute", {"20240312", 700, ""}, {"20240312", 650, ""}, {"20240312", 650, ""}},
        {"same day, equal minute", {"20240312", 700, "A"}, {"20240312", 700, "B"}, {"20240312", 700, "A"}},
        {"same day, missing other minute", {"20240312", 700, ""}, {"20240312", std::nullopt, ""}, {"20240312", 700, ""}},
        {"other day empty", {"20240312", std::nullopt, ""}, {"", 5, ""}, {"20240312", std::nullopt, ""}},
        {"own day empty", {"", 5, ""}, {"20240312", std::nullopt, ""}, {"20240312", std::nullopt, ""}},
        {"both days empty", {"", 700, ""}, {"", 600, ""}, {"", 600, ""}},
        {"both days empty, own minute missing", {"", std::nullopt, ""}, {"", 600, ""}, {"", 600, ""}},
    };
    for (const auto &c : cases) {
        // merge() changes the object it is called on, so it works on a copy of the constant table
        // entry.
        AcquisitionInfo merged = c.start;
        merged.merge(c.other);
        EXPECT_EQ(merged, c.expected) << c.what;
    }
}

// 615 splits into 10 hours and 15 minutes, and 5 is padded to 00:05. The separator appears only
// when both parts do, and a day of seven digits is left out rather than shown raw.
TEST(AcquisitionInfo, DisplayTextShowsDateAndTimeButNeverTheLabel)
{
    EXPECT_EQ(AcquisitionInfo("20240312", 615, "Early").displayText(), QString::fromUtf8("2024-03-12 · 10:15"));
    EXPECT_EQ(AcquisitionInfo("", 5, "Early").displayText(), "00:05");
    EXPECT_EQ(AcquisitionInfo("2024031", std::nullopt, "").displayText(), "");
    EXPECT_EQ(AcquisitionInfo().displayText(), "");
}

TEST(AcquisitionInfo, JsonFormWritesMinuteOnlyWhenPresent)
{
    const AcquisitionInfo info("20240312", 615, "Blood Pool");
    const QJsonObject object = info.toJson();
    EXPECT_EQ(object.value("minute").toInteger(), 615);
    // fromJson() returns an optional, so this comparison also fails if the object was rejected.
    EXPECT_EQ(AcquisitionInfo::fromJson(object), info);

    const QJsonObject noMinute = AcquisitionInfo("20240312", std::nullopt, "").toJson();
    EXPECT_FALSE(noMinute.contains("minute"));
    EXPECT_EQ(AcquisitionInfo::fromJson({{"day", "20240312"}, {"label", ""}}), AcquisitionInfo("20240312", std::nullopt, ""));
    // A null minute reads the same as a missing one, although toJson() leaves the key out.
    EXPECT_EQ(AcquisitionInfo::fromJson({{"day", "20240312"}, {"label", ""}, {"minute", QJsonValue::Null}}),
              AcquisitionInfo("20240312", std::nullopt, ""));

    // Day and label are required keys even though their values may be empty.
    EXPECT_FALSE(AcquisitionInfo::fromJson({{"day", "20240312"}}).has_value());
    EXPECT_FALSE(AcquisitionInfo::fromJson({{"label", ""}}).has_value());
    // Wrong types are refused, not converted: a number for the day, or the string "615" for the
    // minute.
    EXPECT_FALSE(AcquisitionInfo::fromJson({{"day", 20240312}, {"label", ""}}).has_value());
    EXPECT_FALSE(AcquisitionInfo::fromJson({{"day", ""}, {"label", ""}, {"minute", "615"}}).has_value());
    EXPECT_FALSE(AcquisitionInfo::fromJson({{"day", ""}, {"label", ""}, {"minute", 6.5}}).has_value());
    // 1e300 is a whole number but doesn't fit 64 bits. The range has to be checked before
    // converting, because casting such a double to an integer is undefined in C++.
    EXPECT_FALSE(AcquisitionInfo::fromJson({{"day", ""}, {"label", ""}, {"minute", 1e300}}).has_value());
}
