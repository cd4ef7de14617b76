#pragma once

// The export settings column: the "Export Settings" section shown in the
// side column while an export is shown. It edits the export workspace's plan
// through a BatchSettingsModel and keeps the preview slabs in step with the
// export thickness.

#include <QWidget>

#include <QPointer>

class BatchExportJob;
class BatchSettingsModel;
class Workspace;

class BatchSettings final : public QWidget
{
    Q_OBJECT

public:
    // model: the export workspace; obliqueHost: the oblique tab it was
    // opened over, else null.
    BatchSettings(Workspace &model, Workspace *obliqueHost, QWidget *parent = nullptr);
    ~BatchSettings() override;

    BatchSettingsModel &settings() const { return *settings_; }

private:
    // "Export Now…": asks for the destination, freezes the export and runs it.
    void startExport(Workspace &model);

    BatchSettingsModel *settings_ = nullptr;
    QPointer<BatchExportJob> job_;
};
