/*
 * Reads a study's sex and patient's name on a pool thread and hands both to the edit sheet through
 * one signal. editSelectedStudy is the guarded way in, editStudyInfo runs the lookups, and
 * setEditRecord stores the result and announces it. The busy flag spans the whole trip: raised
 * before the task starts, lowered only after the record is set.
 */
#include "launcher/LauncherEditing.h"

#include "dicom/ClinicalMetadata.h"
#include "import/StudyImport.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "platform/BackgroundTask.h"

#include <QThreadPool>

LauncherEditing::LauncherEditing(LauncherState &state) : state_(state) {}

void LauncherEditing::setEditRecord(const std::optional<StudyRecord> &record, const std::optional<QString> &personName)
{
    // Clearing twice is silent, but setting a record signals even when it equals the one held.
    if (!record && !editRecord_)
        return;
    editRecord_ = record;
    // A name never outlives its record.
    editPersonName_ = record ? personName : std::nullopt;
    Q_EMIT editRecordChanged();
}

namespace launcherediting_parts {

std::optional<QString> storedPersonName(const StudyRecord &record)
{
    if (!record.series)
        return std::nullopt;
    // The first header that can be read decides, even when it holds no name; later series are not
    // tried.
    for (const SeriesIndex &entry : *record.series)
        if (const std::optional<Dataset> dataset = representativeHeader(entry))
            return ClinicalMetadata(*dataset, 0).patientPN;
    return std::nullopt;
}

struct Looked {
    QString sex;
    std::optional<QString> personName;
};

} // namespace launcherediting_parts

void LauncherEditing::editStudyInfo(const StudyRecord &record)
{
    using launcherediting_parts::Looked;
    state_.status().setBusy(true);
    // Both lookups are copied here, so the pool thread does not touch this object's members.
    const auto sex = sexLookup ? sexLookup : std::function<QString(const StudyRecord &)>(resolvedSex);
    const auto name = personNameLookup ? personNameLookup
                                       : std::function<std::optional<QString>(const StudyRecord &)>(
                                             launcherediting_parts::storedPersonName);
    runInBackground(
        QThreadPool::globalInstance(), this,
        [sex, name, record] {
            // What cannot be read opens the editor without it, never a
            // launcher left busy.
            Looked looked;
            // Each lookup has its own try, so a failed sex still leaves the name, and the other
            // way round.
            try {
                looked.sex = sex(record);
            } catch (...) {
            }
            try {
                looked.personName = name(record);
            } catch (...) {
            }
            return looked;
        },
        [this, record](Looked looked) {
            StudyRecord copy = record;
            copy.sex = looked.sex;
            setEditRecord(copy, looked.personName);
            state_.status().setBusy(false);
        });
}

bool LauncherEditing::canEditSelection() const
{
    return state_.listing().selectedStudyCount() == 1;
}

void LauncherEditing::editSelectedStudy()
{
    const std::vector<StudyRecord> studies = state_.listing().selectedStudies();
    // editStudyInfo does not test busy itself, so a second request is stopped here.
    if (studies.size() == 1 && !state_.status().busy())
        editStudyInfo(studies.front());
}
