#pragma once

// The export settings column: the "Export Settings" section shown in the
// side column while an export is shown. It edits the export workspace's plan
// through a BatchSettingsModel and keeps the preview slabs in step with the
// export thickness.

#include <QWidget>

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
    BatchSettingsModel *settings_ = nullptr;
};
