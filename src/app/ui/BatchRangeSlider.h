#pragma once

// The two-handle slider under the "From slice" / "To slice" fields: a grey
// track over the target's slices, the exported range in purple between a
// lower handle (above the track) and an upper handle (below it). The handles
// follow only the plan: a drag asks the plan for a new end, which clamps.

#include <QPointer>
#include <QWidget>

class BatchSettingsModel;

class BatchRangeSlider final : public QWidget
{
    Q_OBJECT

public:
    explicit BatchRangeSlider(BatchSettingsModel &model, QWidget *parent = nullptr);

    static constexpr int controlHeight = 25;
    QSize sizeHint() const override { return {200, controlHeight}; }
    // The hit areas of the two handles, in widget coordinates.
    QRectF handleArea(bool lower) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<BatchSettingsModel> model_;
    // The handle being dragged: 1 lower, 2 upper, 0 none.
    int dragging_ = 0;
};
