#pragma once

// The series browser's interface over the window's main workspace: a clicked
// series is fused with its partner or placed into a slot by the workspace.

#include "browser/SeriesBrowserPort.h"

#include <QPointer>

class Workspace;

class WorkspaceBrowserPort final : public SeriesBrowserPort
{
    Q_OBJECT

public:
    // Announces changed() after every session, grid or image change of the
    // window's workspace, for as long as it lives.
    explicit WorkspaceBrowserPort(Workspace &windowWorkspace, QObject *parent = nullptr);

    SeriesBrowserInput input() const override;
    BrowserClickContext clickContext() const override;
    void closeExport() override;
    void fuseVolume(const std::shared_ptr<Volume> &volume) override;
    bool placeSeries(const BrowserSeries &series, int slot, std::optional<Pane> role) override;
    void toggleStudyExpanded(const QString &study) override;
    void toggleAcquisitionExpanded(const QString &acquisition, const QString &study) override;

private:
    QPointer<Workspace> windowWorkspace_;
};
