#pragma once

#include "dicom/Dataset.h"

#include <QString>
#include <QStringList>

#include <optional>

class CharacterSet;

// The patient and study texts of one frame, as printed over images and copied
// into derived files.
struct ClinicalMetadata {
    QString institution;
    QString series;
    QString date;    // acquisition date YYYY-MM-DD, or empty
    QString patient; // Patient's Name with every "^" replaced by a blank
    QString id;
    QString age;
    QString sex;
    QString patientPN; // Patient's Name as stored, "^" kept
    QString birthDate;
    QString studyDate;
    QString studyTime;
    QString studyID;
    QString accession;
    QString referringPN;
    std::optional<float> thickness; // mm

    ClinicalMetadata() = default;
    // frame: 0-based index into the per-frame functional groups, negative for none.
    ClinicalMetadata(const Dataset &dataset, int frame);

    // The user's study-date override "yyyy-MM-dd".
    void setDate(const QString &text);

    // date alone, for a reader that needs no other field.
    static QString acquisitionDate(const Dataset &dataset, int frame);

    // date, patient, "ID …", age · sex: the non-empty ones.
    QStringList patientLines() const;

    friend bool operator==(const ClinicalMetadata &, const ClinicalMetadata &) = default;
};

// The text of a tag for display: decoded by the data set's character set (UTF-8
// for its UTF-8 tags), trimmed at both ends; empty when absent.
QString clinicalText(Tag tag, const Dataset &dataset);
// The same with the data set's character set (CharacterSet::of) given, for
// a reader of several texts of one data set.
QString clinicalText(Tag tag, const Dataset &dataset, const CharacterSet &characterSet);
