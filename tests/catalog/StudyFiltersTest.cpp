/*
 * Checks which studies StudyFilters lets through and how the filters are stored as JSON. Each
 * matching test takes a record, mostly from recordWith, sets the criterion under test on a fresh
 * StudyFilters and compares the answer of matches(). Criteria left at their defaults accept
 * everything, which is what allows testing one at a time. The JSON test writes with JsonWriter and
 * reads the result back through readFilters.
 */
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "catalog/StudyFilters.h"
#include "catalog/StudyRecord.h"

#include <gtest/gtest.h>

namespace {

// The optional statusName and metadataOverride stay absent, so a test that needs one sets it on
// the returned record.
StudyRecord recordWith(QSet<QString> modalities = {}, QString date = {})
{
    StudyRecord record;
    record.id = "1";
    record.patient = "Doe Jane";
    record.age = "045Y";
    record.patientID = "P-123";
    record.modalities = modalities;
    record.date = date;
    return record;
}

// finish() comes before the return, so that text left over after the object is refused and does
// not pass unnoticed.
StudyFilters readFilters(QByteArrayView json)
{
    JsonReader reader(json);
    StudyFilters filters = StudyFilters::read(reader);
    reader.finish();
    return filters;
}

} // namespace

TEST(StudyFilters, EmptyFilterAcceptsEveryRecord)
{
    EXPECT_TRUE(StudyFilters().matches(StudyRecord()));
    EXPECT_TRUE(StudyFilters().matches(recordWith({"CT"}, "2024-01-01")));
}

TEST(StudyFilters, TextFieldsMatchSubstringsIgnoringCase)
{
    StudyRecord record = recordWith();
    // U+00DC is the capital of the U+00FC in the first case, so that match needs Unicode case
    // rules, not just ASCII ones.
    record.patient = u"GR\u00DCN ANNA"_qs;
    record.comment = "Follow-up in 3 months";
    struct Case {
        // A pointer to member lets one table drive four text fields; the loop applies it with
        // filters.*c.field.
        QString StudyFilters::*field;
        QString text;
        bool expected;
    };
    const Case cases[] = {
        {&StudyFilters::name, u"gr\u00FCn"_qs, true},
        {&StudyFilters::name, "grun", false}, // diacritics count
        {&StudyFilters::name, "anna", true},
        {&StudyFilters::age, "45", true},
        {&StudyFilters::age, "46", false},
        {&StudyFilters::patientID, "p-1", true},
        {&StudyFilters::patientID, "P-2", false},
        {&StudyFilters::comments, "FOLLOW-UP", true},
        {&StudyFilters::comments, "baseline", false},
    };
    for (const auto &c : cases) {
        StudyFilters filters;
        filters.*c.field = c.text;
        EXPECT_EQ(filters.matches(record), c.expected) << c.text.toStdString();
    }
}

TEST(StudyFilters, StatusMatchesTheWholeNameIgnoringCase)
{
    struct Case {
        std::optional<QString> filter;
        std::optional<QString> status;
        bool expected;
    };
    // An absent filter accepts any status, while a present empty one asks for studies without a
    // status: it matches an absent name and an empty one, but not "Read".
    const Case cases[] = {
        {std::nullopt, "Anything", true},
        {QString(""), std::nullopt, true},
        {QString(""), QString(""), true},
        {QString(""), "Read", false},
        {"Reviewed", "reviewed", true},
        {"Reviewed", "REVIEWED", true},
        {"Reviewed", "Reviewed later", false},
        {"Reviewed", std::nullopt, false},
    };
    for (const auto &c : cases) {
        StudyFilters filters;
        filters.status = c.filter;
        StudyRecord record = recordWith();
        record.statusName = c.status;
        EXPECT_EQ(filters.matches(record), c.expected)
            << c.filter.value_or("<none>").toStdString() << " / " << c.status.value_or("<none>").toStdString();
    }
}

TEST(StudyFilters, ModalityMustEqualOneOfTheStudysModalities)
{
    struct Case {
        QString filter;
        QSet<QString> modalities;
        std::optional<QStringList> overridden;
        bool expected;
    };
    // The filter is compared with whole codes and with the combined "PTCT", which exists only when
    // both parts do: {"CT", "PT"} answers to "PTCT" and to "CT", but {"PT"} alone does not answer
    // to "PTCT".
    const Case cases[] = {
        {"pt", {"PT"}, std::nullopt, true},
        {"PTCT", {"CT", "PT"}, std::nullopt, true},
        {"CT", {"CT", "PT"}, std::nullopt, true}, // the stored codes count besides "PTCT"
        {"PTCT", {"PT"}, std::nullopt, false},
        {"C", {"CT"}, std::nullopt, false},       // no substring match
        {"C", {"C"}, std::nullopt, true},
        {"MR", {"MR"}, QStringList{"CT"}, false}, // the override replaces the stored set
        {"ct", {"MR"}, QStringList{"CT"}, true},
        {"MR", {"MR"}, std::nullopt, true},
    };
    for (const auto &c : cases) {
        StudyRecord record = recordWith(c.modalities);
        if (c.overridden) {
            StudyHeaderOverrides overrides;
            overrides.modalities = c.overridden;
            record.metadataOverride = overrides;
        }
        StudyFilters filters;
        filters.modality = c.filter;
        EXPECT_EQ(filters.matches(record), c.expected) << c.filter.toStdString();
    }
}

TEST(StudyFilters, DateBoundsAreInclusive)
{
    struct Case {
        QString since;
        QString until;
        QString date;
        bool expected;
    };
    // With both bounds on 2024-03-01 only that day passes. A study without a date fails as soon as
    // either bound is set, even the upper one alone, although an empty text sorts before it.
    const Case cases[] = {
        {"2024-03-01", "2024-03-01", "2024-03-01", true},
        {"2024-03-01", "2024-03-01", "2024-02-29", false},
        {"2024-03-01", "2024-03-01", "2024-03-02", false},
        {"2024-03-01", "", "", false},
        {"", "2024-03-01", "", false},
        {"2024-01-01", "", "2025-06-30", true},
        {"", "2024-12-31", "2023-01-01", true},
    };
    for (const auto &c : cases) {
        StudyFilters filters;
        filters.since = c.since;
        filters.until = c.until;
        EXPECT_EQ(filters.matches(recordWith({}, c.date)), c.expected)
            << c.since.toStdString() << ".." << c.until.toStdString() << " " << c.date.toStdString();
    }
}

TEST(StudyFilters, TypeTestsTheUsersLabelBeforeTheDetectedOne)
{
    StudyRecord record = recordWith();
    record.detectedType = "FDG";
    StudyFilters filters;
    filters.type = "fd";
    EXPECT_TRUE(filters.matches(record));
    record.typeOverride = "PSMA";
    // Once a label is set the detected type is not consulted, so "fd" fails although detectedType
    // still holds FDG.
    EXPECT_FALSE(filters.matches(record));
    filters.type = "psma";
    EXPECT_TRUE(filters.matches(record));
}

TEST(StudyFilters, JsonWritesAllTextsAndStatusOnlyWhenPresent)
{
    StudyFilters filters;
    filters.name = "Doe";
    JsonWriter writer;
    filters.write(writer);
    // The exact bytes also fix the member order. Empty texts are written, while an absent status
    // leaves no member at all.
    EXPECT_EQ(writer.text(), QByteArray(R"({"name":"Doe","age":"","modality":"","patientID":"","since":"",)"
                                        R"("until":"","comments":"","type":""})"));
    EXPECT_EQ(readFilters(writer.text()), filters);
    EXPECT_FALSE(readFilters(writer.text()).status.has_value());

    // An empty status is a criterion of its own, so it must come back present and empty, not
    // absent.
    filters.status = "";
    JsonWriter withStatus;
    filters.write(withStatus);
    EXPECT_EQ(readFilters(withStatus.text()), filters);

    // A text member is required even when it is empty: without "until" the read throws instead of
    // assuming that there is no upper bound.
    QByteArray lacking = writer.text().toByteArray();
    lacking.replace(R"("until":"",)", "");
    EXPECT_THROW(readFilters(lacking), JsonReader::Error);
}
