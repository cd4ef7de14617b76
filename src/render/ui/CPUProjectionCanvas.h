#pragma once

#include "render/CPUProjectionFrames.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QPainter;
class QTimer;

// Shows a pane's maximum-intensity projection rendered on the CPU: black,
// with the latest picture stretched over the whole pane, else the last
// preview's message in white, else a busy indicator. Mouse events pass
// through to the pane below. The render loop lives in CPUProjectionFrames.
class CPUProjectionCanvas : public QWidget
{
    Q_OBJECT

public:
    // `render` defaults to CPUProjectionRequest::render.
    explicit CPUProjectionCanvas(QWidget *parent = nullptr, CPUProjectionFrames::Render render = {});
    ~CPUProjectionCanvas() override;

    // The picture wanted now, built on every redraw of the pane; rendered
    // when its identity differs from the last one.
    void setRequest(const CPUProjectionRequest &request);

    CPUProjectionFrames &frames() { return *frames_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void pictureChanged();
    bool showsSpinner() const;
    void paintSpinner(QPainter &painter) const;

    std::optional<CPUProjectionRequest> request_;
    CPUProjectionFrames *frames_;
    QImage picture_;
    QTimer *spinnerTimer_;
    int spinnerStep_ = 0;
};
