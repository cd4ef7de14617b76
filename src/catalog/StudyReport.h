#pragma once

// A report document attached to a catalogued study. The file lies in the
// database folder under "Reports" / the id's text / filename.

#include <QString>
#include <QUuid>

class JsonReader;
class JsonWriter;

struct StudyReport {
    QUuid id;         // fresh for every report; names its folder
    QString filename; // the report file's name with extension, case kept

    // An object with exactly "id" (upper-case UUID text) and "filename".
    void write(JsonWriter &writer) const;
    // Both members are required; throws JsonReader::Error otherwise.
    static StudyReport read(JsonReader &reader);

    friend bool operator==(const StudyReport &, const StudyReport &) = default;
};
