#pragma once

// The series browser's interface over the window's main workspace. Showing
// a clicked series (fusing it with its partner, or placing it into a slot) is
// not yet among the model's operations: those clicks do nothing here.

#include "viewport/SeriesBrowserPort.h"

#include <QPointer>

class Workspace;

class WorkspaceBrowserPort final : public SeriesBrowserPort
{
    Q_OBJECT

public:
    // Announces changed() after every session, grid or image change of the
    // library, for as long as it lives.
    explicit WorkspaceBrowserPort(Workspace &library, QObject *parent = nullptr);

    SeriesBrowserInput input() const override;
    BrowserClickContext clickContext() const override;
    void closeExport() override;
    void fuseVolume(const std::shared_ptr<Volume> &volume) override;
    bool placeSeries(const BrowserSeries &series, int slot, std::optional<Pane> role) override;
    void toggleStudyExpanded(const QString &study) override;
    void toggleAcquisitionExpanded(const QString &acquisition, const QString &study) override;

private:
    QPointer<Workspace> library_;
};
