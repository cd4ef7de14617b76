#pragma once

// One catalogued study: the fields the launcher lists, the study's files, the
// user's own fields and the series index. The catalogue file Studies.json is a
// JSON array of these records whose member names are the field names.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyHeaderOverrides.h"
#include "dicom/Dataset.h"
#include "catalog/StudyReport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class JsonReader;
class JsonWriter;
class QThreadPool;
class TextPool;

// What the catalogue takes from one data set: the study it belongs to, the
// fields of a record that it starts, and its instance in the series index.
// Read off the data set where the file was parsed, on any thread, so that
// adding files to records in their order is a merge of a few values rather
// than a walk over every data set on one thread.
struct CataloguedInstance {
    QString studyUID; // may be empty
    QString modality; // as stored
    // The fields of a record that this data set starts.
    QString patient;
    QString age;
    QString patientID;
    QString sex;
    QString date;
    QString title;
    // Its entry in the series index; the rest is unset without a series UID.
    QString seriesUID;
    QString seriesName;
    QString imageKey; // SOP Instance UID, or empty for the file's path
    std::int64_t order = 0;
    std::int64_t frames = 1;
    AcquisitionInfo info;
    std::optional<QString> detectedType;

    explicit CataloguedInstance(const Dataset &dataset);
};

struct StudyRecord {
    QString id;        // Study Instance UID, or the scanned folder's path without one
    QString patient;   // Patient's Name with "^" shown as blanks, or the override's
    QString age;       // Patient's Age as stored (or from the birth date), or the override's
    QString patientID;
    QString date;      // YYYY-MM-DD
    QString title;     // Study Description
    QString folder;    // path of the folder the study was scanned from
    QSet<QString> modalities; // DX, CR and XR are all kept as XR
    QSet<QString> files;      // paths of the study's DICOM files
    std::optional<QString> mergedInto;
    // Only on the worklist's folded copy of a merged study: the study's own
    // record followed by the records merged into it.
    std::optional<std::vector<StudyRecord>> sourceRecords;
    std::optional<QString> keyImageSeriesUID;
    std::optional<QString> statusName;
    std::optional<std::vector<double>> statusRGB; // red, green, blue in 0...1, as given
    std::optional<std::vector<StudyReport>> reports;
    std::optional<QString> sex;
    std::optional<StudyHeaderOverrides> metadataOverride;
    QString comment;
    std::optional<QString> detectedType;
    std::optional<QString> typeOverride;
    std::optional<double> importedAt; // seconds since 2001-01-01T00:00:00Z, with fraction
    std::optional<std::int64_t> classificationVersion;
    std::optional<SeriesTable> series;

    // The version of the study-type and series classification; records of
    // another version are re-indexed.
    static constexpr std::int64_t currentClassificationVersion = 2;

    StudyRecord() = default;
    // A new record from the first data set met for the study in a scan;
    // importedAt is now. Files and modalities start empty: add every data set,
    // the first one included.
    StudyRecord(const QString &id, const QString &folder, const Dataset &dataset);
    StudyRecord(const QString &id, const QString &folder, const CataloguedInstance &instance);

    // The modality as the catalogue keeps it: DX, CR and XR all as XR.
    static QString foldedModality(const QString &code);

    // Adds one instance: its modality, its file and its entry in the series index.
    void add(const Dataset &dataset, const QString &file);
    void add(const CataloguedInstance &instance, const QString &file);
    // Adds the data set to the series index, stamps the classification version
    // and keeps the stronger of the recorded and the detected study type. A
    // data set without a Series Instance UID changes nothing.
    void indexDataset(const Dataset &dataset, const QString &file);
    void indexInstance(const CataloguedInstance &instance, const QString &file);

    // Sorted by code point, CT and PT shown as the one entry "PTCT"; the
    // header override's modalities take the place of the stored ones. A
    // modality that only the key-image series has ("OT") is not listed.
    QStringList modalityList() const;
    QString modalityText() const; // joined with " / "
    // The indexed key-image series has this (folded) modality and no other
    // indexed series has it.
    bool onlyKeyImagesAre(const QString &code) const;

    // The age in days for sorting; -1 when the age cannot be read or the
    // number of days does not fit.
    std::int64_t ageInDays() const;

    // typeOverride when present (even empty), else detectedType, else "".
    QString studyType() const;

    // Records the overrides and shows their patient fields and date in the
    // record's own fields. Type, comment and modalities are not copied.
    void apply(const std::optional<StudyHeaderOverrides> &overrides);

    // One study changed both here (from base to mine) and on disk by another
    // program: each field mine changed takes mine's value, every other field
    // keeps the disk's, so two programs editing different fields (one the
    // comment, the other the status) both keep their edit; where both changed
    // one field, mine wins. The status name and its colour count as one field;
    // the header corrections are merged field by field, and the fields they
    // correct show the merged corrections.
    static StudyRecord merged(const StudyRecord &disk, const StudyRecord &base, const StudyRecord &mine);

    void write(JsonWriter &writer) const;
    // Throws JsonReader::Error on a missing required member or a wrong type.
    static StudyRecord read(JsonReader &reader);
    // The same through a pool of shared texts, which it clears first.
    static StudyRecord read(JsonReader &reader, TextPool &pool);

    // The catalogue file: a compact JSON array of records. Runs of records
    // are coded on the pool's threads and the calling one (the calling one
    // alone when pool is null); the bytes and records do not depend on how
    // many threads took part.
    static QByteArray encodeCatalogue(const std::vector<StudyRecord> &records);
    static QByteArray encodeCatalogue(const std::vector<StudyRecord> &records, QThreadPool *pool);
    // Throws ImportError when the text is not a catalogue; never returns part of one.
    static std::vector<StudyRecord> decodeCatalogue(QByteArrayView json);
    static std::vector<StudyRecord> decodeCatalogue(QByteArrayView json, QThreadPool *pool);

    friend bool operator==(const StudyRecord &, const StudyRecord &) = default;
};

// Catalogue dates are seconds since 2001-01-01T00:00:00Z, kept as doubles so
// that the fraction survives a save and a load unchanged.
double catalogueSeconds(const QDateTime &time);
QDateTime catalogueDateTime(double seconds);
double catalogueSecondsNow();
