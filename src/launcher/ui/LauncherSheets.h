#pragma once

// The sheets and confirmations over a launcher screen, each opened and
// closed by its own class as the part of the state it follows asks: the
// album editor and the "Study report" sheet (the state's sheet), "Edit
// Study", "Compare With", the series' "DICOM Tags / Info", the delete, merge,
// album and series confirmations, and the import notices of the window's
// workspace or of the last import run. All open over the screen.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AlbumEditorSheet;
class ComparePickerSheet;
class ConfirmationAlert;
class ImportNoticesSheet;
class LauncherState;
class QMessageBox;
class QWidget;
class SeriesPreviewState;
class SeriesTagViewer;
class StudyEditSheet;
class StudySummarySheet;

class LauncherSheets final : public QObject
{
    Q_OBJECT

public:
    // chooseSummaryFile: the "Study report" sheet's save panel.
    LauncherSheets(LauncherState &state, SeriesPreviewState &preview,
                   std::function<QString(QWidget *, const QString &)> chooseSummaryFile, QWidget &screen);
    ~LauncherSheets() override;

    // Opens or closes the workspace's import notices as its details flag
    // stands; the sheets follow it on their own from then on.
    void followWorkspaceNotices();

    // The open sheets, else null.
    AlbumEditorSheet *albumEditor() const;
    QMessageBox *albumAlert() const;
    StudySummarySheet *summarySheet() const;
    StudyEditSheet *editSheet() const;
    QMessageBox *deleteAlert() const;
    QMessageBox *mergeAlert() const;
    ComparePickerSheet *comparePicker() const;
    SeriesTagViewer *tagViewer() const;
    QMessageBox *seriesAlert() const;
    // The workspace's, else the last run's.
    ImportNoticesSheet *noticesSheet() const;

private:
    LauncherState &state_;
    std::function<QString(QWidget *, const QString &)> chooseSummaryFile_;
    QWidget &screen_;
    QPointer<AlbumEditorSheet> albumEditor_;
    QPointer<ConfirmationAlert> albumAlert_;
    QPointer<StudySummarySheet> summarySheet_;
    QPointer<StudyEditSheet> editSheet_;
    QPointer<ConfirmationAlert> deleteAlert_;
    QPointer<ConfirmationAlert> mergeAlert_;
    QPointer<ComparePickerSheet> comparePicker_;
    QPointer<SeriesTagViewer> tagViewer_;
    QPointer<ConfirmationAlert> seriesAlert_;
    QPointer<ImportNoticesSheet> noticesSheet_;
    QPointer<ImportNoticesSheet> runNoticesSheet_;
};
