/*
 * Collects the text and mark items of an exported frame as plain values. batchOverlayScene picks
 * the volume that supplies the header texts, then adds the corner texts, the emission window and
 * each export mark that passes exportMarkShown. Items refer to marks by index into the scene's own
 * list, so a mark is appended to that list together with its first item and the list must not be
 * reordered afterwards. The append order of items is the drawing order.
 */
#include "viewport/BatchOverlayScene.h"

#include "base/RawValue.h"
#include "base/TextFormat.h"
#include "measure/DrawTool.h"
#include "preferences/StationConfiguration.h"
#include "viewport/DetectorBadge.h"
#include "viewport/PaneFacts.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QStringList>

namespace batchoverlays_detail {

// Leaves kind at its default, text, and mark empty, which makes the item white.
BatchOverlayItem whiteText(QString text, QPointF anchor, BatchOverlayItem::Corner corner)
{
    BatchOverlayItem item;
    item.text = std::move(text);
    item.anchor = anchor;
    item.corner = corner;
    return item;
}

// The caller must see to it that the index given here names an entry of the scene's marks.
BatchOverlayItem markItem(BatchOverlayItem::Kind kind, std::size_t mark, QPointF anchor = {}, QString text = {})
{
    BatchOverlayItem item;
    item.kind = kind;
    item.mark = mark;
    item.anchor = anchor;
    item.text = std::move(text);
    return item;
}

// The header texts of the slice at the frame's centre: institution, series
// and pane top left, the patient lines (or only the date) top right.
void addHeaderTexts(BatchOverlayScene &scene, const Workspace &workspace, const Volume *header, bool hidePatientData)
{
    using Corner = BatchOverlayItem::Corner;
    const Camera &camera = scene.camera;
    std::optional<ClinicalMetadata> info;
    // Stays empty without a header volume; the top left then holds only the title and the top
    // right nothing.
    if (header)
        info = header->clinicalMetadata(camera.center);

    QStringList topLeft;
    // Hiding patient data drops the institution too, while the series and the title stay.
    if (info && !hidePatientData)
        topLeft << info->institution;
    if (info)
        topLeft << info->series;
    topLeft << batchOverlayTitle(workspace, scene.pane, header);
    // Empty entries would otherwise leave blank lines in the joined block.
    topLeft.removeAll(QString());
    if (!topLeft.isEmpty())
        scene.items.push_back(whiteText(topLeft.join(u'\n'), QPointF(8, 8), Corner::topLeft));

    QString topRight;
    if (info)
        topRight = hidePatientData ? info->date : info->patientLines().join(u'\n');
    // The anchor is where the text's right edge goes: 8 in from the frame's edge, so 504 on a
    // frame 512 wide.
    if (!topRight.isEmpty())
        scene.items.push_back(whiteText(topRight, QPointF(camera.size.width() - 8, 8), Corner::topRight));
}

// The emission window whatever the pane shows, as stored, bottom left.
void addEmissionWindow(BatchOverlayScene &scene, const Workspace &workspace, const StationConfiguration &station)
{
    // Without an emission volume there is no unit to show, so the line is left out.
    const std::shared_ptr<Volume> nuclear = workspace.nuclear();
    if (!nuclear)
        return;
    const PaneIntensity intensity = workspace.intensity(scene.pane);
    const QString line = nuclear->displayUnit(station.normalization).unit + QStringLiteral("  ") +
                         formatFixed(intensity.emissionLower(), 2) + QStringLiteral(" \u2013 ") +
                         formatFixed(intensity.emissionUpper(), 2);
    scene.items.push_back(
        whiteText(line, QPointF(8, scene.camera.size.height() - 8), BatchOverlayItem::Corner::bottomLeft));
}

// A mark is drawn on the volumes it was made on (or on any, without a
// source); a projection shows only the marks of the volume it projects.
bool exportMarkShown(const ImageMeasurement &mark, const Workspace &workspace, Pane pane, const Volume *header)
{
    // The emission source takes precedence when a mark carries both.
    const std::optional<QUuid> source = mark.emissionSourceID ? mark.emissionSourceID : mark.ctSourceID;
    if (!source)
        return true;
    const std::shared_ptr<Volume> anatomy = workspace.anatomy();
    const std::shared_ptr<Volume> nuclear = workspace.nuclear();
    // A source that matches neither loaded volume hides the mark, for instance after another study
    // has been loaded.
    if (!(anatomy && anatomy->id == *source) && !(nuclear && nuclear->id == *source))
        return false;
    return pane != Pane::mip || (header && header->id == *source);
}

// The label of a region mark: its name and its maximum in the unit of the
// volume it measures.
QString regionLabel(const ImageMeasurement &mark, const Workspace &workspace, const StationConfiguration &station)
{
    // A mark with a CT source takes its unit from the anatomical volume, any other from the
    // emission volume. If that volume is absent, the scale is 1 and the maximum is shown
    // unconverted.
    const std::shared_ptr<Volume> statistics = mark.ctSourceID ? workspace.anatomy() : workspace.nuclear();
    QString text = mark.label();
    if (const auto &distribution = mark.stats.distribution) {
        const Volume::DisplayUnit unit =
            statistics ? statistics->displayUnit(station.normalization) : Volume::DisplayUnit{QString(), 1, 1};
        // The stored maximum is converted to the display unit first: 2.5 with a scale of 2 is
        // written as 5.00. A mark without a distribution keeps its bare label.
        text += QStringLiteral(" \u00B7 max ") + formatFixed(distribution->maximum * unit.scale, 2) + u' ' + unit.unit;
    }
    return text;
}

// One mark of the export: its outline (a ring on a projection) and its text.
void addExportMark(BatchOverlayScene &scene, const ImageMeasurement &mark, const Workspace &model,
                   const StationConfiguration &station)
{
    const Camera &camera = scene.camera;
    const Pane pane = scene.pane;
    // Regions are placed by their centre, marks without one by their first point.
    const Vec3 point = mark.regionCenter().value_or(mark.a);
    // Taken before the mark is appended, so it is the index the mark is about to get; both items
    // of a mark share it.
    const std::size_t index = scene.marks.size();

    // Arrows are added on every pane without a test against the slice, and get no text item.
    if (mark.tool == DrawTool::arrow) {
        scene.marks.push_back(mark);
        scene.items.push_back(markItem(BatchOverlayItem::Kind::mark, index));
        return;
    }
    if (pane == Pane::mip) {
        scene.marks.push_back(mark);
        // A projection has no slice to cut the mark, so a ring at the projected point stands for
        // its outline.
        scene.items.push_back(markItem(BatchOverlayItem::Kind::ring, index, camera.project(point)));
    } else {
        // A mark that the slab does not cut adds neither outline nor label, and the scene's list
        // stays as it was.
        if (!mark.section(camera, pane, camera.sliceThickness))
            return;
        scene.marks.push_back(mark);
        scene.items.push_back(markItem(BatchOverlayItem::Kind::mark, index));
    }
    if (isRegionTool(mark.tool)) {
        const QString text = regionLabel(mark, model, station);
        // The label sits slightly right of and below the centre: a region projected to (100, 50)
        // has its text at (106, 54).
        if (!text.isEmpty())
            scene.items.push_back(
                markItem(BatchOverlayItem::Kind::text, index, camera.project(point) + QPointF(6, 4), text));
    } else if (pane == Pane::mip) {
        // Other marks get a separate text only on the projection, at their second point: the note
        // for an annotation, the measured value for the rest. An empty text adds no item.
        const QString text = mark.tool == DrawTool::annotate ? mark.note : mark.valueText(station);
        if (!text.isEmpty())
            scene.items.push_back(markItem(BatchOverlayItem::Kind::text, index, camera.project(mark.b), text));
    }
}

} // namespace batchoverlays_detail

QString batchOverlayTitle(const Workspace &model, Pane pane, const Volume *header)
{
    // A detector view names the frame whatever pane was asked for.
    if (header && header->detectorView)
        return DetectorBadge::viewName(*header->detectorView);
    switch (pane) {
    case Pane::anatomy:
    case Pane::emission:
    case Pane::fused: {
        PaneFacts facts = paneFacts(model, pane, false);
        // The role is set to the requested pane, so the title describes that pane whatever role
        // the facts came with.
        facts.role = pane;
        return roleTitle(facts);
    }
    default:
        return rawValue(pane);
    }
}

BatchOverlayScene batchOverlayScene(const Workspace &model, Pane pane, const Camera &camera, bool hidePatientData,
                                    const StationConfiguration &station)
{
    using namespace batchoverlays_detail;
    BatchOverlayScene scene;
    scene.camera = camera;
    scene.pane = pane;
    scene.slab = camera.sliceThickness;

    // A pane without a volume of its own borrows the primary one for its texts. Both may be null,
    // which the helpers accept.
    std::shared_ptr<Volume> header = model.volume(pane);
    if (!header)
        header = model.primaryVolume();
    addHeaderTexts(scene, model, header.get(), hidePatientData);
    addEmissionWindow(scene, model, station);
    // Marks come after the corner texts, so they are painted over them where they overlap.
    for (const ImageMeasurement &mark : model.tabs().exportMarks)
        if (exportMarkShown(mark, model, pane, header.get()))
            addExportMark(scene, mark, model, station);
    return scene;
}
