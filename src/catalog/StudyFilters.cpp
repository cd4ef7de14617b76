/*
 * Tests a study against the launcher's field filters and converts those filters to and from JSON.
 * In matches each filter that is set can only reject, so a study has to pass them all and the
 * order of the tests does not affect the result. Writing and reading share one table of the text
 * fields, so a text added there is both written and required; the optional status is handled
 * beside it.
 */
#include "catalog/StudyFilters.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "catalog/StudyRecord.h"
#include "base/TextOrder.h"

namespace {

bool modalityMatches(const StudyRecord &record, const QString &wanted)
{
    const auto same = [&](const QString &code) { return sameIgnoringCase(code, wanted); };
    // An override, even an empty list, takes the place of the record's own modalities in this
    // first test. In both cases a miss goes on to the display list below.
    if (record.metadataOverride && record.metadataOverride->modalities) {
        const QStringList &codes = *record.metadataOverride->modalities;
        if (std::any_of(codes.cbegin(), codes.cend(), same))
            return true;
    } else if (std::any_of(record.modalities.cbegin(), record.modalities.cend(), same)) {
        return true;
    }
    // The display list adds the combined "PTCT" of a study with CT and PT.
    const QStringList list = record.modalityList();
    return std::any_of(list.cbegin(), list.cend(), same);
}

} // namespace

bool StudyFilters::matches(const StudyRecord &record) const
{
    if (!name.isEmpty() && !containsIgnoringCase(record.patient, name))
        return false;
    if (!age.isEmpty() && !containsIgnoringCase(record.age, age))
        return false;
    if (!patientID.isEmpty() && !containsIgnoringCase(record.patientID, patientID))
        return false;
    // A record without a status is compared as empty text, which is how an empty filter value
    // finds it.
    if (status && !sameIgnoringCase(record.statusName.value_or(QString()), *status))
        return false;
    if (!comments.isEmpty() && !containsIgnoringCase(record.comment, comments))
        return false;
    if (!type.isEmpty() && !containsIgnoringCase(record.studyType(), type))
        return false;
    if (!modality.isEmpty() && !modalityMatches(record, modality))
        return false;
    // Dates compare as texts; an empty date sorts before every bound and a
    // record without a date never passes a bound.
    if (!since.isEmpty() && comparePlainOrder(record.date, since) < 0)
        return false;
    // The empty date needs its own check here, because it compares below the bound and would pass.
    // A date equal to the bound compares as 0 and stays in, so until 2024-03-31 includes that day.
    if (!until.isEmpty() && (record.date.isEmpty() || comparePlainOrder(record.date, until) > 0))
        return false;
    return true;
}

namespace {

// The member pointer lets one row serve for both writing and reading its field.
struct FilterText {
    QString StudyFilters::*field;
    const char *name;
};

// The row index is also the field's bit in read, whose mask is an unsigned int, so the table must
// stay shorter than that type has bits. The order of the rows sets the order of the members
// written.
const FilterText filterTexts[] = {
    {&StudyFilters::name, "name"},         {&StudyFilters::age, "age"},
    {&StudyFilters::modality, "modality"}, {&StudyFilters::patientID, "patientID"},
    {&StudyFilters::since, "since"},       {&StudyFilters::until, "until"},
    {&StudyFilters::comments, "comments"}, {&StudyFilters::type, "type"},
};

} // namespace

void StudyFilters::write(JsonWriter &writer) const
{
    writer.beginObject();
    for (const auto &text : filterTexts)
        writer.member(text.name, this->*text.field);
    if (status)
        writer.member("status", *status);
    writer.endObject();
}

StudyFilters StudyFilters::read(JsonReader &reader)
{
    StudyFilters filters;
    unsigned seen = 0;
    reader.beginObject();
    while (reader.nextMember()) {
        const std::string_view name = reader.memberName();
        bool known = false;
        for (std::size_t i = 0; i < std::size(filterTexts); ++i) {
            if (name == filterTexts[i].name) {
                filters.*filterTexts[i].field = reader.readString();
                // Marks the row as seen; an empty text counts too, since writing puts out the
                // empty ones as well.
                seen |= 1u << i;
                known = true;
                break;
            }
        }
        // The break above leaves only the table loop; this goes on to the next member, as the
        // value has already been read.
        if (known)
            continue;
        if (name == "status") {
            // Null means no status filter, unlike the empty text.
            if (reader.skipNull())
                filters.status.reset();
            else
                filters.status = reader.readString();
            continue;
        }
        reader.skipValue();
    }
    // Eight rows make 256 - 1 = 255, all eight bits set. A missing "status" is no error.
    if (seen != (1u << std::size(filterTexts)) - 1)
        JsonReader::fail();
    return filters;
}
