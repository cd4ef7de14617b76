#pragma once

// One image pane: the view of one pane of a workspace. Back to front it
// stacks a black background (or the waiting placeholder), the image (the GPU
// canvas, the CPU projection canvas, or the engine's failure text), the
// overlay of reference lines and marks, the pointer-input layer, the place
// of the export guides, the statistics callouts of slice panes, the region
// cards of an emission projection, a canvas failure text, the window column
// with the fusion toggle and window bars, the crosshair warning, the slab
// button, the measurement magnifier, the corner texts with the pane chip,
// the cine button and the pane border.
//
// Every decision is a headless function of viewport/; the pane reads its
// workspace through a PaneModel and, on each of the workspace's signals,
// redraws the layers its kind of change reaches (PaneRedraw). A
// pane outlives its workspace only until its host replaces it: from the
// workspace's end it follows nothing, reads nothing and shows nothing.

#include "pane/Camera.h"
#include "pane/Pane.h"
#include "viewport/PaneCards.h"
#include "viewport/OverlayGeometry.h"
#include "viewport/PaneFacts.h"
#include "viewport/PaneImageKind.h"
#include "viewport/PaneRedraw.h"
#include "viewport/ui/PaneDrawing.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class CPUProjectionCanvas;
class CTWindowLibrary;
class DICOMCorners;
class EngineOutcome;
class ExportGuideLayer;
class IntensityWindowControl;
class GLCanvas;
class MIPRegionStatistics;
class PaneBorderOverlay;
class PaneMagnifier;
class PaneModel;
class PaneTile;
class PaneWindowColumn;
class RegionCallout;
class SnapshotAnchor;
class StationaryToolbarTip;
class ViewportInputView;
class Workspace;
struct Volume;
#include <QFrame>
class QLabel;

class Viewport final : public QWidget
{
    Q_OBJECT

public:
    // What the host hands every pane besides the workspace.
    struct Environment {
        bool textVisible = true;
        QColor accent = QColor(48, 209, 88);
        // The CT window presets the window bars offer; without them the
        // column holds no bars.
        const CTWindowLibrary *ctWindows = nullptr;
    };

    // engine: the GPU engine outcome to draw with; the process's own when null.
    Viewport(PaneModel &model, Pane pane, bool selectedSlot, bool showsSwapHandle,
             std::optional<Camera> batchCamera = std::nullopt, const EngineOutcome *engine = nullptr,
             QWidget *parent = nullptr);
    ~Viewport() override;

    Pane pane() const { return pane_; }
    void setEnvironment(const Environment &environment);
    const Environment &environment() const { return environment_; }
    void setSelectedSlot(bool selected);
    void setShowsSwapHandle(bool shows);
    // The comparison row badge of the corner texts; the pane owns it.
    void setScanBadge(QWidget *badge);
    // An export preview pane whose fixed camera follows the pane's size and
    // the plan: asked again for the pane's size on every redraw.
    void setBatchCameraSource(std::function<Camera(QSizeF)> source);

    // The pane's derived values now.
    PaneFacts facts() const;
    QString paneTitle() const;
    std::optional<Camera> paneCamera() const;
    std::vector<StatisticsCard> statisticsCards() const;
    // The rendering failure the GPU canvas reported, empty when none.
    QString failure() const { return failure_; }
    bool slabOpen() const { return slabPopup_ != nullptr; }
    // The slab button's help tip, shown while the popover is closed.
    StationaryToolbarTip *slabTip() const { return slabTip_; }

    // A connection of the host's from its workspace to this pane, which ends
    // with the pane's own: the layers that go with the pane end their
    // gestures, which writes to the workspace, and a half-destroyed pane
    // must not be called back then.
    void followAsLongAsThePane(QMetaObject::Connection connection) { following_.push_back(std::move(connection)); }

    // The hosted layers, for the host and for tests.
    ViewportInputView *inputView() const { return input_; }
    std::vector<IntensityWindowControl *> windowBars() const;
    // The statistics callouts of the cards, in card order.
    std::vector<RegionCallout *> regionCallouts() const;
    MIPRegionStatistics *projectionStatistics() const { return mipStatistics_; }
    // The export guide of a preview pane (hidden elsewhere).
    ExportGuideLayer *exportGuide() const { return exportGuide_; }
    // The export-orientation button of an export preview pane, else null.
    PaneTile *exportOrientationButton() const;

    // Rebuilds every layer from the workspace.
    void refresh();
    // Rebuilds the layers a change of this kind reaches (the workspace's
    // signals call it with the kind they carry).
    void redraw(PaneChange change);
    // How often a layer was rebuilt, for tests that check a change reaches
    // only its own layers.
    int redrawCount(PaneLayer layer) const;
    // False once the workspace is gone.
    bool follows() const { return !followed_.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    class Overlay;

    // Where a write of the window table stands: announced, then being
    // stored; the image change that follows is a change of window only.
    enum class WindowWrite { none, announced, storing };

    void makeImageLayers();
    void makeControls();
    void makeSlabButton();
    void follow(Workspace &workspace);
    // The change an image signal carries: a window, or anything.
    PaneChange imageChange();
    void redrawLayers(PaneLayers layers, const PaneFacts &facts, const std::optional<Camera> &camera);
    // True when the layers hold the layer; counts its rebuild.
    bool rebuilds(PaneLayers layers, PaneLayer layer);
    void recordViewportSize();
    // The names of the volumes the pane shows, for accessibility.
    QString accessibilityValue(const PaneFacts &facts) const;
    void updateImage(const PaneFacts &facts, const std::optional<Camera> &camera);
    void updateColumn(const PaneFacts &facts);
    void updateControls(const PaneFacts &facts);
    void updateOverlay(const PaneFacts &facts, const std::optional<Camera> &camera,
                       const std::vector<StatisticsCard> &cards);
    void updateInput(const PaneFacts &facts, const std::optional<Camera> &camera,
                     const std::vector<StatisticsCard> &cards);
    void updateCallouts(const PaneFacts &facts, const std::vector<StatisticsCard> &cards);
    void updateExportGuide(const PaneFacts &facts, const std::optional<Camera> &camera);
    void updateProjectionStatistics(const PaneFacts &facts, const std::optional<Camera> &camera);
    void updateCorners(const PaneFacts &facts, const std::optional<Camera> &camera);
    // The content under the series lines: the plane chip, the export
    // orientation button or the detector label.
    void updateChip(const PaneFacts &facts, const Volume &volume);
    void updateDetectorBadge(const Volume &volume);
    void updatePlaneChip(const PaneFacts &facts);
    void updateExportButton(const PaneFacts &facts);
    void layoutChildren();
    // Where the orientation letters, and with them the corner texts, are
    // drawn for these facts and camera.
    std::vector<QRectF> letterBoxes(const PaneFacts &facts, const Camera &camera) const;
    std::vector<QRectF> textAreas(const PaneFacts &facts, const Camera &camera) const;
    void keepGuideOffTexts();
    // The workspace went: every connection to it, its notes and the
    // preferences ends at once, and the pane hides until its host deletes it.
    void stopFollowing();
    void openSlabOptions();
    void setFailure(const QString &failure);

    PaneModel &model_;
    Pane pane_;
    bool selectedSlot_;
    bool showsSwapHandle_;
    std::optional<Camera> batchCamera_;
    std::function<Camera(QSizeF)> batchCameraSource_;
    const EngineOutcome *engine_;
    // The workspace while it exists, and the pane's connections to it, its
    // notes and the preferences.
    QPointer<QObject> followed_;
    std::vector<QMetaObject::Connection> following_;
    Environment environment_;
    QString failure_;
    std::optional<QSizeF> recordedSize_;

    WindowWrite windowWrite_ = WindowWrite::none;
    // The facts and camera of the last redraw; none before the first.
    std::optional<PaneFacts> drawnFacts_;
    std::optional<Camera> drawnCamera_;
    std::array<int, 9> redraws_{};

    PaneImageKind imageKind_ = PaneImageKind::none;
    // The pane has been painted; until then its image waits (imagePending_)
    // and the placeholder shows.
    bool paintedOnce_ = false;
    bool imagePending_ = false;
    QPointer<GLCanvas> gpuCanvas_;
    QPointer<CPUProjectionCanvas> cpuCanvas_;
    QLabel *engineFailure_ = nullptr;
    Overlay *overlay_ = nullptr;
    ViewportInputView *input_ = nullptr;
    ExportGuideLayer *exportGuide_ = nullptr;
    std::vector<std::pair<QUuid, QPointer<RegionCallout>>> callouts_;
    MIPRegionStatistics *mipStatistics_ = nullptr;
    QLabel *failureText_ = nullptr;
    PaneWindowColumn *column_ = nullptr;
    QLabel *crosshairWarning_ = nullptr;
    PaneTile *slabButton_ = nullptr;
    StationaryToolbarTip *slabTip_ = nullptr;
    QPointer<QFrame> slabPopup_;
    PaneMagnifier *magnifier_ = nullptr;
    DICOMCorners *corners_ = nullptr;
    QPointer<PaneTile> chip_;
    QPointer<PaneTile> exportButton_;
    QPointer<QWidget> detectorBadge_;
    PaneTile *cineButton_ = nullptr;
    PaneBorderOverlay *border_ = nullptr;
    SnapshotAnchor *anchor_ = nullptr;
};
