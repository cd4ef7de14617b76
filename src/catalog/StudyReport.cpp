/*
 * Converts one report entry to and from its JSON object, member by member, with reading
 * indifferent to member order and to members it does not know.
 */
#include "catalog/StudyReport.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/TextFormat.h"

void StudyReport::write(JsonWriter &writer) const
{
    writer.beginObject();
    writer.member("id", uuidText(id));
    writer.member("filename", filename);
    writer.endObject();
}

StudyReport StudyReport::read(JsonReader &reader)
{
    StudyReport report;
    // Presence is tracked apart from the values, so an empty filename passes the final check while
    // an absent one fails; of a repeated member the last value stays.
    bool hasID = false;
    bool hasFilename = false;
    reader.beginObject();
    while (reader.nextMember()) {
        const std::string_view name = reader.memberName();
        if (name == "id") {
            const auto uuid = parseUuid(reader.readString());
            if (!uuid)
                JsonReader::fail();
            report.id = *uuid;
            hasID = true;
        } else if (name == "filename") {
            report.filename = reader.readString();
            hasFilename = true;
        } else {
            reader.skipValue();
        }
    }
    if (!hasID || !hasFilename)
        JsonReader::fail();
    return report;
}
