/*
 * Decides whether a study belongs to an album, and converts the list of albums to and from JSON.
 * Membership is settled by the first test that applies, so the order of the tests is the rule. The
 * list functions pass each album to a helper, which leaves the rules to StudyFilters and the id
 * sets to helpers of their own. The optional members are left out when absent and come back
 * absent, because absent and empty or false do not mean the same.
 */
#include "catalog/StudyAlbum.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "catalog/StudyRecord.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"

#include <QStringList>

bool StudyAlbum::contains(const StudyRecord &record) const
{
    // Only the record's own id is looked up here. A folded entry with an excluded source can
    // therefore still get in through the rules.
    if (excludedStudyIDs && excludedStudyIDs->contains(record.id))
        return false;
    if (includesMatches() && rules.matches(record))
        return true;
    if (!includedStudyIDs)
        return false;
    if (includedStudyIDs->contains(record.id))
        return true;
    if (!record.sourceRecords)
        return false;
    // Also guards the dereference in the loop, since the set may be absent.
    const bool anyExcluded = excludedStudyIDs && !excludedStudyIDs->isEmpty();
    // One source that is included and not itself excluded is enough: with A and B both included
    // and A also excluded, B still brings the entry in.
    for (const StudyRecord &source : *record.sourceRecords) {
        if (includedStudyIDs->contains(source.id) && !(anyExcluded && excludedStudyIDs->contains(source.id)))
            return true;
    }
    return false;
}

namespace {

void writeIDs(JsonWriter &writer, std::string_view name, const std::optional<QSet<QString>> &ids)
{
    // An absent set writes nothing, an empty one writes an empty array.
    if (!ids)
        return;
    // QSet has no fixed iteration order; sorting gives equal sets the same text.
    QStringList sorted(ids->cbegin(), ids->cend());
    sorted.sort();
    writer.key(name);
    writer.beginArray();
    for (const QString &id : sorted)
        writer.value(id);
    writer.endArray();
}

std::optional<QSet<QString>> readIDs(JsonReader &reader)
{
    // Null reads as an absent set, not as an empty one.
    if (reader.skipNull())
        return std::nullopt;
    QSet<QString> ids;
    reader.beginArray();
    while (reader.nextElement())
        ids.insert(reader.readString());
    return ids;
}

void writeAlbum(JsonWriter &writer, const StudyAlbum &album)
{
    writer.beginObject();
    writer.member("id", uuidText(album.id));
    writer.member("name", album.name);
    writer.key("rules");
    album.rules.write(writer);
    writeIDs(writer, "includedStudyIDs", album.includedStudyIDs);
    writeIDs(writer, "excludedStudyIDs", album.excludedStudyIDs);
    if (album.automaticallyIncludesMatches) {
        writer.key("automaticallyIncludesMatches");
        writer.value(*album.automaticallyIncludesMatches);
    }
    writer.endObject();
}

StudyAlbum readAlbum(JsonReader &reader)
{
    StudyAlbum album;
    // A new album starts with false here. Without the reset, an album stored without this member
    // would keep false and stop including its matches, whereas absent counts as true.
    album.automaticallyIncludesMatches.reset();
    unsigned seen = 0;
    reader.beginObject();
    while (reader.nextMember()) {
        const std::string_view name = reader.memberName();
        if (name == "id") {
            const auto uuid = parseUuid(reader.readString());
            // An id that is not a UUID fails the whole list, not just this album.
            if (!uuid)
                JsonReader::fail();
            album.id = *uuid;
            seen |= 1;
        } else if (name == "name") {
            album.name = reader.readString();
            seen |= 2;
        } else if (name == "rules") {
            album.rules = StudyFilters::read(reader);
            seen |= 4;
        } else if (name == "includedStudyIDs") {
            album.includedStudyIDs = readIDs(reader);
        } else if (name == "excludedStudyIDs") {
            album.excludedStudyIDs = readIDs(reader);
        } else if (name == "automaticallyIncludesMatches") {
            if (reader.skipNull())
                album.automaticallyIncludesMatches.reset();
            else
                album.automaticallyIncludesMatches = reader.readBool();
        } else {
            reader.skipValue();
        }
    }
    // The bits of id, name and rules; the other members may be missing.
    if (seen != 7)
        JsonReader::fail();
    return album;
}

} // namespace

QByteArray StudyAlbum::encodeList(const std::vector<StudyAlbum> &albums)
{
    JsonWriter writer;
    writer.beginArray();
    for (const StudyAlbum &album : albums)
        writeAlbum(writer, album);
    writer.endArray();
    return writer.take();
}

std::vector<StudyAlbum> StudyAlbum::decodeList(QByteArrayView json)
{
    // The albums are collected in a local list, so an error in one leaves the caller with an
    // exception and never with part of the list.
    try {
        JsonReader reader(json);
        std::vector<StudyAlbum> albums;
        reader.beginArray();
        while (reader.nextElement())
            albums.push_back(readAlbum(reader));
        reader.finish();
        return albums;
    } catch (const JsonReader::Error &) {
        throw ImportError(QStringLiteral("The album list could not be read."));
    }
}
