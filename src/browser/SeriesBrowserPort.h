#pragma once

// What the series browser panel asks of the window's workspace, as one narrow
// interface: the panel reads its content and the click context through it and
// acts through it; the workspace adapter (WorkspaceBrowserPort) forwards to
// the model, and tests record the calls.

#include "browser/SeriesBrowserModel.h"

#include <QObject>

class SeriesBrowserPort : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual SeriesBrowserInput input() const = 0;
    virtual BrowserClickContext clickContext() const = 0;

    // Back to the main layout: the export tab, and the oblique tab, are left.
    virtual void closeExport() = 0;
    virtual void fuseVolume(const std::shared_ptr<Volume> &volume) = 0;
    virtual bool placeSeries(const BrowserSeries &series, int slot, std::optional<Pane> role) = 0;
    virtual void toggleStudyExpanded(const QString &study) = 0;
    virtual void toggleAcquisitionExpanded(const QString &acquisition, const QString &study) = 0;

Q_SIGNALS:
    void changed();
};
