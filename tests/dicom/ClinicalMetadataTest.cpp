/*
 * Checks how ClinicalMetadata picks display values out of a data set for one frame. Small data
 * sets are built in memory, with nested items where a value may sit in the per-frame or shared
 * groups, and the constructor is given the frame index. The tests settle which source wins, how
 * text is decoded and trimmed, and how the fields are joined into the lines shown for a patient.
 */
#include "dicom/ClinicalMetadata.h"

#include "support/DatasetValues.h"

#include <gtest/gtest.h>

using dicomtest::datasetOf;
using dicomtest::setItems;
using dicomtest::setValue;

namespace {

constexpr Tag characterSet = makeTag(0x0008, 0x0005);
constexpr Tag patientName = makeTag(0x0010, 0x0010);
constexpr Tag patientID = makeTag(0x0010, 0x0020);
constexpr Tag institution = makeTag(0x0008, 0x0080);
constexpr Tag acquisitionDate = makeTag(0x0008, 0x0022);
constexpr Tag acquisitionDateTime = makeTag(0x0008, 0x002A);
constexpr Tag perFrame = makeTag(0x5200, 0x9230);
constexpr Tag shared = makeTag(0x5200, 0x9229);
constexpr Tag frameContent = makeTag(0x0020, 0x9111);
constexpr Tag frameDateTime = makeTag(0x0018, 0x9074);
constexpr Tag pixelMeasures = makeTag(0x0028, 0x9110);
constexpr Tag sliceThickness = makeTag(0x0018, 0x0050);

// Builds one item of a frame group. An empty argument leaves its nested sequence out altogether,
// which differs from a sequence holding an empty value and lets a test make the lookup move on to
// the next source.
Dataset frameItem(const std::string &dateTime, const std::string &thickness)
{
    Dataset item;
    if (!dateTime.empty())
        setItems(item, frameContent, {datasetOf({{frameDateTime, dateTime}})});
    if (!thickness.empty())
        setItems(item, pixelMeasures, {datasetOf({{sliceThickness, thickness}})});
    return item;
}

} // namespace

TEST(ClinicalMetadata, PatientNameFollowsCharacterSetAndUtf8Overrides)
{
    Dataset latin = datasetOf({{characterSet, "ISO_IR 100"}, {patientName, "Doe^Jane"}});
    // Frame -1 matches no frame item. patient holds the name for display, with blanks for carets,
    // and patientPN keeps the carets.
    EXPECT_EQ(ClinicalMetadata(latin, -1).patient, "Doe Jane");
    EXPECT_EQ(ClinicalMetadata(latin, -1).patientPN, "Doe^Jane");

    // The bytes are UTF-8 but the set declares Latin-1, so the pair C3 BC reads as the two
    // characters Ã¼. Listing the tag in utf8Overrides makes the same pair read as ü.
    Dataset utf8Bytes = datasetOf({{characterSet, "ISO_IR 100"}, {patientName, "M\xC3\xBCller^J\xC3\xBCrgen"}});
    EXPECT_EQ(ClinicalMetadata(utf8Bytes, -1).patient, QString::fromUtf8("MÃ¼ller JÃ¼rgen"));
    utf8Bytes.utf8Overrides.insert(patientName);
    EXPECT_EQ(ClinicalMetadata(utf8Bytes, -1).patient, QString::fromUtf8("Müller Jürgen"));

    Dataset cyrillic = datasetOf({{characterSet, "ISO_IR 144"}, {patientName, "\xB8\xD2\xD0\xDD\xDE\xD2^\xB8\xD2\xD0\xDD"}});
    EXPECT_EQ(ClinicalMetadata(cyrillic, -1).patient, QString::fromUtf8("Иванов Иван"));
}

TEST(ClinicalMetadata, UndecodableBytesFallBackToThePlainText)
{
    // E9 followed by a blank is not valid UTF-8. The value is still shown, with E9 read as é and
    // the trailing blank trimmed.
    Dataset broken = datasetOf({{characterSet, "ISO_IR 192"}, {institution, "Caf\xE9 "}});
    EXPECT_EQ(ClinicalMetadata(broken, -1).institution, QString::fromUtf8("Café"));
}

TEST(ClinicalMetadata, CaretsBecomeBlanksAfterTrimming)
{
    Dataset dataset = datasetOf({{patientName, " Doe^Jane^^^ "}, {patientID, "\t12345\n"}});
    const ClinicalMetadata metadata(dataset, 0);
    // Trimming comes first and leaves Doe^Jane^^^; the three closing carets then turn into blanks
    // that stay.
    EXPECT_EQ(metadata.patient, "Doe Jane   ");
    EXPECT_EQ(metadata.id, "12345");
}

TEST(ClinicalMetadata, AcquisitionDateTakesTheFirstWellFormedCandidate)
{
    struct Case {
        const char *what;
        std::string frameDateTime;
        std::string date;
        std::string dateTime;
        int frame;
        const char *expected;
    };
    // The sources are tried in the order frame date-time, date, date-time. The sequence holds one
    // item, so frame 1 is already beyond it. A candidate that is too short or holds a letter is
    // passed over: 2024O202 has the letter O, and the date-time 20240303 gives 2024-03-03.
    const Case cases[] = {
        {"frame date-time first", "20240101120000", "20240202", "20240303", 0, "2024-01-01"},
        {"frame beyond the sequence", "20240101120000", "20240202", "20240303", 1, "2024-02-02"},
        {"negative frame", "20240101120000", "20240202", "20240303", -1, "2024-02-02"},
        {"seven-character date", "", "2024020", "20240303101010", 0, "2024-03-03"},
        {"date with a letter", "", "2024O202", "20240303", 0, "2024-03-03"},
        {"none valid", "2024", "2024020", "202403", 0, ""},
        {"nothing at all", "", "", "", 0, ""},
    };
    for (const auto &c : cases) {
        Dataset dataset;
        setItems(dataset, perFrame, {frameItem(c.frameDateTime, "")});
        if (!c.date.empty())
            setValue(dataset, acquisitionDate, c.date);
        if (!c.dateTime.empty())
            setValue(dataset, acquisitionDateTime, c.dateTime);
        EXPECT_EQ(ClinicalMetadata(dataset, c.frame).date, c.expected) << c.what;
    }
}

TEST(ClinicalMetadata, ThicknessComesFromTheFrameThenSharedGroupsThenTheDataSet)
{
    // Three sources hold different values, so the result names its source: 2 from the frame, 3
    // from the shared group, 5 from the data set. Frame 1 has an empty item and frame 7 none, and
    // both fall through to the shared value.
    Dataset dataset = datasetOf({{sliceThickness, "5"}});
    setItems(dataset, shared, {frameItem("", "3")});
    setItems(dataset, perFrame, {frameItem("", "2"), frameItem("", "")});
    EXPECT_EQ(ClinicalMetadata(dataset, 0).thickness, 2.0f);
    EXPECT_EQ(ClinicalMetadata(dataset, 1).thickness, 3.0f);
    EXPECT_EQ(ClinicalMetadata(dataset, 7).thickness, 3.0f);
    // Taking the sources away one after the other uncovers the next, until no thickness is left.
    dataset.items.erase(shared);
    EXPECT_EQ(ClinicalMetadata(dataset, 1).thickness, 5.0f);
    dataset.values.erase(sliceThickness);
    EXPECT_FALSE(ClinicalMetadata(dataset, 1).thickness.has_value());
}

TEST(ClinicalMetadata, PatientLinesListOnlyWhatIsKnown)
{
    ClinicalMetadata onlyID;
    onlyID.id = "12345";
    EXPECT_EQ(onlyID.patientLines(), QStringList{"ID 12345"});

    ClinicalMetadata full;
    full.date = "2024-01-05";
    full.patient = "Doe Jane";
    full.id = "7";
    full.age = "045Y";
    EXPECT_EQ(full.patientLines(), (QStringList{"2024-01-05", "Doe Jane", "ID 7", "045Y"}));
    // Age and sex share the last line. The dot stands between them when both are known, so sex
    // alone is a bare F.
    full.sex = "F";
    EXPECT_EQ(full.patientLines().last(), QString::fromUtf8("045Y · F"));
    full.age.clear();
    EXPECT_EQ(full.patientLines().last(), "F");
    EXPECT_TRUE(ClinicalMetadata().patientLines().isEmpty());
}

TEST(ClinicalMetadata, SetDateOverridesDisplayAndStudyDate)
{
    // The data set is a temporary that ends with this statement, so the metadata read below must
    // hold its own values.
    ClinicalMetadata metadata(datasetOf({{makeTag(0x0008, 0x0020), "19990101"}}), -1);
    EXPECT_EQ(metadata.studyDate, "19990101");
    // The date is given in display form; studyDate takes it without the dashes.
    metadata.setDate("2024-03-12");
    EXPECT_EQ(metadata.date, "2024-03-12");
    EXPECT_EQ(metadata.studyDate, "20240312");
}
