#pragma once

// The decisions of the "Edit Study" sheet, without its widgets: the texts
// the fields start with, which fields the user edited, and the header
// corrections a save stores. The checks keep every stored correction
// writable as DICOM when the study is exported: a value that fails them
// never reaches the catalogue.

#include "catalog/StudyHeaderOverrides.h"
#include "catalog/StudyRecord.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class MetadataEdit
{
public:
    // The field keys, which are also the labels of the form, in form order.
    static inline const QString patientName = QStringLiteral("Patient Name");
    static inline const QString age = QStringLiteral("Age");
    static inline const QString sex = QStringLiteral("Sex");
    static inline const QString patientID = QStringLiteral("Patient ID");
    static inline const QString modality = QStringLiteral("Modality");
    static inline const QString studyType = QStringLiteral("Study Type");
    static inline const QString comment = QStringLiteral("Comment");
    static const QStringList keys;

    static inline const QString ageMessage =
        QStringLiteral("Enter an age in years or use DICOM age format, such as 006M.");
    static inline const QString modalityMessage = QStringLiteral("Enter modality codes such as CT, MR, PT or NM.");
    static inline const QString limitMessage =
        QStringLiteral("An edited field exceeds the DICOM length limit or contains a reserved backslash.");
    static inline const QString brokenTextMessage =
        QStringLiteral("The text holds a broken character and was not stored.");

    // today is the date shown when the record has no readable date;
    // personName is Patient's Name as the study's files hold it, with "^"
    // between its components, when it was read.
    MetadataEdit(StudyRecord record, QDate today, std::optional<QString> personName = std::nullopt);

    const StudyRecord &record() const { return record_; }
    // The text a field starts with; "" for an unknown key. The patient's name
    // is the stored correction, else the files' name when it is the one the
    // catalogue shows (its "^" shown as blanks there), else the catalogue's:
    // a name of several components is shown and edited with its "^", and
    // stays as the files hold it when its field is left alone.
    QString prefill(const QString &key) const;

    // A missing key reads as "".
    QString field(const QString &key) const;
    void setField(const QString &key, const QString &text);

    QDate scanDate() const { return scanDate_; }
    // Any change of the shown date marks it for saving.
    void setScanDate(const QDate &date);
    bool dateChanged() const { return dateChanged_; }
    // "Use this scan date" is offered while the record has no date and the
    // shown one was not changed; pressing it saves the shown date.
    bool offersUseScanDate() const;
    void useScanDate();

    // The Sex choices as (label, value): "Unspecified", "Female", "Male",
    // "Other", after a first entry of the current value itself when it is
    // none of "", "F", "M", "O".
    std::vector<std::pair<QString, QString>> sexChoices() const;

    struct Result {
        std::optional<StudyHeaderOverrides> overrides; // none when a check failed
        QString error;                                 // the message then
    };
    // The corrections to store: the record's stored ones with every edited
    // field (and the date when marked) put in, each value checked.
    Result overrides() const;

    // The single checks, for the sheet's tests and reuse.
    // An age as stored ("054Y"), none when it is not acceptable.
    static std::optional<QString> normalisedAge(const QString &trimmed);
    // The modality codes, unique and sorted; none when a piece is not a code.
    static std::optional<QStringList> modalityCodes(const QString &trimmed);
    // Whether every correction can be written as a DICOM value.
    static bool writable(const StudyHeaderOverrides &overrides);
    // A study type or comment typed or pasted into its worklist cell, which
    // stores it as it stands: none when it may be, else the message that
    // refuses it (it keeps the cell's last stored text). The sheet's rules,
    // since an exported copy carries either value.
    static std::optional<QString> cellRefusal(const QString &key, const QString &text);

private:
    StudyRecord record_;
    std::optional<QString> personName_;
    std::map<QString, QString> fields_;
    QDate scanDate_;
    bool dateChanged_ = false;
};
