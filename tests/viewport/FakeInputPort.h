/*
 * Lets gesture tests steer and observe code that talks to a PaneInputPort without a real
 * workspace. Queries answer from the fields, and commands append to calls and often to a typed
 * list as well. Only a few commands change what later queries answer: those that start or end a
 * drag, select a mark or switch the reference lines. Setters such as setZoom, setPan and setRoll
 * just record, so a test that wants the new value read back has to set the field itself.
 */
#pragma once

// A workspace for the pointer input tests: it answers from public fields and
// records every operation as a line of text ("focus Axial", "setZoom 2.718")
// plus the values the formulas produced. Selection and Escape behave as the
// workspace's do, so gestures that read them back can be followed.

#include "base/RawValue.h"
#include "viewport/PaneInputPort.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <set>

namespace viewporttest {

class FakeInputPort : public PaneInputPort
{
public:
    bool alive = true;
    // Goes up with each escape, so a gesture can compare it with an earlier reading to notice a
    // cancel in between.
    std::int64_t cancellation = 0;
    DrawTool currentTool = DrawTool::cursor;
    // At most one drag is open. beginMeasurement fills it; finishMeasurement, endMeasurementDrag
    // and escape empty it.
    std::optional<MeasurementDrag> drag;
    bool lines = true;
    bool comparingRows = false;
    bool oblique = false;
    bool limbGrips = false;
    // Projection and fusion are answered per pane by membership, unlike single values such as
    // zoomValue, which hold for every pane.
    std::set<Pane> projections;
    std::set<Pane> fused;
    Vec2 flips{1, 1};
    float zoomValue = 1;
    Vec2 panValue;
    float rollValue = 0;
    float angleValue = 0;
    Quaternion rotationValue;
    std::optional<WindowTarget> target = WindowTarget::anatomy;
    PaneIntensity intensityValue;
    SlabSettings slabValue;
    std::vector<QUuid> selection;
    // The ids that hasMeasurement knows. No command adds to or removes from this set, so a test
    // fills it by hand.
    std::set<QUuid> marks;
    std::optional<Vec3> cursor;
    // The hit at a view point; labels tells whether labels may be hit.
    std::function<std::optional<MeasurementHit>(QPointF, bool)> hitAt;
    // Returned for every point asked about and not derived from limbs, so a test has to keep the
    // two consistent.
    std::optional<ReferenceLimb> limbAtPoint;
    std::vector<ReferenceLimb> limbs;
    std::vector<std::pair<Pane, Quaternion>> peers;
    bool canPaste = false;
    // What beginMeasurement starts: a drag of the hit mark, or of a new mark
    // of the current tool when a new one may start and this is set.
    bool startsNewMarks = false;

    // One list for all commands, which makes it the place to check the order between different
    // commands. The typed lists below keep only the order within their own kind.
    QStringList calls;
    std::vector<float> zooms, rolls, angles, scrolls;
    std::vector<Vec2> pans, ctWindows, emissionDrags, fusedDrags, turns;
    // Filled by both rotatePlane and rotateObliquePlanes, so calls is needed to tell which of them
    // an entry came from.
    std::vector<Quaternion> rotations;
    std::vector<Vec3> located, dragPoints, vertices;
    // Entry i belongs to entry i of vertices.
    std::vector<bool> finishingFlags;
    std::vector<Vec3> pastedAt;
    // One entry per beginMeasurement, including the calls that return false.
    std::vector<bool> mayStartFlags;
    int undoRuns = 0;

    // Matches the start of a line, so "focus" finds "focus Axial" and a test can leave out
    // arguments it does not care about.
    bool called(const QString &prefix) const
    {
        return std::any_of(calls.begin(), calls.end(), [&](const QString &c) { return c.startsWith(prefix); });
    }
    // Gives the first match, or -1 when there is none. Before comparing two results for order,
    // rule out -1, as it would count as earlier than any real call.
    int indexOf(const QString &prefix) const
    {
        for (int i = 0; i < calls.size(); ++i)
            if (calls[i].startsWith(prefix))
                return i;
        return -1;
    }
    // The Escape command: ends the drag, else clears the selection.
    void escape()
    {
        // The count rises in both cases, but only one thing is undone: with a drag open the
        // selection survives, and it takes a second escape to clear it. Nothing is added to calls.
        ++cancellation;
        if (drag)
            drag.reset();
        else
            selection.clear();
    }

    bool exists() const override { return alive; }
    std::int64_t toolCancellation() const override { return cancellation; }
    DrawTool tool() const override { return currentTool; }
    std::optional<MeasurementDrag> measurementDrag() const override { return drag; }
    bool referenceLines() const override { return lines; }
    bool comparing() const override { return comparingRows; }
    bool isObliqueSession() const override { return oblique; }
    bool allowsLimbGrips() const override { return limbGrips; }
    bool showsProjection(Pane pane) const override { return projections.count(pane) > 0; }
    bool showsFusion(Pane pane) const override { return fused.count(pane) > 0; }
    Vec2 flip(Pane) const override { return flips; }
    float zoom(Pane) const override { return zoomValue; }
    Vec2 pan(Pane) const override { return panValue; }
    float roll(Pane) const override { return rollValue; }
    float projectionAngle(Pane) const override { return angleValue; }
    Quaternion planeRotation(Pane) const override { return rotationValue; }
    std::optional<WindowTarget> windowTarget(Pane) const override { return target; }
    PaneIntensity intensity(Pane) const override { return intensityValue; }
    SlabSettings slab(Pane) const override { return slabValue; }
    std::vector<QUuid> selectedIDs() const override { return selection; }
    bool hasMeasurement(const QUuid &id) const override { return marks.count(id) > 0; }
    std::optional<Vec3> cursorLocation(Pane) const override { return cursor; }
    std::optional<MeasurementHit> hitTestMeasurement(QPointF at, Pane, const Camera &, bool labels) const override
    {
        // Calling an empty std::function throws, so an unset hitAt counts as no hit.
        return hitAt ? hitAt(at, labels) : std::nullopt;
    }
    std::optional<ReferenceLimb> hitIntersectionLimb(QPointF, Pane, const Camera &) const override
    {
        return limbAtPoint;
    }
    std::vector<ReferenceLimb> intersectionLimbs(Pane, const Camera &) const override { return limbs; }
    std::vector<std::pair<Pane, Quaternion>> obliquePeers(Pane) const override { return peers; }
    bool canPasteRegions(Pane) const override { return canPaste; }

    void focus(Pane pane) override { calls << "focus " + rawValue(pane); }
    // A bool is written as a number, so the line to look for is "setPlaying 1" or "setPlaying 0".
    // The other flags in calls look the same.
    void setPlaying(bool playing, Pane) override { calls << QStringLiteral("setPlaying %1").arg(playing); }
    void setReferenceLines(bool shown) override
    {
        // Written back, so that referenceLines answers with the new state on the next query.
        lines = shown;
        calls << QStringLiteral("setReferenceLines %1").arg(shown);
    }
    void clearInspection() override { calls << "clearInspection"; }
    void selectMeasurement(const QUuid &id, bool extending) override
    {
        calls << QStringLiteral("selectMeasurement %1").arg(extending);
        // A plain selection replaces the list. An extending one toggles: with a and b selected,
        // extending by a leaves b, and extending by a again gives b, a.
        if (!extending) {
            selection = {id};
        } else if (std::find(selection.begin(), selection.end(), id) != selection.end()) {
            std::erase(selection, id);
        } else {
            selection.push_back(id);
        }
    }
    void adoptMeasurement(const ImageMeasurement &) override { calls << "adoptMeasurement"; }
    void openAnnotationDraft(const ImageMeasurement &) override { calls << "openAnnotationDraft"; }
    bool beginMeasurement(QPointF, Pane pane, const Camera &, bool mayStartNew,
                          const std::optional<MeasurementHit> &hit) override
    {
        calls << QStringLiteral("beginMeasurement %1").arg(hit ? "hit" : "none");
        mayStartFlags.push_back(mayStartNew);
        if (hit) {
            // The group is copied from the selection at this moment, so a mark has to be selected
            // before the drag begins in order to move along; later changes of the selection do not
            // reach the drag.
            drag = MeasurementDrag{.mark = hit->mark, .pane = pane, .translating = true, .editing = true,
                                   .groupIDs = {selection.begin(), selection.end()}};
            return true;
        }
        // Both sides must agree: the gesture allows a new mark and the test has switched it on.
        // Otherwise the result is false and drag stays as it was.
        if (mayStartNew && startsNewMarks) {
            ImageMeasurement mark;
            mark.tool = currentTool;
            drag = MeasurementDrag{.mark = mark, .pane = pane, .collecting = usesVertices(currentTool)};
            return true;
        }
        return false;
    }
    void updateMeasurementDrag(Pane, Vec3 point) override
    {
        calls << "updateMeasurementDrag";
        // Only the point is logged; the mark inside drag does not move.
        dragPoints.push_back(point);
    }
    void finishMeasurement(Pane) override
    {
        calls << "finishMeasurement";
        // Has the same effect on drag as endMeasurementDrag, so only calls shows which of the two
        // the gesture chose.
        drag.reset();
    }
    void endMeasurementDrag() override
    {
        calls << "endMeasurementDrag";
        drag.reset();
    }
    void placeVertex(Vec3 point, Pane, bool finishing) override
    {
        calls << "placeVertex";
        vertices.push_back(point);
        // The flag is only noted: even a finishing vertex leaves drag open until another call
        // closes it.
        finishingFlags.push_back(finishing);
    }
    void toggleStatisticsCard(const QUuid &, Pane, bool extending) override
    {
        calls << QStringLiteral("toggleStatisticsCard %1").arg(extending);
    }
    void moveStatisticsCard(const QUuid &, Pane, QPointF to, QSizeF) override
    {
        // The target position goes into the text itself, x before y; the id, pane and size are
        // dropped.
        calls << QStringLiteral("moveStatisticsCard %1 %2").arg(to.x()).arg(to.y());
    }
    void copyRegions() override { calls << "copyRegions"; }
    void pasteRegions(Pane, Vec3 at) override
    {
        calls << "pasteRegions";
        pastedAt.push_back(at);
    }
    void clearFusion(Pane) override { calls << "clearFusion"; }
    void toggleMaximized(Pane) override { calls << "toggleMaximized"; }
    void toggleMark(Pane) override { calls << "toggleMark"; }
    std::function<void()> makeCursorUndo(Pane) override
    {
        // Logged when the undo is made, whereas "undo" is logged when it runs, so a test can tell
        // a prepared undo from a used one. The returned function captures this and must not
        // outlive the port.
        calls << "makeCursorUndo";
        return [this] {
            ++undoRuns;
            calls << "undo";
        };
    }
    void snapCursor(const Camera &, Pane) override { calls << "snapCursor"; }
    void locateMaximum(Vec3 at, const Camera &, Pane, bool keepDepth) override
    {
        calls << QStringLiteral("locateMaximum %1").arg(keepDepth);
        located.push_back(at);
    }
    void rotatePlane(Pane, Quaternion to) override
    {
        calls << "rotatePlane";
        rotations.push_back(to);
    }
    void rotateObliquePlanes(const std::vector<std::pair<Pane, Quaternion>> &, Quaternion by) override
    {
        calls << "rotateObliquePlanes";
        rotations.push_back(by);
    }
    void setRoll(Pane, float radians) override
    {
        calls << "setRoll";
        rolls.push_back(radians);
    }
    void setZoom(Pane, float zoom) override
    {
        calls << "setZoom";
        // zoomValue keeps its old value: after setZoom with 2, zoom still answers 1 unless the
        // test changes it.
        zooms.push_back(zoom);
    }
    void setPan(Pane, Vec2 pan) override
    {
        calls << "setPan";
        pans.push_back(pan);
    }
    void setProjectionAngle(Pane, float degrees) override
    {
        calls << "setProjectionAngle";
        angles.push_back(degrees);
    }
    void rotateProjection(Pane, float dx, float dy) override
    {
        calls << "rotateProjection";
        turns.push_back({dx, dy});
    }
    void scrollSlices(Pane, float slices, Vec3) override
    {
        calls << "scrollSlices";
        scrolls.push_back(slices);
    }
    void applyCTWindow(Pane, float width, float level) override
    {
        calls << "applyCTWindow";
        // Stored with the width as x and the level as y.
        ctWindows.push_back({width, level});
    }
    void dragEmissionRange(ClosedRange, Pane, float dx, float dy) override
    {
        calls << "dragEmissionRange";
        // Keeps the drag distances but not the range or pane. Drags of fused panes go to a list of
        // their own, so the two routes can be told apart.
        emissionDrags.push_back({dx, dy});
    }
    void dragFusedEmissionRange(ClosedRange, Pane, float dx, float dy) override
    {
        calls << "dragFusedEmissionRange";
        fusedDrags.push_back({dx, dy});
    }
};

} // namespace viewporttest
