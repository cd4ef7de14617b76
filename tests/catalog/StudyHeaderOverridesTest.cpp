/*
 * Checks the three uses of a set of header corrections: as a table of DICOM element edits, laid
 * over a parsed Dataset in memory, and stored as JSON. In all three an absent field means no
 * correction, while a present empty one is a correction to nothing. The helper parse supplies the
 * datasets for applyOverrides, and readOverrides reads a JSON text to its end.
 */
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "catalog/StudyHeaderOverrides.h"
#include "dicom/DICOMReader.h"
#include "support/DicomBuilder.h"

#include <gtest/gtest.h>

namespace {

using DatabaseFiles::ElementEdit;
using DatabaseFiles::ElementEdits;

// A Tag holds the group in its upper 16 bits and the element in its lower 16, so this one is
// (0008,0005).
constexpr Tag specificCharacterSet = 0x00080005;
constexpr Tag studyDate = 0x00080020;
constexpr Tag modalitiesInStudy = 0x00080061;
constexpr Tag studyDescription = 0x00081030;
constexpr Tag patientName = 0x00100010;
constexpr Tag patientID = 0x00100020;
constexpr Tag patientSex = 0x00100040;
constexpr Tag patientAge = 0x00101010;
constexpr Tag studyComments = 0x00324000;

// The elements go through file bytes and back, so a test starts from a dataset that the reader has
// decoded, not from one put together by hand.
Dataset parse(const dicomtest::DatasetBuilder &builder)
{
    return DICOMReader(dicomtest::shared(dicomtest::buildFile(builder, TransferSyntax::explicitLE))).parse();
}

StudyHeaderOverrides readOverrides(QByteArrayView json)
{
    JsonReader reader(json);
    StudyHeaderOverrides overrides = StudyHeaderOverrides::read(reader);
    reader.finish();
    return overrides;
}

} // namespace

TEST(HeaderOverrides, EditTableHoldsOneEntryPerPresentField)
{
    EXPECT_TRUE(StudyHeaderOverrides().dicomEdits().empty());

    StudyHeaderOverrides all;
    all.patient = "Doe^Jane";
    all.age = "045Y";
    all.sex = "F";
    all.patientID = "P-1";
    all.date = "2024-03-01";
    all.type = "FDG";
    all.comment = "";
    all.modalities = QStringList{"PT", "CT"};
    // Each entry pairs a tag with its value representation and text. The date loses its hyphens,
    // as DA requires, the type goes to the study description, and a backslash, the DICOM value
    // separator, joins the modalities. The empty comment still gets an entry.
    const ElementEdits expected{
        {patientName, {"PN", "Doe^Jane"}},    {patientAge, {"AS", "045Y"}},
        {patientSex, {"CS", "F"}},            {patientID, {"LO", "P-1"}},
        {studyDate, {"DA", "20240301"}},      {studyDescription, {"LO", "FDG"}},
        {studyComments, {"LT", ""}},          {modalitiesInStudy, {"CS", "PT\\CT"}},
    };
    EXPECT_EQ(all.dicomEdits(), expected);

    StudyHeaderOverrides some;
    // A date already without hyphens passes unchanged.
    some.date = "20240301";
    some.modalities = QStringList{};
    EXPECT_EQ(some.dicomEdits(), (ElementEdits{{studyDate, {"DA", "20240301"}}, {modalitiesInStudy, {"CS", ""}}}));
}

TEST(HeaderOverrides, ApplyWritesUtf8TextsAndNeverTheStudyDate)
{
    dicomtest::DatasetBuilder builder;
    // ISO_IR 100 is Latin-1, where the byte 0xFC is U+00FC. The ASSERT below makes sure the file's
    // own name is decoded that way before an override replaces it.
    builder.text(specificCharacterSet, "CS", "ISO_IR 100")
        .text(studyDate, "DA", "20200101")
        .text(studyDescription, "LO", "Original")
        .text(patientName, "PN", "M\xFCller^Hans");
    Dataset dataset = parse(builder);
    ASSERT_EQ(dataset.string(patientName), u"M\u00FCller^Hans"_qs);

    StudyHeaderOverrides overrides;
    overrides.patient = u"S\u00F8rensen^\u00C5se"_qs;
    overrides.date = "2024-03-01";
    overrides.comment = "";
    applyOverrides(dataset, overrides);

    EXPECT_EQ(dataset.string(patientName), u"S\u00F8rensen^\u00C5se"_qs);
    // The date correction does not reach the dataset, although dicomEdits() has an entry for it.
    EXPECT_EQ(dataset.string(studyDate), "20200101");
    EXPECT_EQ(dataset.string(studyDescription), "Original");
    // The file has no comments element, so the empty correction has added one; the empty text
    // alone would not prove that.
    EXPECT_TRUE(dataset.values.contains(studyComments));
    EXPECT_EQ(dataset.string(studyComments), "");
    // The new texts are UTF-8 in a dataset declared as Latin-1, so their tags are recorded. The
    // study date is not among them because it was not written.
    EXPECT_EQ(dataset.utf8Overrides, (std::set<Tag>{patientName, studyComments}));
}

TEST(HeaderOverrides, EmptyOverridesLeaveTheDatasetUnchanged)
{
    dicomtest::DatasetBuilder builder;
    builder.text(studyDate, "DA", "20200101").text(patientName, "PN", "Doe^John");
    Dataset dataset = parse(builder);
    const auto before = dataset.values;
    applyOverrides(dataset, StudyHeaderOverrides());
    EXPECT_EQ(dataset.values, before);
    EXPECT_TRUE(dataset.utf8Overrides.empty());
}

TEST(HeaderOverrides, JsonHoldsOnlyPresentFields)
{
    const QByteArray stored = R"({"patient":"Doe^Jane","date":"2024-03-01"})";
    const StudyHeaderOverrides overrides = readOverrides(stored);
    StudyHeaderOverrides expected;
    expected.patient = "Doe^Jane";
    expected.date = "2024-03-01";
    EXPECT_EQ(overrides, expected);

    JsonWriter writer;
    overrides.write(writer);
    EXPECT_EQ(writer.text(), stored);

    // An unknown member is skipped with all that is nested in it, and an empty list reads as
    // present.
    EXPECT_EQ(readOverrides(R"({"comment":"","modalities":[],"future":{"x":1}})").modalities, QStringList{});
    EXPECT_EQ(readOverrides(R"({"comment":"","modalities":[]})").comment, "");
    // A null counts as absent, unlike an empty text.
    EXPECT_EQ(readOverrides(R"({"sex":null})"), StudyHeaderOverrides());
}

TEST(HeaderOverrides, JsonOfWrongTypeIsRejected)
{
    // Each text is well-formed JSON of the wrong shape: a string for the list, a number for a
    // text, a number inside the list, and an array in place of the object.
    for (const char *json : {R"({"modalities":"CT"})", R"({"patient":1})", R"({"modalities":["CT",2]})", "[]"}) {
        EXPECT_THROW(readOverrides(json), JsonReader::Error) << json;
    }
}

TEST(HeaderOverrides, FullSetSurvivesJson)
{
    StudyHeaderOverrides all;
    all.patient = u"\u5C71\u7530^\u592A\u90CE"_qs;
    all.age = "006M";
    all.sex = "";
    all.patientID = "ID \"quoted\"";
    all.date = "2024-03-01";
    all.type = "PSMA";
    all.comment = "line\nbreak";
    // The repeated PT shows that the corrected modalities are an ordered list and not a set.
    all.modalities = QStringList{"PT", "CT", "PT"};
    JsonWriter writer;
    all.write(writer);
    EXPECT_EQ(readOverrides(writer.text()), all);
}
