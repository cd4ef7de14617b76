#pragma once

// One line of the launcher's worklist: a study, or below an expanded study
// one of its acquisitions or one of its series. A plain value holding copies
// of what it was built from; the identity keeps selection and expansion
// across re-sorting and filtering.

#include "browser/BrowserStudy.h"
#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct LauncherRow {
    // The record, acquisition and series are shared, never changed: a list
    // rebuilt at every keystroke over thousands of studies copies none of them.
    LauncherRow(std::shared_ptr<const StudyRecord> record, std::shared_ptr<const BrowserAcquisition> acquisition,
                std::shared_ptr<const SeriesIndex> series);
    LauncherRow(std::shared_ptr<const StudyRecord> record, std::optional<BrowserAcquisition> acquisition = std::nullopt,
                std::optional<SeriesIndex> series = std::nullopt);
    LauncherRow(const StudyRecord &record, std::optional<BrowserAcquisition> acquisition = std::nullopt,
                std::optional<SeriesIndex> series = std::nullopt)
        : LauncherRow(std::make_shared<const StudyRecord>(record), std::move(acquisition), std::move(series))
    {
    }

    const StudyRecord &record() const { return *record_; }
    const std::shared_ptr<const StudyRecord> &recordPointer() const { return record_; }

private:
    std::shared_ptr<const StudyRecord> record_;
    QString id_;

public:
    std::shared_ptr<const BrowserAcquisition> acquisition;
    std::shared_ptr<const SeriesIndex> series;

    // The record's id for a study row; "<id>|acq|<acquisition>" for an
    // acquisition row; "<id>|series|<series>" wherever a series is set.
    const QString &id() const { return id_; }
    bool isStudyRow() const { return !acquisition && !series; }
    // The series' name, else the acquisition's title, else the patient.
    QString name() const;

    // "0" … "3" for the built-in statuses (any letter case, no trimming),
    // "5" and the folded name for any other, "6" without a status.
    QString statusSortKey() const;
};

// The status ordering key of a status name, as statusSortKey.
QString statusSortKeyOf(const std::optional<QString> &statusName);

// The columns the worklist sorts by.
enum class LauncherSortKey { name, ageInDays, modalityText, patientID, date, studyType, comment, status };

struct LauncherSort {
    LauncherSortKey key = LauncherSortKey::date;
    bool ascending = false;
    friend bool operator==(const LauncherSort &, const LauncherSort &) = default;
};

// Sorts the study rows stably by the comparators, the first deciding; text
// keys in the user's locale (letter case folded, digit runs by value), the
// age as an integer. The launcher's own list keeps its keys in a
// LauncherSortKeys between sorts.
void sortLauncherRows(std::vector<LauncherRow> &rows, const std::vector<LauncherSort> &order);

// The child rows of an expanded study: each acquisition group, then its
// indexed series by name, then id (plain order). Series without an index
// entry give no row.
std::vector<LauncherRow> launcherChildRows(const std::shared_ptr<const StudyRecord> &record);

// Whether the rows may be launched together: exactly two study rows, or
// exactly two acquisition rows.
bool canCompare(const std::vector<LauncherRow> &rows);
