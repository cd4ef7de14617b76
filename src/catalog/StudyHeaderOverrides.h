#pragma once

// The user's corrections of a study's header. They live in the catalogue
// record; stored DICOM files are never changed. They show in the record's
// fields, in every data set read for the study and in exported copies.

#include "base/SharedBytes.h"
#include "dicom/Dataset.h"
#include "dicom/ElementEdit.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>

class JsonReader;
class JsonWriter;

struct StudyHeaderOverrides {
    // An absent field is no correction; a present one, even empty, is.
    std::optional<QString> patient;   // person-name form, components joined by "^"
    std::optional<QString> age;       // age string such as "006M"
    std::optional<QString> sex;
    std::optional<QString> patientID;
    std::optional<QString> date;      // "yyyy-MM-dd"
    std::optional<QString> type;      // study type label, the Study Description in DICOM
    std::optional<QString> comment;
    std::optional<QStringList> modalities; // in the user's order

    // One edit per present field, keyed by tag.
    DatabaseFiles::ElementEdits dicomEdits() const;

    // The corrections of one study changed here (from base to mine) and on
    // disk by another program: each field is merged on its own, so that one
    // program correcting the patient's name and another the comment both
    // keep their change. A field mine changed takes mine's value, every other
    // the disk's. Corrections removed here stay removed.
    static std::optional<StudyHeaderOverrides> merged(const std::optional<StudyHeaderOverrides> &disk,
                                                      const std::optional<StudyHeaderOverrides> &base,
                                                      const std::optional<StudyHeaderOverrides> &mine);

    // Members are the field names; absent fields are left out.
    void write(JsonWriter &writer) const;
    // Unknown members are ignored; a present member of the wrong type throws
    // JsonReader::Error.
    static StudyHeaderOverrides read(JsonReader &reader);

    friend bool operator==(const StudyHeaderOverrides &, const StudyHeaderOverrides &) = default;
};

// Writes every edit except the Study Date into the data set as UTF-8 text and
// marks those tags as UTF-8, so that they read back as the user typed them
// whatever character set the file declares. The study date is left as the file
// has it: the study import applies a date override to the clinical metadata.
void applyOverrides(Dataset &dataset, const StudyHeaderOverrides &overrides);

namespace DatabaseFiles {

// DatabaseFiles::applyEdits (DicomEdits.h) with the overrides' edits; no
// overrides write only the Study Instance UID, when one is given. Throws
// ImportError.
SharedBytes applyEdits(const std::optional<StudyHeaderOverrides> &overrides, const SharedBytes &bytes,
                       const std::set<Tag> &excluded, const std::optional<QString> &studyUID);

} // namespace DatabaseFiles
