// The launcher state's confirmations of far-reaching changes to the
// catalogue (deleting and merging studies) and the comparison of a study
// with another picked in the "Compare With" sheet.

#include "launcher/LauncherState.h"

#include "database/StudyDatabase.h"

#include <QPointer>

namespace launcherdeletion_parts {

QSet<QString> idsOf(const std::vector<StudyRecord> &studies)
{
    QSet<QString> ids;
    for (const StudyRecord &study : studies)
        ids.insert(study.id);
    return ids;
}

QSet<QString> worklistIDs(const StudyDatabase &database)
{
    QSet<QString> ids;
    for (const StudyRecord &record : database.worklist())
        ids.insert(record.id);
    return ids;
}

} // namespace launcherdeletion_parts

void LauncherState::askToDelete(const std::vector<StudyRecord> &studies)
{
    if (studies.empty())
        return;
    studiesToDelete_ = studies;
    deletePresented_ = true;
    Q_EMIT deletionChanged();
}

void LauncherState::requestDeletion()
{
    const std::vector<StudyRecord> studies = selectedStudies();
    // Here, before the studies: when exactly one study is selected and the
    // series preview shows it with one of its catalogued series chosen, that
    // series is asked about instead (and this returns).
    askToDelete(studies);
}

void LauncherState::dismissDeletion()
{
    if (!deletePresented_)
        return;
    deletePresented_ = false;
    Q_EMIT deletionChanged();
}

void LauncherState::cancelDeletion()
{
    studiesToDelete_.clear();
    deletePresented_ = false;
    Q_EMIT deletionChanged();
}

void LauncherState::deleteStudies()
{
    using namespace launcherdeletion_parts;
    const QSet<QString> asked = idsOf(studiesToDelete_);
    studiesToDelete_.clear();
    deletePresented_ = false;
    Q_EMIT deletionChanged();
    if (asked.isEmpty())
        return;
    // The worklist changes only once the catalogue is written: what went is
    // read then, not at once.
    const QPointer<LauncherState> self(this);
    database_.remove(asked, [self, asked](const std::optional<QString> &failure) {
        if (!self)
            return;
        QSet<QString> gone = asked;
        gone.subtract(worklistIDs(self->database_));
        if (!gone.isEmpty()) {
            QSet<QString> expanded = self->expanded_;
            expanded.subtract(gone);
            if (self->focusedStudy_ && gone.contains(*self->focusedStudy_))
                self->focusedStudy_.reset();
            self->setExpanded(expanded);
        }
        if (gone != asked)
            self->setMessage(failure ? *failure : self->database_.error().value_or(QString()));
    });
}

QString LauncherState::deleteTitle(std::size_t n)
{
    return n == 1 ? QStringLiteral("Delete study from the database?")
                  : QStringLiteral("Delete selected studies from the database?");
}

QString LauncherState::deleteMessage(std::size_t n)
{
    return QString::number(qulonglong(n)) + QStringLiteral(" selected ")
           + (n == 1 ? QStringLiteral("study") : QStringLiteral("studies"))
           + QStringLiteral("\nThe original DICOM files stay in their folder.");
}

QString LauncherState::deleteButton(std::size_t n)
{
    return n == 1 ? QStringLiteral("Delete Study") : QStringLiteral("Delete Studies");
}

void LauncherState::setMergeSelection(const std::vector<StudyRecord> &studies)
{
    if (studies.empty() && mergeSelection_.empty())
        return;
    mergeSelection_ = studies;
    Q_EMIT mergeSelectionChanged();
}

QString LauncherState::mergeTitle(std::size_t n)
{
    return QStringLiteral("Merge ") + QString::number(qulonglong(n)) + QStringLiteral(" selected studies?");
}

QString LauncherState::mergeMessage(const std::vector<StudyRecord> &studies)
{
    const StudyRecord first = studies.empty() ? StudyRecord() : studies.front();
    return QStringLiteral("All series will appear under ") + first.title + QStringLiteral(" (") + first.date
           + QStringLiteral("). The original DICOM files keep their study identifiers.");
}

void LauncherState::merge(const std::vector<StudyRecord> &studies)
{
    if (busy_ || studies.empty())
        return;
    QStringList ids;
    for (const StudyRecord &study : studies)
        ids.append(study.id);
    const QString first = ids.front();
    setBusy(true);
    const QPointer<LauncherState> self(this);
    // done may come before merge returns (the checks made at once) or later
    // from the re-reading of the files; either way on this thread.
    database_.merge(ids, [self, first](const std::optional<QString> &failure) {
        if (!self)
            return;
        if (failure) {
            self->setMessage(*failure);
            self->setBusy(false);
            return;
        }
        // The series preview forgets its study and series here.
        self->setSelection({first});
        self->focusedStudy_ = first;
        self->setBusy(false);
    });
}

void LauncherState::setCompareRecord(const std::optional<StudyRecord> &record)
{
    if (!record && !compareRecord_)
        return;
    compareRecord_ = record;
    Q_EMIT compareRecordChanged();
}

void LauncherState::launchPair(const StudyRecord &picked, const StudyRecord &current)
{
    // The worklist's own records: a study deleted meanwhile launches nothing.
    std::optional<StudyRecord> currentRecord;
    std::optional<StudyRecord> pickedRecord;
    for (const StudyRecord &record : database_.worklist()) {
        if (record.id == current.id && !currentRecord)
            currentRecord = record;
        if (record.id == picked.id && !pickedRecord)
            pickedRecord = record;
    }
    if (!currentRecord || !pickedRecord || current.id == picked.id)
        return;
    launch({LauncherRow(*currentRecord), LauncherRow(*pickedRecord)}, std::nullopt);
}
