#pragma once

// The export settings column: the "Export Settings" section shown in the
// side column while an export is shown. It edits the export workspace's plan
// through a BatchSettingsModel and keeps the preview slabs in step with the
// export thickness.

#include <QWidget>

#include <QPointer>

class BatchSettingsModel;
class ExportRun;
class StudyDatabase;
class Workspace;

class BatchSettings final : public QWidget
{
    Q_OBJECT

public:
    // workspace: the export workspace; obliqueHost: the oblique tab it was
    // opened over, else null; windowWorkspace: the main workspace, whose series
    // browser shows a series added to the current study, and database the
    // catalogue it joins (without them adding fails with its message).
    BatchSettings(Workspace &workspace, Workspace *obliqueHost, QWidget *parent = nullptr, Workspace *windowWorkspace = nullptr,
                  StudyDatabase *database = nullptr);
    ~BatchSettings() override;

    BatchSettingsModel &settings() const { return *settings_; }
    // "Export Now…" and its run.
    ExportRun &run() const { return *run_; }

private:
    BatchSettingsModel *settings_ = nullptr;
    ExportRun *run_ = nullptr;
};
