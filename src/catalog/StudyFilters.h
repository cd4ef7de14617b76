#pragma once

// The field filters that narrow the launcher's study list, and the rule set
// of an album. An empty text does not filter.

#include <QString>

#include <optional>

class JsonReader;
class JsonWriter;
struct StudyRecord;

struct StudyFilters {
    QString name;      // contained in the patient name, ignoring case
    QString age;       // contained in the stored age string
    QString modality;  // equal to one of the study's modalities, ignoring case
    QString patientID; // contained in the patient ID
    QString since;     // YYYY-MM-DD, inclusive lower bound of the date
    QString until;     // YYYY-MM-DD, inclusive upper bound of the date
    QString comments;  // contained in the comment
    QString type;      // contained in the study type label
    // Nothing does not filter; the empty text selects studies without a status.
    std::optional<QString> status;

    bool matches(const StudyRecord &record) const;

    // The eight texts are always written and required on reading; "status"
    // only when present. Throws JsonReader::Error.
    void write(JsonWriter &writer) const;
    static StudyFilters read(JsonReader &reader);

    friend bool operator==(const StudyFilters &, const StudyFilters &) = default;
};
