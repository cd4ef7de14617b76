/*
 * Turns the user's header corrections into DICOM element edits, merges two sets of changes to
 * them, applies them to a data set and stores them as JSON. One table of the text fields drives
 * the edits, the merge and the JSON, while the modality list is handled beside it in each of
 * these. Both ways of applying corrections, to a data set in memory and to the bytes of a file,
 * start from dicomEdits. A new text field therefore needs a row in the table, a new list its own
 * branch in each place.
 */
#include "catalog/StudyHeaderOverrides.h"

#include "dicom/Tags.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "dicom/DicomEdits.h"

namespace {

// Ties a field to its JSON member name and to the tag and value representation of its DICOM
// element.
struct TextField {
    std::optional<QString> StudyHeaderOverrides::*field;
    const char *name;
    Tag tag;
    const char *vr;
};

// The edit table without the modality list, in field order.
const TextField textFields[] = {
    {&StudyHeaderOverrides::patient, "patient", tags::patientName, "PN"},
    {&StudyHeaderOverrides::age, "age", tags::patientAge, "AS"},
    {&StudyHeaderOverrides::sex, "sex", tags::patientSex, "CS"},
    {&StudyHeaderOverrides::patientID, "patientID", tags::patientID, "LO"},
    {&StudyHeaderOverrides::date, "date", tags::studyDate, "DA"},
    {&StudyHeaderOverrides::type, "type", tags::studyDescription, "LO"},
    {&StudyHeaderOverrides::comment, "comment", tags::studyComments, "LT"},
};

} // namespace

DatabaseFiles::ElementEdits StudyHeaderOverrides::dicomEdits() const
{
    DatabaseFiles::ElementEdits edits;
    for (const auto &row : textFields) {
        const auto &value = this->*row.field;
        // Tests for presence, not for text: a field corrected to empty still yields an edit with
        // an empty value.
        if (!value)
            continue;
        QString text = *value;
        // DICOM dates have no hyphens: "2024-03-05" becomes "20240305". Only the copy is changed.
        if (row.tag == tags::studyDate)
            text.remove(u'-');
        edits[row.tag] = {QString::fromLatin1(row.vr), text};
    }
    // A backslash separates the values of one DICOM element, so CT and PT become "CT\PT".
    if (modalities)
        edits[tags::modalitiesInStudy] = {QStringLiteral("CS"), modalities->join(u'\\')};
    return edits;
}

std::optional<StudyHeaderOverrides> StudyHeaderOverrides::merged(const std::optional<StudyHeaderOverrides> &disk,
                                                                 const std::optional<StudyHeaderOverrides> &base,
                                                                 const std::optional<StudyHeaderOverrides> &mine)
{
    // Nothing was changed here, so the disk's state stands, even when it has no corrections.
    if (base == mine)
        return disk;
    // All corrections were removed here, which also drops those another program has since put on
    // disk.
    if (!mine)
        return std::nullopt;
    // Starts from the disk and lays the local changes over it. If base has patient A and comment
    // x, mine patient B and comment x, and the disk patient A and comment y, the result is patient
    // B and comment y.
    StudyHeaderOverrides result = disk.value_or(StudyHeaderOverrides{});
    const StudyHeaderOverrides before = base.value_or(StudyHeaderOverrides{});
    const StudyHeaderOverrides &after = *mine;
    // A field cleared here differs from base as well, so its absence is carried over and removes
    // the disk's value.
    for (const auto &row : textFields)
        if (before.*row.field != after.*row.field)
            result.*row.field = after.*row.field;
    // The list is merged as a whole, and its order counts: sorting the same codes differently is a
    // change.
    if (before.modalities != after.modalities)
        result.modalities = after.modalities;
    return result;
}

void applyOverrides(Dataset &dataset, const StudyHeaderOverrides &overrides)
{
    for (const auto &[tag, edit] : overrides.dicomEdits()) {
        if (tag == tags::studyDate)
            continue;
        const QByteArray utf8 = edit.value.toUtf8();
        // The converted text ends with this pass of the loop, so the data set needs bytes of its
        // own.
        dataset.values[tag] = SharedBytes::copyOf(utf8.constData(), std::size_t(utf8.size()));
        dataset.utf8Overrides.insert(tag);
    }
}

SharedBytes DatabaseFiles::applyEdits(const std::optional<StudyHeaderOverrides> &overrides,
                                      const SharedBytes &bytes, const std::set<Tag> &excluded,
                                      const std::optional<QString> &studyUID)
{
    // Unlike applyOverrides, this hands on the Study Date edit too.
    return applyEdits(overrides ? overrides->dicomEdits() : ElementEdits{}, bytes, excluded, studyUID);
}

void StudyHeaderOverrides::write(JsonWriter &writer) const
{
    writer.beginObject();
    // A present but empty text is written, so that it is still a correction after reading.
    for (const auto &row : textFields)
        if (const auto &value = this->*row.field)
            writer.member(row.name, *value);
    if (modalities) {
        writer.key("modalities");
        writer.beginArray();
        for (const QString &code : *modalities)
            writer.value(code);
        writer.endArray();
    }
    writer.endObject();
}

StudyHeaderOverrides StudyHeaderOverrides::read(JsonReader &reader)
{
    // No member is required; an empty object gives overrides without any correction.
    StudyHeaderOverrides overrides;
    reader.beginObject();
    while (reader.nextMember()) {
        const std::string_view name = reader.memberName();
        bool known = false;
        for (const auto &row : textFields) {
            if (name == row.name) {
                // A null member means absent, as for the record's own optional members.
                if (!reader.skipNull())
                    overrides.*row.field = reader.readString();
                // Set for null as well: its value has been consumed, and going on to skipValue
                // would ask the reader for one that is no longer there.
                known = true;
                break;
            }
        }
        if (known)
            continue;
        if (name == "modalities") {
            if (reader.skipNull())
                continue;
            // An empty array gives a present, empty list, which is a correction, whereas null
            // leaves the field as it was.
            QStringList codes;
            reader.beginArray();
            while (reader.nextElement())
                codes.append(reader.readString());
            overrides.modalities = codes;
            continue;
        }
        reader.skipValue();
    }
    return overrides;
}
