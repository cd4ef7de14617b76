#pragma once

// The launcher's work area: the worklist column and the series preview,
// side by side with a draggable 7-point divider when the room allows it,
// else the preview below the worklist (PreviewSplit decides). The divider
// shows the resize cursor, takes the focus, and Left/Right move it by 24
// points; a drag or a key stores the preview's wanted width.

#include "launcher/PreviewSplit.h"

#include <QWidget>

#include <functional>
#include <utility>

class QFrame;
class SeriesPreviewState;

class PreviewDivider final : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewDivider(QWidget *parent = nullptr);

    // The shown width and the room when the gesture starts.
    std::function<std::pair<double, double>()> geometry;
    std::function<void(double)> store;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    PreviewSplit split_;
    double pressX_ = 0;
    bool dragging_ = false;
};

class LauncherWorkArea final : public QWidget
{
    Q_OBJECT

public:
    LauncherWorkArea(SeriesPreviewState &state, QWidget *worklist, QWidget *preview, QWidget *parent = nullptr);

    PreviewSplit::Layout currentLayout() const;
    PreviewDivider *divider() const { return divider_; }
    QWidget *preview() const { return preview_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    SeriesPreviewState &state_;
    QWidget *worklist_ = nullptr;
    QWidget *preview_ = nullptr;
    PreviewDivider *divider_ = nullptr;
    QFrame *line_ = nullptr;
};
