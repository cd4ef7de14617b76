#pragma once

// The "Edit Study" sheet's record: the study being edited with the sex and
// the patient's name read from its files. Part of a LauncherState. Main
// thread.

#include "catalog/StudyRecord.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LauncherState;

class LauncherEditing final : public QObject
{
    Q_OBJECT

public:
    explicit LauncherEditing(LauncherState &state);

    // The study whose "Edit Study" sheet shows, none while no such sheet does.
    const std::optional<StudyRecord> &editRecord() const { return editRecord_; }
    void setEditRecord(const std::optional<StudyRecord> &record, const std::optional<QString> &personName = {});
    // The patient's name of editRecord as its files hold it, "^" between the
    // components; none when no file was read.
    const std::optional<QString> &editPersonName() const { return editPersonName_; }
    // Looks up the study's sex and the patient's name from its files on the
    // pool while busy, then puts a copy of the record with the sex into
    // editRecord and the name into editPersonName. A result that arrives
    // after this state is gone is dropped.
    void editStudyInfo(const StudyRecord &record);
    // The Edit tile: the one selected study, nothing with another count.
    bool canEditSelection() const;
    void editSelectedStudy();
    // How the sex is read: resolvedSex unless a test puts another in.
    std::function<QString(const StudyRecord &)> sexLookup;
    // How the name is read: Patient's Name of the first representative file
    // that parses, unless a test puts another in.
    std::function<std::optional<QString>(const StudyRecord &)> personNameLookup;

Q_SIGNALS:
    void editRecordChanged();

private:
    LauncherState &state_;
    std::optional<StudyRecord> editRecord_;
    std::optional<QString> editPersonName_;
};
