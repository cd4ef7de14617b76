#pragma once

// The pointer input of one image pane, without a window: presses, drags and
// releases of every button, the wheel, hover and the context menu become
// operations on the pane's workspace (through its PaneInputPort). It owns no
// document state, only the bookkeeping of the gesture in progress: every step
// works from values captured at the press. The overlay widget feeds it events
// and shows the cursor and the menu it asks for.

#include "base/Quaternion.h"
#include "base/Vec2.h"
#include "base/Vec3.h"
#include "measure/MeasurementHit.h"
#include "measure/StatisticsCard.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "pane/PaneIntensity.h"
#include "preferences/StationConfiguration.h"
#include "viewport/PaneInputPort.h"

#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class PaneInputController
{
public:
    enum class Cursor { arrow, openHand, closedHand };

    // The export-box grab test of an export preview: the drag handler for a
    // press on the box, else an empty function.
    using BatchDrag = std::function<void(QPointF)>;
    using BeginBatchDrag = std::function<BatchDrag(QPointF)>;

    // What the pane hands over at every redraw.
    struct Inputs {
        bool textVisible = true;
        Pane pane = Pane::axial;
        std::optional<Camera> camera;
        std::vector<StatisticsCard> callouts; // in drawing order
        BeginBatchDrag beginBatchDrag;
    };

    struct Modifiers {
        bool command = false; // Ctrl on this platform
        bool option = false;  // Alt
        bool any() const { return command || option; }
    };

    // A wheel event: precise deltas are points of a trackpad, others wheel units.
    struct Wheel {
        double dx = 0;
        double dy = 0;
        bool precise = false;
        bool inverted = false;
    };

    // The context menu to show at a point.
    struct Menu {
        bool clearFusion = false;
        bool copy = false;
        bool paste = false;
        bool pasteEnabled = false;
    };

    using Preferences = std::function<StationConfiguration()>;
    // Reads the station preferences at every event unless given another source.
    explicit PaneInputController(PaneInputPort *port, Preferences preferences = {});

    // Copies the pane's inputs; true when the card frames changed, so the
    // hover cursor must be worked out anew.
    bool update(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    // --- Left button ----------------------------------------------------------------
    void leftPress(QPointF p, int clickCount, Modifiers modifiers);
    void leftDrag(QPointF p);
    void leftRelease(QPointF p);

    // --- Right (1), middle (2) and side buttons (3, 4); others are ignored -------------
    static bool handlesButton(int button) { return button >= 1 && button <= 4; }
    void buttonPress(int button, QPointF p);
    void buttonDrag(int button, QPointF p);
    // True when the context menu is to open at p.
    bool buttonRelease(int button, QPointF p);
    // The action the settings give a button number.
    QString mappedAction(int button) const;

    // --- Wheel, hover, menu ---------------------------------------------------------------
    // False when the event belongs to the view below (no camera).
    bool wheel(const Wheel &wheel);
    void hover(QPointF p);
    void mouseMoved(QPointF p);
    // The menu at p, taking the paste point and making an unselected mark under
    // p the only selection.
    Menu menuAt(QPointF p);
    void clearFusion();
    void copyPicked();
    void pastePicked();

    // Ends every gesture: the window lost focus or the view left it.
    void endInteractions();
    // Ends every gesture but the mark being drawn, which is returned when it
    // belongs to this pane: the view is going, and the caller ends the mark
    // once the widgets around it are no longer being destroyed.
    std::optional<MeasurementDrag> endInteractionsButTheMark();
    void endRightPan();

    Cursor cursor() const { return cursor_; }
    std::optional<Vec3> pastePoint() const { return pastePoint_; }
    bool buttonGestureRunning() const { return rightPan_.has_value(); }
    bool cardDragRunning() const { return boxDrag_.has_value(); }
    bool leftGestureRunning() const { return dragCamera_.has_value(); }
    bool limbDragRunning() const { return limbDrag_.has_value(); }
    bool batchDragRunning() const { return bool(batchDrag_); }

private:
    struct BoxDrag {
        StatisticsCard card;
        bool extend = false;
    };
    struct LimbDrag {
        Pane target = Pane::axial;
        Quaternion rotation;
        float sourceRoll = 0;
        std::vector<std::pair<Pane, Quaternion>> peers;
    };
    struct RightPan {
        QPointF start;
        Vec2 offset;
        float scale = 1;
    };

    bool live() const { return port_ && port_->exists(); }
    bool generationMatches() const;
    bool dragBelongsHere(bool collecting) const;
    StationConfiguration preferences() const;
    void setCursor(Cursor cursor) { cursor_ = cursor; }

    bool pressCrosshairInRow(const Camera &camera, int clickCount, Modifiers modifiers);
    bool pressCard(Modifiers modifiers);
    void pressDouble(const Camera &camera);
    bool pressLeader(const Camera &camera, Modifiers modifiers);
    bool pressLimb(const Camera &camera);
    void pressMeasurement(const MeasurementHit &hit, Modifiers modifiers);
    void beginToolGesture(const Camera &camera, const std::optional<MeasurementHit> &hit);
    void continueDrag(QPointF p);
    bool continueSpecialDrag(QPointF p, const Camera &c);
    void continueToolDrag(QPointF p, const Camera &c);
    void dragWindow(float dx, float dy);
    void moveCard(QPointF p);
    Vec3 measurementPoint(QPointF p, const Camera &camera) const;
    void runButtonAction(const QString &action, QPointF p, QPointF delta);
    void endBoxDrag();
    void endBatchDrag();

    PaneInputPort *port_;
    Preferences preferences_;
    Cursor cursor_ = Cursor::arrow;

    // The pane's inputs: textVisible, pane, camera, callouts, beginBatchDrag.
    Inputs inputs_;
    BatchDrag batchDrag_;
    std::optional<BoxDrag> boxDrag_;
    bool movedBox_ = false;
    std::optional<Camera> dragCamera_;
    QPointF start_;
    QPointF pivot_;
    std::optional<MeasurementHit> pendingHit_;
    bool collapseOnClick_ = false;
    bool toggleOffOnClick_ = false;
    bool grabbingCenter_ = false;
    std::optional<QPointF> crosshairDragNormal_;
    std::int64_t gestureGeneration_ = 0;
    std::function<void()> undoFirstPick_;
    std::optional<LimbDrag> limbDrag_;
    float initialZoom_ = 1;
    Vec2 initialPan_;
    Quaternion mouseRotation_;
    Vec3 mouseRight_{1, 0, 0};
    Vec3 mouseDownAxis_{0, 0, -1};
    float initialAngle_ = 0;
    double lastY_ = 0;
    float initialRoll_ = 0;
    Vec2 initialWindow_;
    ClosedRange initialEmission_{0, 10};
    bool pannedWithRightButton_ = false;
    std::optional<RightPan> rightPan_;
    std::optional<WindowTarget> windowTarget_;
    std::optional<Vec3> pastePoint_;
};
