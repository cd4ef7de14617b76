#pragma once

// "Export Now…" of the export settings: where the export goes (a folder the
// user picks, or the database's "Derived Series" folder when a DICOM series
// is added to the open study), the frozen workspace and plan it writes, the
// progress and the closing sentence in the column, and, for "Add to Current
// Study", the written series scanned back, merged into the study's catalogue
// record and shown in the open study's series browser.
//
// The job belongs to the window's workspace, so the steps after writing end
// even when the column is gone; destroying the ExportRun (the column closing
// or the export left) stops a run that is still writing. Main thread only.

#include "app/BatchExportJob.h"
#include "export/BatchWriter.h"
#include "pane/Pane.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class BatchPlan;
class BatchSettingsModel;
class FolderChooser;
class StudyDatabase;
class Workspace;

class ExportRun final : public QObject
{
    Q_OBJECT

public:
    // What the window supplies: the panel, and the frames and image files of
    // a frozen copy (drawing needs the window's libraries).
    struct Seams {
        std::shared_ptr<FolderChooser> chooser;
        std::function<BatchWriter::FrameSource(const Workspace &frozen, Pane target)> frames;
        // Preferred when given: frames rendered without waiting on the main thread.
        std::function<BatchWriter::PendingFrame(const Workspace &frozen, Pane target)> pending;
        // The overlays burned into a frame of the frozen copy.
        std::function<BatchWriter::Composer(const Workspace &frozen, Pane target)> compose;
        BatchWriter::ImageEncoder images;
    };

    // settings: the column's model (its plan and export workspace);
    // windowWorkspace: the main workspace, whose series browser shows an added series;
    // database: the catalogue an added series joins (none: adding fails).
    ExportRun(BatchSettingsModel &settings, Workspace &workspace, Workspace *windowWorkspace, StudyDatabase *database,
              Seams seams, QObject *parent = nullptr);
    ~ExportRun() override;

    // The action of "Export Now…".
    void exportNow();
    // "Cancel" beside the progress bar.
    void cancel();

    // The panel of "Export Now…" in this process; none gives the
    // application's folder panel. Tests answer it with a script.
    static void setFolderChooser(std::shared_ptr<FolderChooser> chooser);
    static std::shared_ptr<FolderChooser> folderChooser();

    // The sentences of the run.
    static QString indexingFailure();
    static QString cancelledMessage();
    static QString addedMessage(std::int64_t frames);

    // The running job, for tests and the benchmark; none when idle.
    BatchExportJob *job() const { return job_; }

Q_SIGNALS:
    // The run ended and the column shows its outcome.
    void finished();

private:
    // Where the end of a run reports; any of them may be gone by then.
    struct Ending {
        QPointer<ExportRun> run;
        QPointer<BatchSettingsModel> column;
        QPointer<Workspace> windowWorkspace;
        QPointer<StudyDatabase> database;
        bool addToStudy = false;
        std::shared_ptr<BatchPlan> plan;
        std::shared_ptr<Workspace> frozen;
    };
    static void written(const Ending &ending, const QString &path, const QString &failure);
    // Where "Export Now…" writes: the derived series folder beside the
    // database, or the folder the user chooses; none (with the column's
    // message set where that failed) stops the export.
    std::optional<QString> exportDestination(bool addToStudy);
    // The writer's run of a frozen copy of the plan and the workspace.
    BatchWriter::Run writerRun(BatchPlan &plan, const QString &destination, const Workspace *frozen) const;

    QPointer<BatchSettingsModel> settings_;
    QPointer<Workspace> workspace_;
    QPointer<Workspace> windowWorkspace_;
    QPointer<StudyDatabase> database_;
    Seams seams_;
    QPointer<BatchExportJob> job_;
};
