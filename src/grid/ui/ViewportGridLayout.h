#pragma once

// The container of the pane grid: child i of its cell list takes cell i of
// the preset (GridPlacement), one gap apart, on a grey 0.22 background that
// shows through the gaps as dividing lines.

#include "preferences/PaneGridPreset.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class ViewportGridLayout final : public QWidget
{
    Q_OBJECT

public:
    explicit ViewportGridLayout(QWidget *parent = nullptr);

    // The gap is one logical pixel: widget geometry holds no half pixels.
    static constexpr int gap = 1;
    static QColor background();

    void setPreset(const PaneGridPreset &preset);
    // The cells in placement order; they become children of the grid.
    void setCells(const std::vector<QWidget *> &cells);
    const PaneGridPreset &preset() const { return preset_; }

    QSize sizeHint() const override { return {10, 10}; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    PaneGridPreset preset_ = PaneGridPreset::single();
    std::vector<QPointer<QWidget>> cells_;
};
