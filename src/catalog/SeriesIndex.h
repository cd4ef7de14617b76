#pragma once

// The index of one series of a catalogued study: which file holds each
// instance, its instance number and its frame count. The launcher lists a
// study's series from it without reading any DICOM file.

#include "dicom/AcquisitionInfo.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

class JsonReader;
class JsonWriter;
class TextPool;

struct SeriesIndex {
    struct Instance {
        QString file;           // absolute path of the file holding the instance
        std::int64_t order = 0; // Instance Number, 0 when absent or not a whole number
        std::int64_t frames = 1;
        // The file it was copied from into the database's store, so that a
        // copy gone missing can be named by its original; empty when the file
        // is the one that was imported.
        QString source;

        friend bool operator==(const Instance &, const Instance &) = default;
    };

    QString id;       // Series Instance UID, also the key in the record's series table
    QString name;     // Series Description, or "Series " + Series Number
    QString modality; // of the first indexed instance, as stored
    AcquisitionInfo info;
    // Keyed by SOP Instance UID, or by the file path when the data set has none.
    // Implicitly shared, so copies of records stay cheap.
    QMap<QString, Instance> images;

    // The sum of the instances' frames (saturating), 0 without instances.
    std::int64_t frameCount() const;
    // The middle instance by (order, file); the upper middle of an even count.
    std::optional<Instance> representativeInstance() const;

    void write(JsonWriter &writer) const;
    // Every member is required except "minute" of "info"; throws JsonReader::Error.
    // Texts read before through the same pool (the record's file paths above
    // all) are shared instead of decoded again.
    static SeriesIndex read(JsonReader &reader);
    static SeriesIndex read(JsonReader &reader, TextPool &pool);

    friend bool operator==(const SeriesIndex &, const SeriesIndex &) = default;
};

// A study's series, keyed by Series Instance UID.
using SeriesTable = QMap<QString, SeriesIndex>;

// Instance Number as a signed 64-bit whole number: an optional sign and one
// or more ASCII digits, nothing else; 0 for anything else or on overflow.
std::int64_t instanceOrder(const QString &text);
