#pragma once

// The planar NM viewer: the counts of the current frame coloured through a
// nuclear-medicine colour map up to an adjustable ceiling, an elliptical
// region with its sum and mean, wheel stepping through the frames and a cine
// of its own (or the caller's play state when one is bound).

#include "preferences/Palette.h"
#include "viewport/PlanarFrames.h"
#include "volume/ReferenceSeries.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <stop_token>

class DICOMCorners;
class QComboBox;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;

class PlanarNMView final : public QWidget
{
    Q_OBJECT

public:
    // A value owned by the caller: read and written through these.
    template <typename T>
    struct Binding {
        std::function<T()> get;
        std::function<void(T)> set;
    };

    PlanarNMView(ReferenceSeries series, Binding<int> index, bool overlays,
                 std::optional<Binding<bool>> playback, std::function<void()> select, QWidget *parent = nullptr);
    ~PlanarNMView() override;

    void setOverlays(bool overlays);
    // The caller changed the index: redraw and recolour.
    void indexChanged();

    int frameIndex() const;
    Palette palette() const { return palette_; }
    void setPalette(Palette palette);
    double level() const { return level_; }
    void setLevel(double level);
    std::optional<QRectF> region() const { return roi_; }
    bool isPlaying() const;
    void togglePlay();
    // The coloured frame, or null while the frame's own bitmap shows.
    const QImage &colouredImage() const { return image_; }
    // Where the frame is drawn, in view points.
    QRectF frameRect() const;
    QString regionText() const;
    QString ceilingReadout() const;
    QString frameText() const;
    bool showsPlayButton() const;
    // Steps the frame by n, within the series; no wrap.
    void step(int frames);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const ReferenceCapture *currentFrame() const;
    double displayScale() const;
    void startColouring();
    void scheduleCine();
    void cineStep();
    void refreshControls();
    void layoutChildren();

    ReferenceSeries series_;
    Binding<int> index_;
    bool overlays_;
    std::optional<Binding<bool>> playback_;
    std::function<void()> select_;

    Palette palette_;
    double level_ = 1.0;
    std::optional<QRectF> roi_;
    QImage image_;
    bool localCine_ = false;

    std::stop_source colouring_;
    std::optional<std::tuple<int, Palette, double>> colouredKey_;
    QTimer *cineTimer_;
    WheelStepper wheel_;
    std::optional<QPointF> dragStart_;
    bool dragging_ = false;

    DICOMCorners *corners_;
    QLabel *readout_;
    QWidget *controls_;
    QComboBox *lut_;
    QSlider *slider_;
    QLabel *ceiling_;
    QLabel *frame_;
    QToolButton *play_;
};
