/*
 * Follows a StudyRecord from DICOM datasets through the display helpers and the JSON catalogue to
 * the merge with a copy changed elsewhere. The helpers at the top make the inputs: recordOf and
 * dataset go through real file bytes, minimalRecord and fullRecord give a sparse and a rich
 * record, and largeCatalogue gives enough text to be split over a thread pool. encodedInOne and
 * readInOne are the reference: the pooled code must give the same bytes, records and refusals as
 * one writer and one reader. Decoding is all or nothing, so one bad record makes the whole
 * catalogue unreadable.
 */
#include "catalog/StudyRecord.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "dicom/DICOMReader.h"
#include "base/ImportError.h"
#include "support/DicomBuilder.h"
#include "volume/ReferenceSeries.h"

#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <limits>
#include <map>
#include <random>
#include <string_view>

namespace {

constexpr Tag sopInstanceUID = 0x00080018;
constexpr Tag studyDate = 0x00080020;
constexpr Tag acquisitionDate = 0x00080022;
constexpr Tag modality = 0x00080060;
constexpr Tag studyDescription = 0x00081030;
constexpr Tag seriesDescription = 0x0008103E;
constexpr Tag patientName = 0x00100010;
constexpr Tag patientID = 0x00100020;
constexpr Tag patientSex = 0x00100040;
constexpr Tag patientAge = 0x00101010;
constexpr Tag patientBirthDate = 0x00100030;
constexpr Tag seriesInstanceUID = 0x0020000E;
constexpr Tag seriesNumber = 0x00200011;
constexpr Tag instanceNumber = 0x00200013;
constexpr Tag numberOfFrames = 0x00280008;

// Tags outside the table are written as LO, the type of the descriptions and the patient ID.
std::string vrOf(Tag tag)
{
    static const std::map<Tag, std::string> vrs{
        {sopInstanceUID, "UI"}, {studyDate, "DA"},   {acquisitionDate, "DA"}, {modality, "CS"},
        {patientName, "PN"},    {patientSex, "CS"},  {patientAge, "AS"},      {seriesInstanceUID, "UI"},
        {seriesNumber, "IS"},   {instanceNumber, "IS"}, {numberOfFrames, "IS"},
    };
    const auto found = vrs.find(tag);
    return found == vrs.end() ? "LO" : found->second;
}

dicomtest::Bytes fileBytes(const std::map<Tag, std::string> &texts)
{
    dicomtest::DatasetBuilder builder;
    // A std::map runs in ascending tag order, the order in which DICOM wants the elements, so
    // tests may list their tags in any order.
    for (const auto &[tag, value] : texts)
        builder.text(tag, vrOf(tag), value);
    return dicomtest::buildFile(builder, TransferSyntax::explicitLE);
}

Dataset dataset(const std::map<Tag, std::string> &texts)
{
    return DICOMReader(dicomtest::shared(fileBytes(texts))).parse();
}

// The UID and the folder are passed in and do not come from the dataset;
// TakesPatientFieldsFromTheFirstDataset expects these same two values.
StudyRecord recordOf(const std::map<Tag, std::string> &texts)
{
    return StudyRecord("1.2.3", "/scan", dataset(texts));
}

// The optional members stay absent. WritesCompactJsonWithOnlyPresentMembers pins the exact JSON of
// such a record, so a field set here would change that test too.
StudyRecord minimalRecord(const QString &id)
{
    StudyRecord record;
    record.id = id;
    record.folder = "/d";
    return record;
}

// Every field set, with texts that need escaping and a fractional date.
StudyRecord fullRecord()
{
    // sourceRecords stays absent here; the tests that need nested records add them.
    StudyRecord record;
    record.id = "1.2.840.1";
    record.patient = u"M\u00FCller \"Hans\""_qs;
    record.age = "045Y";
    record.patientID = "P\\1";
    record.date = "2024-03-01";
    record.title = "PET/CT\tWhole body";
    record.folder = u"/data/\u5C71\u7530"_qs;
    record.modalities = {"CT", "PT"};
    record.files = {"/data/a.dcm", "/data/b.dcm"};
    record.mergedInto = "1.2.840.0";
    record.keyImageSeriesUID = "2.25.1";
    record.statusName = "Read";
    // 1.0 / 3.0 has no exact decimal form, so a round trip keeps it only if numbers are written
    // with enough digits to give back the same double.
    record.statusRGB = std::vector<double>{0.1, 0.25, 1.0 / 3.0};
    // createUuid() gives a new id at each call, so two full records are never equal. A test that
    // compares has to copy one record and not call this function twice.
    record.reports = std::vector<StudyReport>{{QUuid::createUuid(), "Report.docx"}};
    // Empty and yet present, as is typeOverride below: a round trip must not turn either into an
    // absent value.
    record.sex = "";
    StudyHeaderOverrides overrides;
    overrides.patient = "Doe^Jane";
    overrides.modalities = QStringList{"PT", "CT"};
    record.metadataOverride = overrides;
    record.comment = "second\nline";
    record.detectedType = "FDG";
    record.typeOverride = "";
    record.importedAt = 756789012.123456789;
    record.classificationVersion = 2;
    SeriesIndex series;
    series.id = "1.2.840.1.5";
    series.name = "Series ";
    series.modality = "PT";
    series.info = AcquisitionInfo("20240301", 600, "Early");
    series.images.insert("1.2.840.1.5.1", {"/data/a.dcm", 3, 40});
    // An image whose file has no SOP instance UID is keyed by its path, as
    // KeysInstancesBySOPInstanceUIDOrPath shows.
    series.images.insert("/data/b.dcm", {"/data/b.dcm", 0, 1});
    record.series = SeriesTable{{series.id, series}};
    return record;
}

std::vector<StudyRecord> roundTrip(const std::vector<StudyRecord> &records)
{
    return StudyRecord::decodeCatalogue(StudyRecord::encodeCatalogue(records));
}

// Returns an empty text when the JSON decodes, so a comparison with the expected message also
// fails for a catalogue that should have been refused. Exceptions other than ImportError pass
// through and fail the test.
QString unreadableMessage(const QByteArray &json)
{
    try {
        StudyRecord::decodeCatalogue(json);
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

// A catalogue large enough to be coded in several runs, whose texts hold
// every character that could be taken for the end of a record.
std::vector<StudyRecord> largeCatalogue(int studies)
{
    std::vector<StudyRecord> records;
    for (int s = 0; s < studies; ++s) {
        // Studies 3, 10, 17 and so on are full records among minimal ones.
        StudyRecord record = s % 7 == 3 ? fullRecord() : minimalRecord({});
        record.id = QStringLiteral("1.2.826.%1").arg(s);
        // The text imitates the join of two records and ends in a backslash, which JSON writes as
        // two right before the closing quote. A splitter that took that quote for an escaped one,
        // or these brackets for real ones, would cut in the wrong place.
        record.title = QStringLiteral("end}] \\\"},{\"id\":\"x%1\\").arg(s);
        record.comment = s % 2 ? QStringLiteral("\\") : QStringLiteral("]");
        record.folder = QStringLiteral("/data/%1").arg(s);
        // A full record brings a series of its own, which is kept beside the CT series added
        // below; a minimal one starts with an empty table.
        SeriesTable table = record.series.value_or(SeriesTable());
        SeriesIndex series;
        series.id = record.id + QStringLiteral(".1");
        series.name = QStringLiteral("CT {%1}").arg(s % 3);
        series.modality = QStringLiteral("CT");
        // Gives 20 to 168 images: s = 4 makes 20 + 37 * 4 = 168. The records therefore differ
        // widely in length.
        for (int i = 0; i < 20 + 37 * (s % 5); ++i) {
            const QString file = record.folder + QStringLiteral("/IM%1 \"q\".dcm").arg(i);
            series.images.insert(series.id + QStringLiteral(".%1").arg(i), {file, i, 1});
            // The path is also listed in files, because InstanceFilesShareTheTextOfTheRecordsFiles
            // looks up each instance's file there.
            record.files.insert(file);
        }
        table.insert(series.id, series);
        record.series = table;
        // Studies 5, 16, 27 and so on carry nested records, so the join of two records also occurs
        // below the top level, where the catalogue must not be split.
        if (s % 11 == 5)
            record.sourceRecords = std::vector<StudyRecord>{fullRecord(), minimalRecord(QStringLiteral("]},"))};
        records.push_back(record);
    }
    return records;
}

// The catalogue as one writer writes it, record after record.
QByteArray encodedInOne(const std::vector<StudyRecord> &records)
{
    JsonWriter writer;
    writer.beginArray();
    for (const StudyRecord &record : records)
        record.write(writer);
    writer.endArray();
    return writer.take();
}

// The catalogue as one strict read of the whole text reads it; nothing when
// the text is not a catalogue.
std::optional<std::vector<StudyRecord>> readInOne(const QByteArray &json)
{
    try {
        JsonReader reader(json);
        std::vector<StudyRecord> records;
        reader.beginArray();
        while (reader.nextElement())
            records.push_back(StudyRecord::read(reader));
        // Without this, a catalogue followed by a stray bracket would count as readable, and
        // decodeCatalogue would be measured against too lax a reference.
        reader.finish();
        return records;
    } catch (const JsonReader::Error &) {
        return std::nullopt;
    }
}

// A wrong message is reported at once, but the result is still nothing, so the caller's comparison
// with readInOne goes on.
std::optional<std::vector<StudyRecord>> decoded(const QByteArray &json, QThreadPool *pool)
{
    try {
        return StudyRecord::decodeCatalogue(json, pool);
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, "The study catalogue could not be read.");
        return std::nullopt;
    }
}

} // namespace

// ---- building from data sets ----------------------------------------------

TEST(StudyRecordInit, TakesPatientFieldsFromTheFirstDataset)
{
    // importedAt is taken from the clock during construction, so it can only be bracketed by a
    // reading before and one after.
    const double before = catalogueSecondsNow();
    const StudyRecord record = recordOf({{patientName, "Doe^Jane^Q"}, {patientID, "ID7"}, {patientAge, "045Y"},
                                         {studyDescription, "PET/CT"}});
    EXPECT_EQ(record.id, "1.2.3");
    EXPECT_EQ(record.folder, "/scan");
    // The carets between the parts of a DICOM name become spaces.
    EXPECT_EQ(record.patient, "Doe Jane Q");
    EXPECT_EQ(record.patientID, "ID7");
    EXPECT_EQ(record.age, "045Y");
    EXPECT_EQ(record.sex, QString()); // present although the file has no sex
    EXPECT_EQ(record.title, "PET/CT");
    // The constructor leaves modalities, files and series to add(), so a new record has none of
    // them yet.
    EXPECT_TRUE(record.modalities.isEmpty());
    EXPECT_TRUE(record.files.isEmpty());
    EXPECT_FALSE(record.series.has_value());
    EXPECT_FALSE(record.classificationVersion.has_value());
    ASSERT_TRUE(record.importedAt.has_value());
    EXPECT_GE(*record.importedAt, before);
    EXPECT_LE(*record.importedAt, catalogueSecondsNow());
    EXPECT_EQ(recordOf({}).title, "");
}

TEST(StudyRecordInit, WithoutAStoredAgeTheAgeFollowsFromTheBirthDate)
{
    // Born on 15 October 1960, the patient has not had the birthday by 5 January 2024: 2024 - 1960
    // - 1 = 63, padded to three digits. A stored age wins even where it disagrees, and without a
    // birth date the age stays empty.
    EXPECT_EQ(recordOf({{patientBirthDate, "19601015"}, {studyDate, "20240105"}}).age, "063Y");
    EXPECT_EQ(recordOf({{patientBirthDate, "19601015"}, {studyDate, "20240105"}, {patientAge, "062Y"}}).age, "062Y");
    EXPECT_EQ(recordOf({{studyDate, "20240105"}}).age, "");
}

TEST(StudyRecordInit, StudyDateIsHyphenatedOrFallsBackToTheAcquisitionDate)
{
    struct Case {
        std::map<Tag, std::string> texts;
        QString expected;
    };
    // Eight characters are enough for a study date, whatever they are: ABCDEFGH is still cut into
    // four, two and two. The seven of 2024031 count as no date and give way to the acquisition
    // date.
    const Case cases[] = {
        {{{studyDate, "20240301"}}, "2024-03-01"},
        {{{studyDate, "2024031"}, {acquisitionDate, "20240305"}}, "2024-03-05"},
        {{{studyDate, "ABCDEFGH"}}, "ABCD-EF-GH"},
        {{{studyDate, "20240301"}, {acquisitionDate, "20240305"}}, "2024-03-01"},
        {{{acquisitionDate, "20240305"}}, "2024-03-05"},
        {{}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(recordOf(c.texts).date, c.expected);
}

TEST(StudyRecordAdd, CollectsFilesAndFoldsRadiographyModalities)
{
    StudyRecord record = recordOf({});
    record.add(dataset({{modality, "CR"}}), "/a");
    record.add(dataset({{modality, "DX"}}), "/b");
    record.add(dataset({{modality, "DX"}}), "/b");
    EXPECT_EQ(record.modalities, QSet<QString>{"XR"});
    EXPECT_EQ(record.files, (QSet<QString>{"/a", "/b"}));
    // A file without a modality is not skipped: it adds the empty text to the set.
    record.add(dataset({}), "/c");
    EXPECT_EQ(record.modalities, (QSet<QString>{"XR", ""}));
}

TEST(StudyRecordIndex, DatasetWithoutSeriesUIDChangesNothing)
{
    StudyRecord record = recordOf({});
    const StudyRecord before = record;
    // Without a series UID indexing stops before it touches anything, so even the FDG in the
    // description is not taken as the detected type.
    record.indexDataset(dataset({{sopInstanceUID, "1.1"}, {studyDescription, "FDG"}}), "/a");
    EXPECT_EQ(record, before);
    EXPECT_FALSE(record.classificationVersion.has_value());
}

TEST(StudyRecordIndex, KeysInstancesBySOPInstanceUIDOrPath)
{
    StudyRecord record = recordOf({});
    record.add(dataset({{sopInstanceUID, "1.1"}, {seriesInstanceUID, "9"}}), "/first");
    // The same UID again replaces the earlier entry, so /second remains. Files without a UID use
    // their paths as keys and therefore do not displace each other.
    record.add(dataset({{sopInstanceUID, "1.1"}, {seriesInstanceUID, "9"}}), "/second");
    record.add(dataset({{seriesInstanceUID, "9"}}), "/x");
    record.add(dataset({{seriesInstanceUID, "9"}}), "/y");
    ASSERT_TRUE(record.series.has_value());
    const SeriesIndex &series = record.series->value("9");
    // The keys come out sorted, and the slash (0x2F) sorts before the digit 1 (0x31), so the paths
    // stand before the UID.
    EXPECT_EQ(series.images.keys(), (QStringList{"/x", "/y", "1.1"}));
    EXPECT_EQ(series.images.value("1.1").file, "/second");
    EXPECT_EQ(series.images.value("/x").file, "/x");
    EXPECT_EQ(record.classificationVersion, 2);
}

TEST(StudyRecordIndex, NamesTheSeriesFromItsFirstFile)
{
    struct Case {
        std::map<Tag, std::string> first;
        QString expected;
    };
    // The description comes first and then the series number. With neither, the bare prefix
    // remains, with its trailing blank.
    const Case cases[] = {
        {{{seriesDescription, "WB MAC"}, {seriesNumber, "4"}}, "WB MAC"},
        {{{seriesNumber, "4"}}, "Series 4"},
        {{}, "Series "},
    };
    for (const auto &c : cases) {
        StudyRecord record = recordOf({});
        auto first = c.first;
        first[seriesInstanceUID] = "9";
        first[modality] = "PT";
        record.add(dataset(first), "/a");
        // This file joins an existing series, so its description and modality must leave no trace
        // in it.
        record.add(dataset({{seriesInstanceUID, "9"}, {seriesDescription, "Later"}, {modality, "CT"}}), "/b");
        EXPECT_EQ(record.series->value("9").name, c.expected);
        EXPECT_EQ(record.series->value("9").modality, "PT");
        EXPECT_EQ(record.series->value("9").id, "9");
    }
}

TEST(StudyRecordIndex, ReadsInstanceNumbersAndFrameCounts)
{
    StudyRecord record = recordOf({});
    // Blanks around an instance number are accepted, but 7.0 and VII are not whole numbers and
    // give order 0. A frame count that is missing, zero or not a number counts as one, so the sum
    // is 1 + 1 + 40 + 1 + 1 = 44.
    const std::pair<std::string, std::string> files[] = {
        {" 7 ", ""}, {"7.0", ""}, {"VII", "40"}, {"2", "0"}, {"3", "abc"},
    };
    int n = 0;
    for (const auto &[number, frames] : files) {
        std::map<Tag, std::string> texts{{seriesInstanceUID, "9"}, {instanceNumber, number}};
        // An empty text here leaves the element out of the file altogether.
        if (!frames.empty())
            texts[numberOfFrames] = frames;
        record.add(dataset(texts), QString("/f%1").arg(++n));
    }
    const SeriesIndex &series = record.series->value("9");
    EXPECT_EQ(series.images.value("/f1").order, 7);
    EXPECT_EQ(series.images.value("/f2").order, 0);
    EXPECT_EQ(series.images.value("/f3").order, 0);
    EXPECT_EQ(series.images.value("/f3").frames, 40);
    EXPECT_EQ(series.images.value("/f4").frames, 1); // an invalid frame count counts as one
    EXPECT_EQ(series.images.value("/f5").frames, 1);
    EXPECT_EQ(series.frameCount(), 44);
}

TEST(StudyRecordIndex, KeepsTheEarliestAcquisitionAndTheStrongestStudyType)
{
    StudyRecord record = recordOf({});
    // The days arrive as 5, 1 and 9 March and then none, so neither the first nor the last file
    // decides. PSMA displaces FDG and stays when Bone follows, and the last file, without type or
    // date, clears nothing.
    record.add(dataset({{acquisitionDate, "20240305"}, {seriesInstanceUID, "9"}, {studyDescription, "FDG PET"}}), "/a");
    EXPECT_EQ(record.detectedType, "FDG");
    record.add(dataset({{acquisitionDate, "20240301"}, {seriesInstanceUID, "9"}, {seriesDescription, "PSMA"}}), "/b");
    record.add(dataset({{acquisitionDate, "20240309"}, {seriesInstanceUID, "9"}, {seriesDescription, "Bone"}}), "/c");
    record.add(dataset({{seriesInstanceUID, "9"}}), "/d");
    EXPECT_EQ(record.detectedType, "PSMA");
    EXPECT_EQ(record.series->value("9").info.day, "20240301");
}

// ---- display helpers ------------------------------------------------------

TEST(StudyRecordDisplay, ModalityListCombinesPETAndCT)
{
    struct Case {
        QSet<QString> modalities;
        std::optional<QStringList> overridden;
        QString expected;
    };
    // PT and CT merge only when both are there, so {"CT", "XR"} keeps its CT. The result is sorted
    // with the combined name in its place, MR before PTCT. An override replaces the stored set,
    // its repeated PT counts once, and an empty list shows nothing.
    const Case cases[] = {
        {{"PT", "CT", "MR"}, std::nullopt, "MR / PTCT"},
        {{"CT", "XR"}, std::nullopt, "CT / XR"},
        {{"NM", "CT", "MG"}, std::nullopt, "CT / MG / NM"},
        {{"MR"}, QStringList{"CT", "PT", "PT"}, "PTCT"},
        {{"MR"}, QStringList{}, ""},
        {{}, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        StudyRecord record;
        record.modalities = c.modalities;
        if (c.overridden) {
            StudyHeaderOverrides overrides;
            overrides.modalities = c.overridden;
            record.metadataOverride = overrides;
        }
        EXPECT_EQ(record.modalityText(), c.expected);
    }
    StudyRecord withOtherOverride;
    withOtherOverride.modalities = {"MR"};
    // An override without a modality list leaves the stored set in force.
    withOtherOverride.metadataOverride = StudyHeaderOverrides();
    EXPECT_EQ(withOtherOverride.modalityList(), QStringList{"MR"});
}

// The workstation's key images are Secondary Captures ("OT"): they are not
// a modality of the study, unless another series of it is one too.
TEST(StudyRecordDisplay, KeyImagesAddNoModality)
{
    const auto entry = [](const char *id, const char *modality) {
        SeriesIndex index;
        index.id = QString::fromLatin1(id);
        index.modality = QString::fromLatin1(modality);
        return index;
    };
    StudyRecord record;
    record.modalities = {"CT", "PT", "OT"};
    record.series = SeriesTable{{"1", entry("1", "CT")}, {"2", entry("2", "PT")}, {"9", entry("9", "OT")}};
    EXPECT_EQ(record.modalityText(), "OT / PTCT") << "no key-image series named";
    // Naming series 9 removes OT only because no other series has that modality. The answer thus
    // depends on the series table and not just on the modality set, as series 3 shows below.
    record.keyImageSeriesUID = QStringLiteral("9");
    EXPECT_EQ(record.modalityText(), "PTCT");
    record.series->insert("3", entry("3", "OT"));
    EXPECT_EQ(record.modalityText(), "OT / PTCT") << "a captured series of the study's own";
}

TEST(StudyRecordDisplay, AgeInDaysIsCheckedArithmetic)
{
    struct Case {
        // In UTF-16 the emoji of the last case takes two code units, and both have to go as the
        // unit for 12 to be left.
        const char16_t *age;
        std::int64_t expected;
    };
    // The last character is the unit and the rest is the number. Y counts 365 days, M 30, W 7 and
    // any other unit one, so 045Y is 45 * 365 = 16425, while in "45" the 5 is taken for the unit
    // and leaves 4. The result is -1 when there is no whole number or the product leaves 64 bits:
    // 25300000000000000 * 365 is about 9.234e18, above the limit of about 9.223e18.
    const Case cases[] = {
        {u"045Y", 16425},
        {u"002M", 60},
        {u"+2M", 60},
        {u"-3W", -21},
        {u"2W", 14},
        {u"10D", 10},
        {u"45", 4},
        {u"3y", 3}, // units are case-sensitive: any other unit counts days
        {u"", -1},
        {u"Y", -1},
        {u"4.5Y", -1},
        {u" 45Y", -1},
        {u"+Y", -1},
        {u"9223372036854775807D", std::numeric_limits<std::int64_t>::max()},
        {u"-9223372036854775808D", std::numeric_limits<std::int64_t>::min()},
        {u"9223372036854775808D", -1},
        {u"25300000000000000Y", -1}, // parses, but the product overflows
        {u"-25300000000000000Y", -1},
        {u"12\U0001F600", 12}, // a unit outside the Basic Multilingual Plane
    };
    for (const auto &c : cases) {
        StudyRecord record;
        record.age = QString::fromUtf16(c.age);
        EXPECT_EQ(record.ageInDays(), c.expected) << record.age.toStdString();
    }
}

TEST(StudyRecordDisplay, UserTypeWinsEvenWhenEmpty)
{
    StudyRecord record;
    EXPECT_EQ(record.studyType(), "");
    record.detectedType = "FDG";
    EXPECT_EQ(record.studyType(), "FDG");
    // An empty override is a choice of no type and hides the detected one; only an absent override
    // lets FDG through.
    record.typeOverride = "";
    EXPECT_EQ(record.studyType(), "");
    record.typeOverride = "PSMA";
    EXPECT_EQ(record.studyType(), "PSMA");
}

TEST(StudyRecordDisplay, ApplyShowsOverriddenPatientFieldsOnly)
{
    StudyRecord record = fullRecord();
    StudyRecord cleared = record;
    // Removing the correction brings no earlier values back: the shown fields stay as they are,
    // and only metadataOverride goes.
    cleared.apply(std::nullopt);
    StudyRecord expected = record;
    expected.metadataOverride.reset();
    EXPECT_EQ(cleared, expected);

    StudyHeaderOverrides overrides;
    overrides.patient = "Roe^Richard";
    overrides.age = "050Y";
    overrides.sex = "M";
    overrides.patientID = "NEW";
    overrides.date = "2020-01-02";
    overrides.type = "Bone";
    overrides.comment = "ignored";
    overrides.modalities = QStringList{"NM"};
    record.apply(overrides);
    EXPECT_EQ(record.metadataOverride, overrides);
    // Patient, age, sex, ID and date are copied into the shown fields, the name with its caret
    // turned into a space. Comment, type and modalities stay in metadataOverride alone, so the
    // record keeps its own values for them.
    EXPECT_EQ(record.patient, "Roe Richard");
    EXPECT_EQ(record.age, "050Y");
    EXPECT_EQ(record.sex, "M");
    EXPECT_EQ(record.patientID, "NEW");
    EXPECT_EQ(record.date, "2020-01-02");
    EXPECT_EQ(record.comment, "second\nline");
    EXPECT_EQ(record.typeOverride, "");
    EXPECT_EQ(record.modalities, (QSet<QString>{"CT", "PT"}));

    StudyHeaderOverrides onlyAge;
    onlyAge.age = "001D";
    // A later correction replaces the stored one, but the fields it lacks are not reset, so the
    // patient is still the one from the call before.
    record.apply(onlyAge);
    EXPECT_EQ(record.patient, "Roe Richard");
    EXPECT_EQ(record.age, "001D");
}

// ---- the catalogue file ---------------------------------------------------

TEST(StudyCatalogue, SameBytesAndRecordsWithOneThreadAndWithMany)
{
    const std::vector<StudyRecord> records = largeCatalogue(120);
    const QByteArray reference = encodedInOne(records);
    // 1 << 20 is 1048576 bytes. A smaller catalogue would still pass the comparisons below, but
    // might no longer be coded in several runs.
    ASSERT_GT(reference.size(), 1 << 20) << "several runs of records";
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    // No pool, a given pool and the default argument must all give the reference bytes: how the
    // work was divided must not show in the file.
    EXPECT_EQ(StudyRecord::encodeCatalogue(records, nullptr), reference);
    EXPECT_EQ(StudyRecord::encodeCatalogue(records, &pool), reference);
    EXPECT_EQ(StudyRecord::encodeCatalogue(records), reference);

    EXPECT_EQ(StudyRecord::decodeCatalogue(reference, nullptr), records);
    EXPECT_EQ(StudyRecord::decodeCatalogue(reference, &pool), records);
    // This checks the reference itself, since the damage test uses readInOne as its judge.
    EXPECT_EQ(readInOne(reference), records);

    // Layout around the records does not matter either.
    QByteArray spaced = reference;
    // Only real joins between objects match. Inside a text the quote before id is written with a
    // backslash, so the imitated joins in the titles stay untouched.
    spaced.replace("},{\"id\"", " }\n ,\t{\"id\"");
    spaced = " \n" + spaced + "\r\n";
    EXPECT_EQ(StudyRecord::decodeCatalogue(spaced, &pool), records);
}

// The split of a large catalogue reads its text in runs of bytes: escapes,
// quotes and brackets inside texts, at every place relative to such a run,
// still belong to their texts.
TEST(StudyCatalogue, EscapedTextsAtEveryOffsetSplitAsOneStrictReadWould)
{
    std::vector<StudyRecord> records = largeCatalogue(40);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int k = int(i);
        // The filler shifts the risky characters by a different amount in each record: k = 10
        // gives 70 letters, k = 20 gives 140 - 131 = 9. Escaping doubles the backslashes and adds
        // one for the quote, so three become 2 * 3 + 1 = 7; an odd count means that the quote
        // belongs to the text.
        records[i].title = QString(k * 7 % 131, u'x') + QString(k % 5, u'\\') + QStringLiteral("\"},{[") +
                           QString(k % 3, u'\\') + QStringLiteral("\u00e9\"]");
        // The opposite case: one to four backslashes at the very end become two to eight, and
        // after an even count the quote does close the text.
        records[i].comment = QString(k % 64, u'y') + QString(1 + k % 4, u'\\');
    }
    const QByteArray json = encodedInOne(records);
    ASSERT_GT(json.size(), 1 << 18) << "split on the pool";
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    EXPECT_EQ(StudyRecord::decodeCatalogue(json, &pool), records);
    EXPECT_EQ(readInOne(json), records);
}

TEST(StudyCatalogue, DamagedLargeCatalogueReadsAsOneStrictReadWould)
{
    const QByteArray original = encodedInOne(largeCatalogue(24));
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    // The fixed seed gives the same damage in every run, so a failing round can be repeated. The
    // standard defines the output of mt19937 but not that of the distributions, which is why plain
    // remainders keep the sequence the same with every library.
    std::mt19937 random(15);
    // The characters that give JSON its structure, a blank, a letter, and the byte 0x80, which is
    // not valid UTF-8 by itself.
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', 'x', '\x80'};
    int unreadable = 0;
    for (int round = 0; round < 100; ++round) {
        QByteArray damaged = original;
        const auto at = qsizetype(random() % std::uint32_t(damaged.size()));
        switch (random() % 3) {
        case 0: damaged[at] = replacements[random() % sizeof replacements]; break;
        case 1: damaged.remove(at, 1 + qsizetype(random() % 4)); break;
        default: damaged.insert(at, replacements[random() % sizeof replacements]); break;
        }
        // Damage inside a text can leave a readable catalogue. The pooled decode then has to
        // return the same altered records as the strict read, not the original ones.
        const auto expected = readInOne(damaged);
        EXPECT_EQ(decoded(damaged, &pool), expected) << "round " << round << " at " << at;
        unreadable += expected ? 0 : 1;
    }
    // Guards the test itself: if few rounds broke the catalogue, the comparison would say little
    // about refusals.
    EXPECT_GT(unreadable, 30);

    // Between records: what a strict read refuses, and what it accepts.
    const QByteArray two = encodedInOne({minimalRecord("1"), minimalRecord("2")});
    // indexOf() finds the closing brace of the first record, and one further is the comma.
    const qsizetype comma = two.indexOf("},{") + 1;
    // In turn: no comma, two commas, stray brackets before the comma, a comma before the last
    // bracket, a bracket too many, a letter after the end, a comma at the start, and no last
    // bracket. All lie outside the records, so reading each record by itself would not reveal
    // them.
    for (const QByteArray &broken :
         {QByteArray(two).remove(comma, 1), QByteArray(two).insert(comma, ","), QByteArray(two).insert(comma, "]["),
          QByteArray(two).insert(two.size() - 1, ","), two + "]", two + "x", "[," + two.mid(1), two.chopped(1)})
        EXPECT_FALSE(decoded(broken, &pool).has_value()) << broken.toStdString();
    // An empty array is a catalogue without records and not an error, even with a blank inside.
    EXPECT_EQ(decoded("[ ]", &pool), std::vector<StudyRecord>{});
}

TEST(StudyCatalogue, InstanceFilesShareTheTextOfTheRecordsFiles)
{
    const std::vector<StudyRecord> records = StudyRecord::decodeCatalogue(encodedInOne(largeCatalogue(3)));
    for (const StudyRecord &record : records) {
        // The series may be dereferenced unchecked because largeCatalogue gives one to each study.
        for (const SeriesIndex &series : *record.series) {
            for (const SeriesIndex::Instance &instance : series.images) {
                const auto file = record.files.constFind(instance.file);
                ASSERT_NE(file, record.files.cend());
                // constData() yields pointers, so this compares addresses: both strings must share
                // one buffer, which keeps each path in memory once although the catalogue names it
                // twice. Equal text in two buffers would fail.
                EXPECT_EQ(file->constData(), instance.file.constData()) << instance.file.toStdString();
            }
        }
    }
}

TEST(StudyCatalogue, RoundTripKeepsEveryFieldExactly)
{
    StudyRecord merged = fullRecord();
    merged.mergedInto.reset();
    // A full and a minimal record are nested, so that both are also checked one level down.
    merged.sourceRecords = std::vector<StudyRecord>{fullRecord(), minimalRecord("1.2.840.0")};
    const std::vector<StudyRecord> records{minimalRecord("1"), fullRecord(), merged};
    EXPECT_EQ(roundTrip(records), records);
    EXPECT_TRUE(roundTrip({}).empty());
}

TEST(StudyCatalogue, WritesCompactJsonWithOnlyPresentMembers)
{
    // The comparison byte for byte also fixes the member order. The ten members written here even
    // when empty are the ones that AnyMissingRequiredMemberMakesTheFileUnreadable demands on
    // reading.
    EXPECT_EQ(StudyRecord::encodeCatalogue({minimalRecord("1.2")}),
              QByteArray(R"([{"id":"1.2","patient":"","age":"","patientID":"","date":"","title":"","folder":"/d",)"
                         R"("modalities":[],"files":[],"comment":""}])"));

    StudyRecord record = minimalRecord("1.2");
    // Qt prints a QUuid in lower case with braces, while the catalogue holds it in upper case
    // without them.
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    record.reports = std::vector<StudyReport>{{id, "r.pdf"}};
    // One minute, 30 seconds and 250 milliseconds into 2001 is 90.25, which a double holds
    // exactly, so the expected text has no rounding digits.
    record.importedAt = catalogueSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 1, 30, 250), Qt::UTC));
    const QByteArray json = StudyRecord::encodeCatalogue({record});
    EXPECT_TRUE(json.contains(R"("reports":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","filename":"r.pdf"}])"));
    EXPECT_TRUE(json.contains(R"("importedAt":90.25)"));
}

TEST(StudyCatalogue, DatesCountSecondsSince2001)
{
    EXPECT_EQ(catalogueSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
    // Times before 2001 are negative, and the milliseconds still count in the right direction.
    EXPECT_EQ(catalogueSeconds(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 500), Qt::UTC)), -0.5);
    // 8460 days lie between the two dates, and 8460 * 86400 + 45015.125 = 730989015.125. The
    // eighth of a second is exact in binary, so the conversion can be compared for equality both
    // ways.
    const QDateTime time(QDate(2024, 3, 1), QTime(12, 30, 15, 125), Qt::UTC);
    EXPECT_EQ(catalogueSeconds(time), 730989015.125);
    EXPECT_EQ(catalogueDateTime(730989015.125), time);
    // A value that no QDateTime can hold gives an invalid one. Converting 1e300 or NaN to an
    // integer without a check would be undefined in C++.
    EXPECT_FALSE(catalogueDateTime(1e300).isValid());
    EXPECT_FALSE(catalogueDateTime(std::nan("")).isValid());
}

TEST(StudyCatalogue, MissingOptionalMembersReadAsAbsent)
{
    // null reads as absent for an optional member, the unknown member is skipped with its nested
    // values, and the repeated CT counts once because modalities is a set.
    const QByteArray json = R"([{"id":"1","patient":"p","age":"","patientID":"","date":"","title":"","folder":"/f",)"
                            R"("modalities":["CT","CT"],"files":[],"comment":"","mergedInto":null,"future":[1,{}]}])";
    const auto records = StudyRecord::decodeCatalogue(json);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].importedAt.has_value());
    EXPECT_FALSE(records[0].series.has_value());
    EXPECT_FALSE(records[0].mergedInto.has_value());
    EXPECT_EQ(records[0].modalities, QSet<QString>{"CT"});
    EXPECT_EQ(records[0].patient, "p");
}

TEST(StudyCatalogue, AnyMissingRequiredMemberMakesTheFileUnreadable)
{
    const QStringList members{R"("id":"2")",    R"("patient":"")", R"("age":"")",        R"("patientID":"")",
                              R"("date":"")",   R"("title":"")",   R"("folder":"/d")",   R"("modalities":[])",
                              R"("files":[])", R"("comment":"")"};
    // Without its closing bracket the array is open for a second, handwritten record.
    const QByteArray first = StudyRecord::encodeCatalogue({minimalRecord("1")}).chopped(1);
    const auto catalogue = [&](const QStringList &secondMembers) {
        return first + ",{" + secondMembers.join(u',').toUtf8() + "}]";
    };
    // The complete list has to read first; otherwise a slip in these texts would let each case
    // below pass for the wrong reason.
    ASSERT_EQ(StudyRecord::decodeCatalogue(catalogue(members)).size(), 2u);
    for (qsizetype i = 0; i < members.size(); ++i) {
        // Only the second record lacks the member: nothing is half-read.
        QStringList lacking = members;
        lacking.removeAt(i);
        EXPECT_EQ(unreadableMessage(catalogue(lacking)), "The study catalogue could not be read.")
            << members[i].toStdString();
    }
}

TEST(StudyCatalogue, WrongTypesAndBrokenTextMakeTheFileUnreadable)
{
    // The placeholder stands just before the closing brace, so each case adds one bad member to a
    // record that is otherwise valid.
    const QString valid = R"([{"id":"1","patient":"","age":"","patientID":"","date":"","title":"","folder":"",)"
                          R"("modalities":[],"files":[],"comment":""%1}])";
    ASSERT_EQ(StudyRecord::decodeCatalogue(valid.arg("").toUtf8()).size(), 1u);
    // The faults lie at several depths: a wrong type in the record itself, a bad item in a list,
    // and reports, source records or series that lack a required member. Each must make the whole
    // catalogue unreadable.
    const char *badMembers[] = {
        R"(,"importedAt":"2024-01-01")",
        R"(,"classificationVersion":2.5)",
        R"(,"statusRGB":[1,"a"])",
        R"(,"statusRGB":1)",
        R"(,"reports":[{"id":"not-a-uuid","filename":"r.pdf"}])",
        R"(,"reports":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"}])",
        R"(,"sourceRecords":[{"id":"2"}])",
        R"(,"metadataOverride":{"modalities":"CT"})",
        R"(,"series":{"1":{"id":"1"}})",
        R"(,"mergedInto":2)",
        R"(,"sex":false)",
    };
    for (const char *member : badMembers)
        EXPECT_EQ(unreadableMessage(valid.arg(member).toUtf8()), "The study catalogue could not be read.") << member;

    EXPECT_EQ(unreadableMessage(R"([{"id":1}])"), "The study catalogue could not be read.");
    EXPECT_EQ(unreadableMessage("{}"), "The study catalogue could not be read.");
    EXPECT_EQ(unreadableMessage(""), "The study catalogue could not be read.");
    const QByteArray whole = StudyRecord::encodeCatalogue({fullRecord(), fullRecord()});
    // The cuts leave only the opening bracket, half of the text, and everything but the closing
    // bracket.
    for (qsizetype cut : {qsizetype(1), whole.size() / 2, whole.size() - 1})
        EXPECT_EQ(unreadableMessage(whole.left(cut)), "The study catalogue could not be read.") << cut;
}

TEST(StudyCatalogue, DamagedFilesFailCleanlyOrReadWhole)
{
    StudyRecord merged = fullRecord();
    merged.sourceRecords = std::vector<StudyRecord>{fullRecord()};
    const QByteArray original = StudyRecord::encodeCatalogue({fullRecord(), merged});
    std::mt19937 random(2024);
    // Besides the structural characters there are some that alter numbers, a NUL, and two bytes
    // that cannot stand alone in UTF-8.
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', 'e', '\0', '\x80', '\xFF', ' '};
    int unreadable = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = original;
        const int edits = 1 + int(random() % 3);
        // A truncation at position 0 leaves nothing. The loop must then stop, because the
        // remainder by the size below would divide by zero.
        for (int e = 0; e < edits && !damaged.isEmpty(); ++e) {
            const auto at = qsizetype(random() % std::uint32_t(damaged.size()));
            switch (random() % 3) {
            case 0: damaged[at] = replacements[random() % sizeof replacements]; break;
            case 1: damaged.remove(at, 1 + qsizetype(random() % 8)); break;
            default: damaged.truncate(at); break;
            }
        }
        // Only ImportError is caught, so a JsonReader::Error that decodeCatalogue let through
        // would fail the test. There is no strict read to compare with here, just the number of
        // records.
        try {
            const auto records = StudyRecord::decodeCatalogue(damaged);
            // A damage that still reads (inside a text, say) gives whole records.
            EXPECT_EQ(records.size(), 2u);
        } catch (const ImportError &error) {
            EXPECT_EQ(error.message, "The study catalogue could not be read.");
            ++unreadable;
        }
    }
    EXPECT_GT(unreadable, 0);
}

// One study changed here and, meanwhile, on disk by another program: each
// side keeps the fields it changed, whichever two fields they are, each header
// correction counting as a field of its own; where both changed one field,
// this side's value wins. A field that a correction covers always shows the
// correction.
TEST(StudyRecordMerge, EachSideKeepsTheFieldsItChanged)
{
    using Change = std::function<void(StudyRecord &)>;
    // A change may run twice for one pair, on the copy for its side and again on expected, and has
    // to give the same value both times. The added report therefore has a fixed id and not one
    // from createUuid().
    const std::vector<std::pair<const char *, Change>> changes = {
        {"patient", [](StudyRecord &r) { r.patient = "Roe Richard"; }},
        {"age", [](StudyRecord &r) { r.age = "046Y"; }},
        {"patientID", [](StudyRecord &r) { r.patientID = "P-2"; }},
        {"date", [](StudyRecord &r) { r.date = "2024-03-02"; }},
        {"title", [](StudyRecord &r) { r.title = "Brain"; }},
        {"folder", [](StudyRecord &r) { r.folder = "/store"; }},
        {"modalities", [](StudyRecord &r) { r.modalities.insert("MR"); }},
        {"files", [](StudyRecord &r) { r.files.insert("/data/c.dcm"); }},
        {"mergedInto", [](StudyRecord &r) { r.mergedInto.reset(); }},
        {"keyImageSeriesUID", [](StudyRecord &r) { r.keyImageSeriesUID = "2.25.2"; }},
        {"status", [](StudyRecord &r) { r.statusName = "Reported"; }},
        {"reports", [](StudyRecord &r) { r.reports->push_back({QUuid(0x5E, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), "Second.docx"}); }},
        {"sex", [](StudyRecord &r) { r.sex = "F"; }},
        {"metadataOverride", [](StudyRecord &r) { r.metadataOverride->age = "047Y"; }},
        // The corrections as the Edit Study sheet and the comment field save them.
        {"metadataOverride.patient", [](StudyRecord &r) {
             // The correction holds the DICOM form with its caret, and the shown field the form
             // with a space.
             r.metadataOverride->patient = "Poe^Edgar";
             r.patient = "Poe Edgar";
         }},
        {"metadataOverride.comment", [](StudyRecord &r) {
             // apply() does not carry a comment into the record, so the shown one is set here as
             // well.
             r.metadataOverride->comment = "noted";
             r.comment = "noted";
         }},
        {"metadataOverride.modalities", [](StudyRecord &r) { r.metadataOverride->modalities = QStringList{"NM"}; }},
        {"comment", [](StudyRecord &r) { r.comment = "seen"; }},
        {"detectedType", [](StudyRecord &r) { r.detectedType = "PSMA"; }},
        {"typeOverride", [](StudyRecord &r) { r.typeOverride = "Bone"; }},
        {"importedAt", [](StudyRecord &r) { r.importedAt = 1.5; }},
        {"classificationVersion", [](StudyRecord &r) { r.classificationVersion = 3; }},
        {"series", [](StudyRecord &r) { r.series->first().name = "Renamed"; }},
    };
    // Without a name correction, so that a change of the shown name alone is one a program can make.
    StudyRecord base = fullRecord();
    // With that correction left in, apply() on the expected record would put its name over a
    // changed patient.
    base.metadataOverride->patient.reset();
    // Runs every ordered pair, 23 * 23 = 529, so each change is tried on both sides and also
    // against itself.
    for (const auto &[diskField, onDisk] : changes) {
        for (const auto &[ownField, here] : changes) {
            SCOPED_TRACE(std::string(diskField) + " on disk, " + ownField + " here");
            StudyRecord disk = base;
            onDisk(disk);
            StudyRecord mine = base;
            here(mine);
            // Both changed one field: this side's value, the record is mine.
            StudyRecord expected = disk;
            // Replaying this side's change on the disk's record gives the merge of two different
            // fields. For the same field that is not enough: the second report would be added
            // twice, so mine is taken as it is.
            here(expected);
            if (std::string_view(diskField) == ownField)
                expected = mine;
            // Lets a correction from one side win over a plain change from the other: with age on
            // disk and metadataOverride here, the shown age is 047Y and not 046Y.
            expected.apply(expected.metadataOverride);
            // No change removes metadataOverride, so it can be dereferenced. The comment needs
            // this step of its own because apply() leaves it out.
            if (expected.metadataOverride->comment)
                expected.comment = *expected.metadataOverride->comment;
            // base is the state from which both sides started: what differs from it in disk or in
            // mine counts as changed there.
            EXPECT_EQ(StudyRecord::merged(disk, base, mine), expected);
        }
    }
}

// The status name and its colour are set together and kept together.
TEST(StudyRecordMerge, TheStatusNameAndColourGoTogether)
{
    const StudyRecord base = fullRecord();
    StudyRecord disk = base;
    // The disk changes the colour alone and this side both members. The status has then changed on
    // both sides, so this side's name and colour are expected together.
    disk.statusRGB = std::vector<double>{1, 0, 0};
    StudyRecord mine = base;
    mine.statusName = "Reported";
    mine.statusRGB = std::vector<double>{0, 1, 0};
    const StudyRecord merged = StudyRecord::merged(disk, base, mine);
    EXPECT_EQ(merged.statusName, std::optional<QString>("Reported"));
    EXPECT_EQ(merged.statusRGB, (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(StudyRecord::merged(disk, base, base), disk) << "nothing changed here keeps the disk's record";
}
