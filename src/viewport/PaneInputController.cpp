/*
 * Turns mouse presses, drags, releases, wheel turns and hovering over a pane into calls on the
 * port, which holds the model state. A left press tries its candidates in a fixed order (batch
 * drag, crosshair, polygon vertex, card, double click, leader line or mark, limb, tool), and the
 * first that accepts decides what leftDrag and leftRelease continue. The press stores its point,
 * its camera and the cancellation count, and a tool gesture the initial values; later moves are
 * measured against these and stop once the count changes or live() fails. Other buttons run a
 * separate gesture kept in rightPan_, which shares the initial values with the left one.
 */
#include "viewport/PaneInputController.h"

#include "measure/MeasurementGeometry.h"
#include "measure/ValueLabel.h"
#include "preferences/MouseMap.h"
#include "preferences/StationPreferences.h"
#include "viewport/PaneNavigation.h"
#include "workspace/QuaternionArithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString zoomAction = QString::fromLatin1(MouseAction::zoom);
const QString windowAction = QString::fromLatin1(MouseAction::windowLevel);
const QString rotateAction = QString::fromLatin1(MouseAction::rotate);
const QString scrollAction = QString::fromLatin1(MouseAction::scrollSlices);
const QString crosshairsAction = QString::fromLatin1(MouseAction::toggleCrosshairs);
const QString menuAction = QString::fromLatin1(MouseAction::contextMenu);

// Movement in points before a button or a pressed mark starts dragging.
constexpr double dragThreshold = 3;
// Reach in points of the crosshair centre, a leader line, a reference line
// and a polygon's first point.
constexpr double centerReach = 15;
constexpr double leaderReach = 5;
constexpr double lineReach = 6;
constexpr double closingReach = 8;

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool finite(Vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A camera that cannot map points is no camera.
std::optional<Camera> usable(const std::optional<Camera> &camera)
{
    if (!camera)
        return std::nullopt;
    const bool ok = finite(camera->right) && finite(camera->down) && finite(camera->normal) && finite(camera->center) &&
                    std::isfinite(camera->scale) && camera->scale > 0 && std::isfinite(camera->size.width()) &&
                    std::isfinite(camera->size.height());
    return ok ? camera : std::nullopt;
}

bool contains(const std::vector<QUuid> &ids, const QUuid &id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

PaneInputController::PaneInputController(PaneInputPort *port, Preferences preferences)
    : port_(port), preferences_(std::move(preferences))
{
}

StationConfiguration PaneInputController::preferences() const
{
    return preferences_ ? preferences_() : StationPreferences::current();
}

// gestureGeneration_ is the port's cancellation count at the left press. Once the port's count
// differs, the gesture is stale: its moves and its release change nothing more in the model.
bool PaneInputController::generationMatches() const
{
    return port_->toolCancellation() == gestureGeneration_;
}

// The port holds one measurement drag, which may belong to another pane. With collecting set, the
// drag must also still be gathering vertices.
bool PaneInputController::dragBelongsHere(bool collecting) const
{
    const auto drag = port_->measurementDrag();
    return drag && drag->pane == inputs_.pane && (!collecting || drag->collecting);
}

// Replaces what the controller knows of its pane and tells whether the card frames differ from
// before. The camera passes through usable first, so the later checks of inputs_.camera also rule
// out one that cannot map points.
bool PaneInputController::update(Inputs inputs)
{
    inputs.camera = usable(inputs.camera);
    const auto framesOf = [](const std::vector<StatisticsCard> &cards) {
        std::vector<QRectF> frames;
        for (const StatisticsCard &card : cards)
            frames.push_back(card.frame());
        return frames;
    };
    // Must come before the move below, which overwrites the old cards.
    const bool changed = framesOf(inputs_.callouts) != framesOf(inputs.callouts);
    inputs_ = std::move(inputs);
    return changed;
}

// --- Left press --------------------------------------------------------------------

void PaneInputController::leftPress(QPointF p, int clickCount, Modifiers modifiers)
{
    // A left press is ignored while another button's gesture is running, since both write the same
    // initial values.
    if (rightPan_ || !live() || !inputs_.camera || !finite(p))
        return;
    const Camera camera = *inputs_.camera;
    // The undo left by the first press of a double click survives only until the second press,
    // where pressDouble runs it. A press with any other click count drops it.
    if (clickCount != 2)
        undoFirstPick_ = {};
    pendingHit_.reset();
    collapseOnClick_ = false;
    toggleOffOnClick_ = false;
    boxDrag_.reset();

    start_ = p;
    dragCamera_ = camera;
    port_->focus(inputs_.pane);
    gestureGeneration_ = port_->toolCancellation();
    grabbingCenter_ = false;
    crosshairDragNormal_.reset();
    limbDrag_.reset();
    batchDrag_ = {};

    // The batch handler is asked first, and an empty one means that no batch drag starts at this
    // point, so the press goes on to the other candidates.
    if (clickCount == 1 && inputs_.beginBatchDrag) {
        if (BatchDrag handler = inputs_.beginBatchDrag(start_)) {
            batchDrag_ = std::move(handler);
            setCursor(Cursor::closedHand);
            return;
        }
    }
    if (pressCrosshairInRow(camera, clickCount, modifiers))
        return;
    // While a polygon is being collected, a press places a vertex instead of starting a gesture. A
    // double click finishes either kind of polygon; a closed one also finishes on a click less
    // than 8 points from its first point, once it has two vertices.
    if (const auto drag = port_->measurementDrag(); drag && drag->collecting && drag->pane == inputs_.pane) {
        const ImageMeasurement &m = drag->mark;
        const bool polygon = m.tool == DrawTool::openPolygon || m.tool == DrawTool::closedPolygon;
        const bool closing = m.tool == DrawTool::closedPolygon && m.vertices.size() >= 2 &&
                             length(start_ - camera.project(m.a)) < closingReach;
        bool finishing = clickCount >= 2 && polygon;
        Vec3 point = camera.point(start_);
        // The closing click passes on the last vertex already placed, not its own position beside
        // the first point.
        if (closing) {
            finishing = true;
            point = m.vertices.empty() ? m.a : m.vertices.back();
        }
        port_->placeVertex(point, inputs_.pane, finishing);
        // Without dragCamera_ continueDrag does nothing, so moving on with the button held after
        // this press has no effect.
        dragCamera_.reset();
        return;
    }
    // Cards come before the double-click test, so both presses of a double click on a card are
    // card presses and the pane is not maximized.
    if (pressCard(modifiers))
        return;
    if (clickCount == 2) {
        pressDouble(camera);
        return;
    }

    port_->clearInspection();
    std::optional<MeasurementHit> hit;
    if (inputs_.textVisible)
        hit = port_->hitTestMeasurement(start_, inputs_.pane, camera, true);
    // A leader line may cross the inside of a region. It takes the press there, but not where some
    // other part of a mark was hit.
    if ((!hit || hit->part == MeasurementHit::Part::interior) && pressLeader(camera, modifiers))
        return;
    if (!modifiers.any() && inputs_.textVisible && !hit && pressLimb(camera))
        return;
    // A press with a modifier on empty ground is about the selection, so it starts no tool
    // gesture; only the command modifier does anything.
    if (!hit && modifiers.any()) {
        if (modifiers.command)
            port_->toggleMark(inputs_.pane);
        dragCamera_.reset();
        return;
    }
    if (!hit) {
        beginToolGesture(camera, std::nullopt);
        return;
    }
    pressMeasurement(*hit, modifiers);
}

// Grabs the crosshair centre on panes in a comparison or on slices of an oblique session, before
// marks and cards get their turn. It takes a plain single click with texts and reference lines
// shown.
bool PaneInputController::pressCrosshairInRow(const Camera &camera, int clickCount, Modifiers modifiers)
{
    const bool comparing = port_->comparing();
    const bool rowOrOblique =
        comparing || (port_->isObliqueSession() && !port_->showsProjection(inputs_.pane));
    if (!inputs_.textVisible || !rowOrOblique || modifiers.any() || !port_->referenceLines() || clickCount != 1)
        return false;
    const auto cursor = port_->cursorLocation(inputs_.pane);
    if (!cursor)
        return false;
    pivot_ = camera.project(*cursor);
    // Written as a negated comparison so that a distance of NaN, from a centre that does not
    // project, also counts as out of reach. Exactly 15 points is still within it.
    if (!(length(start_ - pivot_) <= centerReach))
        return false;
    grabbingCenter_ = true;
    if (comparing)
        undoFirstPick_ = port_->makeCursorUndo(inputs_.pane);
    if (port_->showsProjection(inputs_.pane))
        port_->setPlaying(false, inputs_.pane);
    port_->snapCursor(camera, inputs_.pane);
    return true;
}

// Searches from the last card, so where cards overlap the later one takes the press. The card is
// copied into boxDrag_ as it stood at the press, and moveCard measures from that copy.
bool PaneInputController::pressCard(Modifiers modifiers)
{
    const auto &cards = inputs_.callouts;
    for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
        if (!card->frame().contains(start_))
            continue;
        boxDrag_ = BoxDrag{*card, modifiers.any()};
        dragCamera_.reset();
        movedBox_ = false;
        setCursor(Cursor::closedHand);
        return true;
    }
    return false;
}

// A double click edits an annotation under the pointer, else toggles the pane between maximized
// and normal.
void PaneInputController::pressDouble(const Camera &camera)
{
    const auto hit = port_->hitTestMeasurement(start_, inputs_.pane, camera, inputs_.textVisible);
    dragCamera_.reset();
    if (hit && hit->mark.tool == DrawTool::annotate) {
        port_->adoptMeasurement(hit->mark);
        port_->openAnnotationDraft(hit->mark);
        return;
    }
    // The first click may already have moved the crosshair, so that is undone before the pane
    // changes size. The undo is taken out of the member before it runs and therefore runs once.
    if (undoFirstPick_) {
        const auto undo = std::move(undoFirstPick_);
        undoFirstPick_ = {};
        undo();
    }
    port_->toggleMaximized(inputs_.pane);
}

// Selects the mark of the nearest leader line. The search starts at the reach of 5 points and
// accepts only smaller distances: lines at 3 and 4 points give the one at 3, and a line at exactly
// 5 is not hit. Cards without a connector are passed over.
bool PaneInputController::pressLeader(const Camera &camera, Modifiers modifiers)
{
    const SlabSettings slab = port_->slab(inputs_.pane);
    const StatisticsCard *taken = nullptr;
    double nearest = leaderReach;
    const auto &cards = inputs_.callouts;
    // From the last card: of equal distances the later card wins.
    for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
        const auto line = card->connector(camera, inputs_.pane, slab);
        if (!line)
            continue;
        const double distance = distanceToSegment(start_, line->start, line->end);
        if (distance < nearest) {
            nearest = distance;
            taken = &*card;
        }
    }
    if (!taken)
        return false;
    port_->selectMeasurement(taken->id(), modifiers.any());
    dragCamera_.reset();
    return true;
}

bool PaneInputController::pressLimb(const Camera &camera)
{
    const auto limb = port_->hitIntersectionLimb(start_, inputs_.pane, camera);
    if (!limb)
        return false;
    const auto cursor = port_->cursorLocation(inputs_.pane);
    // The rotation turns about the crosshair, or about the middle of the pane when there is no
    // cursor to project.
    pivot_ = cursor ? camera.project(*cursor) : QPointF(camera.size.width() / 2, camera.size.height() / 2);
    std::vector<std::pair<Pane, Quaternion>> peers;
    if (port_->isObliqueSession())
        peers = port_->obliquePeers(inputs_.pane);
    // Keeps the rotations and the roll from the moment of the press, so each later move applies
    // the whole turn to them and rounding does not build up.
    limbDrag_ = LimbDrag{limb->target, port_->planeRotation(limb->target), port_->roll(inputs_.pane), peers};
    setCursor(Cursor::closedHand);
    return true;
}

void PaneInputController::pressMeasurement(const MeasurementHit &hit, Modifiers modifiers)
{
    // Taking a shared mark over moves it into this workspace; the press never
    // removes it from the window.
    port_->adoptMeasurement(hit.mark);
    // A press on a mark that is already selected leaves the selection alone until the release,
    // because it may be the start of a drag. leftRelease then selects it by itself or, with a
    // modifier, toggles it, provided that no drag began. An unselected mark is selected at once.
    if (contains(port_->selectedIDs(), hit.mark.id)) {
        toggleOffOnClick_ = modifiers.any();
        collapseOnClick_ = !modifiers.any();
    } else {
        port_->selectMeasurement(hit.mark.id, modifiers.any());
    }
    pendingHit_ = hit;
}

// Records the values that the tools measure from, then offers the gesture to a measurement, a
// reference line, the crosshair centre and finally the tool itself. It is called at a press on
// empty ground, or from leftDrag with the pressed mark once the pointer has moved far enough.
void PaneInputController::beginToolGesture(const Camera &camera, const std::optional<MeasurementHit> &hit)
{
    const Pane pane = inputs_.pane;
    windowTarget_ = port_->windowTarget(pane);
    const PaneIntensity intensity = port_->intensity(pane);
    initialWindow_ = intensity.window();
    initialEmission_ = intensity.emission;
    initialPan_ = port_->pan(pane);
    initialZoom_ = port_->zoom(pane);
    initialAngle_ = port_->projectionAngle(pane);
    lastY_ = start_.y();
    const auto cursor = port_->cursorLocation(pane);
    if (cursor)
        pivot_ = camera.project(*cursor);

    const DrawTool tool = port_->tool();
    const bool projection = port_->showsProjection(pane);
    const bool panOrZoom = tool == DrawTool::pan || tool == DrawTool::zoom;
    const float toCenter = std::hypot(float(start_.x() - pivot_.x()), float(start_.y() - pivot_.y()));
    // The crosshair centre can be grabbed here only when there is a cursor; without one pivot_
    // keeps an older value. On a projection the pan and zoom tools do not grab it, and where limbs
    // have grips it is left alone too.
    const bool nearCenter = inputs_.textVisible && !(projection && panOrZoom) && !port_->allowsLimbGrips() &&
                            port_->referenceLines() && cursor && toCenter <= float(centerReach);

    // The measurement has first refusal, and the port is told when the press is near the crosshair
    // centre. When it accepts, the port holds the drag and continueSpecialDrag feeds it. A
    // projection stops playing so that the image holds still under the drag.
    if (port_->beginMeasurement(start_, pane, camera, !nearCenter, hit)) {
        if (projection)
            port_->setPlaying(false, pane);
        return;
    }

    const bool crosshairInRow = port_->comparing() && tool == DrawTool::cursor;
    // A reference line away from the centre can be dragged on projections, and with the cursor
    // tool in a comparison. The nearest line within 6 points is taken.
    if (!nearCenter && cursor && inputs_.textVisible && port_->referenceLines() && (projection || crosshairInRow) &&
        !panOrZoom) {
        std::optional<ReferenceLimb> nearest;
        double best = std::numeric_limits<double>::infinity();
        for (const ReferenceLimb &limb : port_->intersectionLimbs(pane, camera)) {
            const double distance = limb.distance(start_, pivot_);
            if (distance < best) {
                best = distance;
                nearest = limb;
            }
        }
        if (nearest && best <= lineReach) {
            // The line's direction turned by a quarter. A horizontal line (1, 0) gives (0, 1), so
            // a drag of (30, 12) moves the crosshair by (0, 12) only.
            crosshairDragNormal_ = QPointF(-nearest->direction.y(), nearest->direction.x());
            grabbingCenter_ = true;
            if (projection)
                port_->setPlaying(false, pane);
            return;
        }
    }

    if (nearCenter || tool == DrawTool::cursor || projection) {
        // Taken before snapCursor or the cursor tool moves the crosshair, so that it can restore
        // the earlier place.
        undoFirstPick_ = port_->makeCursorUndo(pane);
        if (nearCenter) {
            grabbingCenter_ = true;
            port_->snapCursor(camera, pane);
            if (projection)
                port_->setPlaying(false, pane);
            return;
        }
    }

    initialRoll_ = port_->roll(pane);
    if (projection)
        port_->setPlaying(false, pane);
    // The cursor tool acts on the press itself, so a click without movement already places the
    // crosshair.
    if (tool == DrawTool::cursor)
        continueDrag(start_);
}

// --- Left drag -------------------------------------------------------------------------

void PaneInputController::leftDrag(QPointF p)
{
    if (!finite(p))
        return;
    // Once the pointer has moved, the first press was a drag and not half of a double click, so
    // its undo is dropped.
    undoFirstPick_ = {};
    if (batchDrag_) {
        if (live() && generationMatches())
            batchDrag_(p);
        return;
    }
    if (boxDrag_) {
        moveCard(p);
        return;
    }
    if (!pendingHit_) {
        continueDrag(p);
        return;
    }
    // A pressed mark stays still until the pointer is 3 points away, which keeps a slightly shaky
    // click from moving it.
    if (length(p - start_) < dragThreshold || !live() || !dragCamera_ || !generationMatches())
        return;
    const MeasurementHit hit = *pendingHit_;
    pendingHit_.reset();
    // The mark may have gone between press and drag. The gesture then ends here instead of turning
    // into a tool drag.
    if (!port_->hasMeasurement(hit.mark.id)) {
        dragCamera_.reset();
        return;
    }
    // The gesture starts from the point and camera of the press, not from the present position, so
    // the mark follows the full movement including the first 3 points.
    beginToolGesture(*dragCamera_, hit);
    continueDrag(p);
}

void PaneInputController::continueDrag(QPointF p)
{
    if (!live() || !dragCamera_ || !generationMatches())
        return;
    // The camera of the press maps the whole drag. Panning or zooming changes the pane's camera
    // meanwhile, and using that one would feed the gesture's own effect back into it.
    const Camera c = *dragCamera_;
    if (continueSpecialDrag(p, c))
        return;
    continueToolDrag(p, c);
}

// Handles the drags that do not depend on the tool's own action: the crosshair, a measurement and
// a limb. True means that the move is used up, even when it changed nothing.
bool PaneInputController::continueSpecialDrag(QPointF p, const Camera &c)
{
    const Pane pane = inputs_.pane;
    if (grabbingCenter_) {
        // The movement is added to the crosshair's projected centre, so it does not jump to the
        // pointer: pressed 4 points beside the centre and dragged by 10, it moves by 10, not 14.
        // For a grabbed line the movement is first reduced to its part across the line.
        QPointF d = p - start_;
        if (crosshairDragNormal_) {
            const QPointF n = *crosshairDragNormal_;
            d = n * (d.x() * n.x() + d.y() * n.y());
        }
        port_->locateMaximum(c.point(pivot_ + d), c, pane, true);
        return true;
    }
    if (dragBelongsHere(false)) {
        port_->updateMeasurementDrag(pane, measurementPoint(p, c));
        return true;
    }
    if (limbDrag_) {
        const QPointF v = p - pivot_;
        // Close to the pivot a tiny movement swings the angle widely, so positions within 3 points
        // of it are ignored.
        if (length(v) <= dragThreshold)
            return true;
        // The angle between press and pointer as seen from the pivot. With y growing downwards,
        // going from the right of the pivot to below it gives a quarter turn of positive sign.
        const float angle = float(std::atan2(v.y(), v.x()) - std::atan2(start_.y() - pivot_.y(), start_.x() - pivot_.x()));
        const Vec2 f = port_->flip(pane);
        // The product of the flip factors gives the sense of the turn: with one factor of -1 it
        // reverses, with two it does not.
        const Quaternion q = PaneNavigation::axisRotation(f.x * angle * f.y, c.normal);
        if (!limbDrag_->peers.empty()) {
            port_->rotateObliquePlanes(limbDrag_->peers, q);
        } else {
            // The turn multiplies the rotation stored at the press, not the current one. When the
            // pane turns its own plane, its roll is set back by the same angle.
            port_->rotatePlane(limbDrag_->target, q * limbDrag_->rotation);
            if (limbDrag_->target == pane)
                port_->setRoll(pane, limbDrag_->sourceRoll - angle);
        }
        return true;
    }
    return false;
}

// Applies the selected tool. Window, zoom, pan and rotate work from the values at the press and
// the whole movement since, so returning to the press point returns to the start; values that are
// not finite are dropped. Slices instead go step by step from the last position.
void PaneInputController::continueToolDrag(QPointF p, const Camera &c)
{
    const Pane pane = inputs_.pane;
    const float dx = float(p.x() - start_.x());
    const float dy = float(p.y() - start_.y());
    switch (port_->tool()) {
    case DrawTool::cursor:
        port_->locateMaximum(c.point(p), c, pane, false);
        break;
    case DrawTool::window:
        dragWindow(dx, dy);
        break;
    case DrawTool::zoom:
        if (const auto zoom = PaneNavigation::zoomAfterDrag(initialZoom_, dy))
            port_->setZoom(pane, *zoom);
        break;
    case DrawTool::pan:
        if (const auto pan = PaneNavigation::panAfterDrag(initialPan_, port_->flip(pane), dx, dy, c.scale))
            port_->setPan(pane, *pan);
        break;
    case DrawTool::rotate:
        if (port_->showsProjection(pane)) {
            const auto angle = PaneNavigation::rotateToolAngle(initialAngle_, dx, preferences().rotationSensitivity);
            if (angle)
                port_->setProjectionAngle(pane, *angle);
        } else {
            const Vec2 f = port_->flip(pane);
            const float roll = initialRoll_ - f.x * f.y * PaneNavigation::rollAngle(start_, p, c.size);
            if (std::isfinite(roll))
                port_->setRoll(pane, roll);
        }
        break;
    case DrawTool::slices:
        if (!port_->showsProjection(pane)) {
            // Fractions of a slice are passed on here. lastY_ advances with each accepted move, so
            // that the same distance is not scrolled twice.
            const double slices = (p.y() - lastY_) / PaneNavigation::pointsPerSlice;
            if (std::isfinite(slices)) {
                port_->scrollSlices(pane, float(slices), c.normal);
                lastY_ = p.y();
            }
        }
        break;
    default: // drawing tools drag their marks
        break;
    }
}

void PaneInputController::dragWindow(float dx, float dy)
{
    if (!windowTarget_)
        return;
    const float sensitivity = float(preferences().sensitivity);
    // A large sensitivity can overflow the product, hence the finite test after the scaling and
    // not before it.
    dx *= sensitivity;
    dy *= sensitivity;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    const Pane pane = inputs_.pane;
    // The target is fixed at the start of the gesture. The emission and mip slots drag the
    // emission range itself; the other slots go through the fused variant.
    if (*windowTarget_ == WindowTarget::emission) {
        if (pane == Pane::emission || pane == Pane::mip)
            port_->dragEmissionRange(initialEmission_, pane, dx, dy);
        else
            port_->dragFusedEmissionRange(initialEmission_, pane, dx, dy);
        return;
    }
    if (const auto window = PaneNavigation::ctWindowAfterDrag(initialWindow_, dx, dy))
        port_->applyCTWindow(pane, window->x, window->y);
}

// Moves a pressed card with the pointer, letting StatisticsCard::placement find a frame near the
// wanted spot that respects the obstacles. Needs a mark with a region that this slice still cuts,
// and a view with an area.
void PaneInputController::moveCard(QPointF p)
{
    const QPointF delta = p - start_;
    // The first 2 points count as a click. Once the card has moved, smaller distances are followed
    // too, so it can be taken back to where it was.
    if (!movedBox_ && length(delta) < 2)
        return;
    if (!live() || !inputs_.camera || !generationMatches())
        return;
    const Camera camera = *inputs_.camera;
    const StatisticsCard &card = boxDrag_->card;
    const auto region = card.mark.region();
    const auto section = card.mark.section(camera, inputs_.pane, port_->slab(inputs_.pane).thickness);
    const QSizeF view = camera.size;
    if (!region || !section || !(view.width() > 0) || !(view.height() > 0))
        return;
    // From here on the release is no longer a click, so it neither toggles nor opens the card.
    movedBox_ = true;

    const QPointF centre = card.expandedFrame.center() + delta;
    // The wanted centre is a fraction of the view: (300, 100) in a view of 600 by 400 becomes
    // (0.5, 0.25).
    const QPointF wanted(centre.x() / view.width(), centre.y() / view.height());
    std::vector<QRectF> obstacles = card.fixedObstacles;
    // The other cards count with their expanded frames, even while shown collapsed. The moved card
    // is left out, as it would block itself.
    for (const StatisticsCard &other : inputs_.callouts)
        if (other.id() != card.id())
            obstacles.push_back(other.expandedFrame);
    // Widens each obstacle by 2 points on all sides, which keeps a small gap around the card.
    for (QRectF &obstacle : obstacles)
        obstacle.adjust(-2, -2, 2, 2);
    const QPointF anchor = camera.project(region->center);
    // Dividing by the camera scale turns the radius into points: 20 at scale 0.5 gives 40. A VOI
    // uses the radius of its cut through this slice, the other regions their own radius.
    const double radius = (card.mark.tool == DrawTool::voi ? *section : region->radius) / camera.scale;
    const auto frame =
        StatisticsCard::placement(obstacles, wanted, true, anchor, radius, card.expandedFrame.size(), view);
    // When no place is found the card stays where the last successful move put it.
    if (frame)
        port_->moveStatisticsCard(card.id(), inputs_.pane, frame->center(), view);
}

// A new annotation whose pointer has moved less than 3 points gets the default label point for the
// press position, so a plain click still sets the label apart. Beyond that, and while an existing
// one is edited, the pointer itself counts.
Vec3 PaneInputController::measurementPoint(QPointF p, const Camera &camera) const
{
    const auto drag = port_->measurementDrag();
    if (drag && drag->mark.tool == DrawTool::annotate && !drag->editing && length(p - start_) < dragThreshold)
        return camera.point(defaultLabelPoint(start_, camera.size));
    return camera.point(p);
}

// --- Left release --------------------------------------------------------------------------

void PaneInputController::leftRelease(QPointF p)
{
    // A batch drag or a card ends here without reaching the steps for marks below. Ending the
    // batch drag first also clears dragCamera_, without which hover would return early.
    if (batchDrag_) {
        endBatchDrag();
        hover(p);
        return;
    }
    if (boxDrag_) {
        // A card collapsed for want of room opens where it stands, as if
        // the user had placed it there.
        if (!movedBox_ && live() && generationMatches() && boxDrag_->card.crowded && inputs_.camera)
            port_->moveStatisticsCard(boxDrag_->card.id(), inputs_.pane, boxDrag_->card.frame().center(),
                                      inputs_.camera->size);
        else if (!movedBox_ && live() && generationMatches())
            port_->toggleStatisticsCard(boxDrag_->card.id(), inputs_.pane, boxDrag_->extend);
        endBoxDrag();
        return;
    }
    // pendingHit_ is still set only if the press never grew into a drag, so this is the click on
    // an already selected mark that pressMeasurement put off.
    if ((collapseOnClick_ || toggleOffOnClick_) && pendingHit_ && live() && generationMatches())
        port_->selectMeasurement(pendingHit_->mark.id, toggleOffOnClick_);
    // A polygon that is still collecting vertices is not finished by the release; it goes on until
    // a press finishes it. A crosshair grab does not touch the mark either.
    if (!grabbingCenter_ && live() && dragCamera_ && generationMatches() && dragBelongsHere(false) &&
        !port_->measurementDrag()->collecting && finite(p)) {
        // The release may come at a position that no drag reported, so the mark is brought there
        // before it is finished.
        port_->updateMeasurementDrag(inputs_.pane, measurementPoint(p, *dragCamera_));
        port_->finishMeasurement(inputs_.pane);
    }
    // Remembered before the reset. hover does nothing while dragCamera_ is set, so it has to wait
    // until the state is cleared, and then replaces the closed hand.
    const bool wasRotating = limbDrag_.has_value();
    limbDrag_.reset();
    pendingHit_.reset();
    dragCamera_.reset();
    grabbingCenter_ = false;
    collapseOnClick_ = false;
    toggleOffOnClick_ = false;
    if (wasRotating)
        hover(p);
}

// --- Button gestures ------------------------------------------------------------------------

QString PaneInputController::mappedAction(int button) const
{
    const StationConfiguration station = preferences();
    // Buttons 2 to 4 have their own preferences; any other number is treated as the right button.
    switch (button) {
    case 2:
        return station.middle;
    case 3:
        return station.button4;
    case 4:
        return station.button5;
    default:
        return station.right;
    }
}

// Starts the gesture of a button other than the left one. It ends a running card or measurement
// drag of this pane, and clearing dragCamera_ halts the other left drags. No action runs until the
// button is dragged or released.
void PaneInputController::buttonPress(int button, QPointF p)
{
    if (!handlesButton(button) || !live() || !inputs_.camera || !finite(p))
        return;
    const Camera camera = *inputs_.camera;
    const Pane pane = inputs_.pane;
    port_->focus(pane);
    endBoxDrag();
    dragCamera_.reset();
    if (dragBelongsHere(false))
        port_->endMeasurementDrag();

    // Values are recorded for all actions at once, as the mapped action is looked up later, at
    // each move and at the release.
    mouseRotation_ = port_->planeRotation(pane);
    mouseRight_ = camera.right;
    mouseDownAxis_ = camera.down;
    initialAngle_ = port_->projectionAngle(pane);
    initialRoll_ = port_->roll(pane);
    lastY_ = p.y();
    initialZoom_ = port_->zoom(pane);
    windowTarget_ = port_->windowTarget(pane);
    const PaneIntensity intensity = port_->intensity(pane);
    initialWindow_ = intensity.window();
    initialEmission_ = intensity.emission;

    pannedWithRightButton_ = false;
    // Set for every handled button and whatever its action, so it also tells that a button gesture
    // is running. The pan offset and scale are those of the press.
    rightPan_ = RightPan{p, port_->pan(pane), camera.scale};
    setCursor(Cursor::closedHand);
}

void PaneInputController::buttonDrag(int button, QPointF p)
{
    if (!handlesButton(button) || !live() || !rightPan_ || !finite(p))
        return;
    const QPointF delta = p - rightPan_->start;
    // The 3-point threshold separates a click from a drag. Once passed it no longer applies, so
    // the drag can return to its start.
    if (!pannedWithRightButton_ && length(delta) < dragThreshold)
        return;
    pannedWithRightButton_ = true;
    runButtonAction(mappedAction(button), p, delta);
}

void PaneInputController::runButtonAction(const QString &action, QPointF p, QPointF delta)
{
    const Pane pane = inputs_.pane;
    const float dx = float(delta.x());
    const float dy = float(delta.y());
    // These two act on the release, so dragging does nothing for them.
    if (action == crosshairsAction || action == menuAction)
        return;
    if (action == zoomAction) {
        if (const auto zoom = PaneNavigation::zoomAfterDrag(initialZoom_, dy))
            port_->setZoom(pane, *zoom);
    } else if (action == windowAction) {
        dragWindow(dx, dy);
    } else if (action == rotateAction) {
        const double sensitivity = preferences().rotationSensitivity;
        // A projection turns by horizontal movement alone. A slice turns its plane about both
        // image axes as they were at the press.
        if (port_->showsProjection(pane)) {
            if (const auto angle = PaneNavigation::trackballAngle(initialAngle_, dx, sensitivity))
                port_->setProjectionAngle(pane, *angle);
        } else if (const auto q = PaneNavigation::trackballRotation(mouseRotation_, mouseDownAxis_, mouseRight_, dx,
                                                                     dy, sensitivity)) {
            port_->rotatePlane(pane, *q);
        }
    } else if (action == scrollAction) {
        // In contrast to the slices tool, this scrolls by whole slices. lastY_ stays put while the
        // step count is 0, so slow movement adds up until it makes a full slice.
        const PaneNavigation::SliceSteps steps = PaneNavigation::wholeSliceSteps(lastY_, p.y());
        if (steps.steps != 0) {
            const Vec3 normal = inputs_.camera ? inputs_.camera->normal : Vec3{0, 0, 1};
            port_->scrollSlices(pane, float(steps.steps), normal);
            lastY_ = steps.lastY;
        }
    } else if (const auto pan = PaneNavigation::panAfterDrag(rightPan_->offset, port_->flip(pane), dx, dy,
                                                             rightPan_->scale)) {
        // "Pan", and any text that is none of the actions.
        port_->setPan(pane, *pan);
    }
}

// Ends the gesture and returns true when the context menu should open. A release without a
// matching press, as after endInteractions, toggles nothing and opens nothing.
bool PaneInputController::buttonRelease(int button, QPointF p)
{
    Q_UNUSED(p);
    if (!handlesButton(button))
        return false;
    const QString action = mappedAction(button);
    bool showMenu = false;
    if (rightPan_) {
        if (action == crosshairsAction && live())
            port_->setReferenceLines(!port_->referenceLines());
        // The menu action opens the menu even after a drag. The right button also opens it on a
        // click without a drag whatever its action, except when that click toggles the reference
        // lines.
        showMenu = action == menuAction || (button == 1 && !pannedWithRightButton_ && action != crosshairsAction);
    }
    endRightPan();
    return showMenu;
}

void PaneInputController::endRightPan()
{
    // Without a gesture the cursor is left as it is, since hover may have set an open hand.
    if (!rightPan_)
        return;
    rightPan_.reset();
    setCursor(Cursor::arrow);
}

// --- Wheel, hover, menu ------------------------------------------------------------------

bool PaneInputController::wheel(const Wheel &wheel)
{
    // True means that the event is used up. The wheel is blocked during card, batch and
    // measurement drags, the last on any pane, because scrolling would change the slice beneath
    // them.
    if (boxDrag_ || batchDrag_)
        return true;
    if (!live())
        return true;
    if (port_->measurementDrag())
        return true;
    const Pane pane = inputs_.pane;
    // On a projection the wheel turns the view in both directions instead of scrolling slices, and
    // it needs no camera.
    if (port_->showsProjection(pane)) {
        const float f = PaneNavigation::projectionWheelFactor(wheel.precise);
        const float dx = f * float(wheel.dx);
        const float dy = f * float(wheel.dy);
        if (std::isfinite(dx) && std::isfinite(dy))
            port_->rotateProjection(pane, dx, dy);
        return true;
    }
    if (!inputs_.camera)
        return false;
    const auto slices = PaneNavigation::wheelSlices(wheel.dy, wheel.precise, wheel.inverted, preferences().natural);
    // A wheel event that gives no slices is still used up, but it does not move the focus to this
    // pane.
    if (!slices)
        return true;
    port_->focus(pane);
    port_->scrollSlices(pane, *slices, inputs_.camera->normal);
    return true;
}

// Sets the cursor for what lies under the pointer. It stands back while a left or other button
// gesture is on, as those set their own cursor.
void PaneInputController::hover(QPointF p)
{
    if (!live() || !inputs_.camera || dragCamera_ || rightPan_ || !finite(p))
        return;
    bool overCard = std::any_of(inputs_.callouts.begin(), inputs_.callouts.end(),
                                [&](const StatisticsCard &card) { return card.frame().contains(p); });
    // Asks for a batch handler only to learn whether a drag could begin here, and discards it. The
    // callback therefore runs on plain hovering too and must not change anything until its handler
    // is called.
    if (!overCard && inputs_.beginBatchDrag)
        overCard = bool(inputs_.beginBatchDrag(p));
    if (!port_->measurementDrag() && port_->hitIntersectionLimb(p, inputs_.pane, *inputs_.camera)) {
        setCursor(Cursor::openHand);
        return;
    }
    setCursor(overCard ? Cursor::openHand : Cursor::arrow);
}

// While a polygon is being collected its open end follows the pointer with no button held, which
// is why this does not depend on dragCamera_.
void PaneInputController::mouseMoved(QPointF p)
{
    hover(p);
    if (!live() || !inputs_.camera || !finite(p) || !dragBelongsHere(true))
        return;
    port_->updateMeasurementDrag(inputs_.pane, inputs_.camera->point(p));
}

// Tells which menu entries apply at this point and prepares the state for them. Without a usable
// camera or point, only the fusion entry is filled in.
PaneInputController::Menu PaneInputController::menuAt(QPointF p)
{
    Menu menu;
    if (!live())
        return menu;
    menu.clearFusion = port_->showsFusion(inputs_.pane);
    if (!inputs_.camera || !finite(p))
        return menu;
    const Camera camera = *inputs_.camera;
    // Kept as a place in the volume, not on the screen, so pastePicked still hits it if the view
    // changes while the menu is open.
    pastePoint_ = camera.point(p);
    // Labels count here whatever the overlay text shows: the menu is asked for.
    if (const auto hit = port_->hitTestMeasurement(p, inputs_.pane, camera, true)) {
        // An unselected mark under the pointer becomes the selection by itself. One that is
        // already selected keeps the selection as it is, so a group is not broken up by opening
        // the menu.
        if (!contains(port_->selectedIDs(), hit->mark.id)) {
            port_->adoptMeasurement(hit->mark);
            port_->selectMeasurement(hit->mark.id, false);
        }
        menu.copy = true;
    }
    menu.paste = true;
    menu.pasteEnabled = port_->canPasteRegions(inputs_.pane);
    return menu;
}

void PaneInputController::clearFusion()
{
    if (live())
        port_->clearFusion(inputs_.pane);
}

void PaneInputController::copyPicked()
{
    if (live())
        port_->copyRegions();
}

void PaneInputController::pastePicked()
{
    if (live() && pastePoint_)
        port_->pasteRegions(inputs_.pane, *pastePoint_);
}

// --- Ending ------------------------------------------------------------------------------

void PaneInputController::endBatchDrag()
{
    batchDrag_ = {};
    // Cleared along with the handler, because the press sets it before the handler is asked and
    // hover waits for it to be empty.
    dragCamera_.reset();
    setCursor(Cursor::arrow);
}

void PaneInputController::endBoxDrag()
{
    boxDrag_.reset();
    setCursor(Cursor::arrow);
}

// Ends every gesture and the pane's measurement drag as well. A drag that belongs to another pane
// is not touched.
void PaneInputController::endInteractions()
{
    if (endInteractionsButTheMark())
        port_->endMeasurementDrag();
}

// Ends the gestures but leaves a measurement drag of this pane running in the port and returns it,
// so that the caller can decide about it. endInteractions uses the result to end that drag.
std::optional<MeasurementDrag> PaneInputController::endInteractionsButTheMark()
{
    endBatchDrag();
    if (limbDrag_) {
        limbDrag_.reset();
        setCursor(Cursor::arrow);
    }
    endBoxDrag();
    endRightPan();
    dragCamera_.reset();
    pendingHit_.reset();
    grabbingCenter_ = false;
    if (live() && dragBelongsHere(false))
        return port_->measurementDrag();
    return std::nullopt;
}
