#include "viewport/BatchOverlayScene.h"

#include "base/RawValue.h"
#include "base/TextFormat.h"
#include "measure/DrawTool.h"
#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QStringList>

namespace batchoverlays_detail {

BatchOverlayItem whiteText(QString text, QPointF anchor, BatchOverlayItem::Corner corner)
{
    BatchOverlayItem item;
    item.text = std::move(text);
    item.anchor = anchor;
    item.corner = corner;
    return item;
}

BatchOverlayItem markItem(BatchOverlayItem::Kind kind, std::size_t mark, QPointF anchor = {}, QString text = {})
{
    BatchOverlayItem item;
    item.kind = kind;
    item.mark = mark;
    item.anchor = anchor;
    item.text = std::move(text);
    return item;
}

} // namespace batchoverlays_detail

BatchOverlayScene batchOverlayScene(const Workspace &model, Pane pane, const Camera &camera, bool hidePatientData,
                                    const StationConfiguration &station)
{
    using namespace batchoverlays_detail;
    using Corner = BatchOverlayItem::Corner;
    BatchOverlayScene scene;
    scene.camera = camera;
    scene.pane = pane;
    scene.slab = camera.sliceThickness;
    const double width = camera.size.width();
    const double height = camera.size.height();

    // The header texts of the slice at the frame's centre.
    std::shared_ptr<Volume> header = model.volume(pane);
    if (!header)
        header = model.primaryVolume();
    std::optional<ClinicalMetadata> info;
    if (header)
        info = header->clinicalMetadata(camera.center);

    QStringList topLeft;
    if (info && !hidePatientData)
        topLeft << info->institution;
    if (info)
        topLeft << info->series;
    topLeft << rawValue(pane);
    topLeft.removeAll(QString());
    if (!topLeft.isEmpty())
        scene.items.push_back(whiteText(topLeft.join(u'\n'), QPointF(8, 8), Corner::topLeft));

    QString topRight;
    if (info)
        topRight = hidePatientData ? info->date : info->patientLines().join(u'\n');
    if (!topRight.isEmpty())
        scene.items.push_back(whiteText(topRight, QPointF(width - 8, 8), Corner::topRight));

    const std::shared_ptr<Volume> nuclear = model.nuclear();
    const std::shared_ptr<Volume> anatomy = model.anatomy();
    if (nuclear) {
        // The emission window whatever the pane shows, as stored.
        const PaneIntensity intensity = model.intensity(pane);
        const QString line = nuclear->displayUnit(station.normalization).unit + QStringLiteral("  ") +
                             formatFixed(intensity.emissionLower(), 2) + QStringLiteral(" \u2013 ") +
                             formatFixed(intensity.emissionUpper(), 2);
        scene.items.push_back(whiteText(line, QPointF(8, height - 8), Corner::bottomLeft));
    }

    for (const ImageMeasurement &mark : model.exportMarks) {
        const std::optional<QUuid> source = mark.emissionSourceID ? mark.emissionSourceID : mark.ctSourceID;
        if (source && !(anatomy && anatomy->id == *source) && !(nuclear && nuclear->id == *source))
            continue;
        if (pane == Pane::mip && source && !(header && header->id == *source))
            continue;
        const Vec3 point = mark.regionCenter().value_or(mark.a);
        const std::size_t index = scene.marks.size();

        if (mark.tool == DrawTool::arrow) {
            scene.marks.push_back(mark);
            scene.items.push_back(markItem(BatchOverlayItem::Kind::mark, index));
            continue;
        }
        if (pane == Pane::mip) {
            scene.marks.push_back(mark);
            scene.items.push_back(markItem(BatchOverlayItem::Kind::ring, index, camera.project(point)));
        } else {
            if (!mark.section(camera, pane, camera.sliceThickness))
                continue;
            scene.marks.push_back(mark);
            scene.items.push_back(markItem(BatchOverlayItem::Kind::mark, index));
        }
        if (isRegionTool(mark.tool)) {
            const std::shared_ptr<Volume> statistics = mark.ctSourceID ? anatomy : nuclear;
            QString text = mark.label();
            if (const auto &distribution = mark.stats.distribution) {
                const Volume::DisplayUnit unit =
                    statistics ? statistics->displayUnit(station.normalization) : Volume::DisplayUnit{QString(), 1, 1};
                text += QStringLiteral(" \u00B7 max ") + formatFixed(distribution->maximum * unit.scale, 2) +
                        u' ' + unit.unit;
            }
            if (!text.isEmpty())
                scene.items.push_back(markItem(BatchOverlayItem::Kind::text, index,
                                               camera.project(point) + QPointF(6, 4), text));
        } else if (pane == Pane::mip) {
            const QString text = mark.tool == DrawTool::annotate ? mark.note : mark.valueText(station);
            if (!text.isEmpty())
                scene.items.push_back(markItem(BatchOverlayItem::Kind::text, index, camera.project(mark.b), text));
        }
    }
    return scene;
}
