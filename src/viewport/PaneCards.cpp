#include "viewport/PaneCards.h"

#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <cmath>

namespace {

QRectF grown(const QRectF &rectangle, double by)
{
    return rectangle.adjusted(-by, -by, by, by);
}

// The loupe's obstacle: the magnifier grown by 2.
double magnifierObstacleSide(QSizeF size)
{
    const double m = std::min(size.width() - 12, size.height() - 40);
    if (!(m >= 1))
        return 5;
    return m < 136 ? m + 4 : 140;
}

} // namespace

std::shared_ptr<Volume> cardVolume(const Workspace &workspace, Pane role)
{
    switch (role) {
    case Pane::mip:
    case Pane::emission:
        return workspace.nuclear();
    case Pane::anatomy:
        return workspace.anatomy();
    default:
        return workspace.nuclear() ? workspace.nuclear() : workspace.anatomy();
    }
}

std::vector<QRectF> controlObstacles(const PaneCardScene &scene)
{
    const double w = scene.camera.size.width();
    const double h = scene.camera.size.height();
    std::vector<QRectF> obstacles{QRectF(0, 0, 62, 32), QRectF(w - 40, 0, 40, 34)};
    if (scene.showsSwapHandle)
        obstacles.emplace_back(w - 36, h - 34, 36, 34);
    obstacles.emplace_back(0, h - 34, 34, 34);
    if (showsWindowBar(scene.facts)) {
        const double c = scene.columnHeight;
        obstacles.emplace_back(scene.facts.planarDynamic ? w - 61 : 0, (h - c) / 2 - 4, 61, c + 8);
    }
    if (scene.magnifierShown) {
        const double s = magnifierObstacleSide(scene.camera.size);
        obstacles.emplace_back(4, 30, s, s);
    }
    return obstacles;
}

double cardScale(QSizeF paneSize, QSizeF contentSize)
{
    return std::min(
        {1.0, (paneSize.width() - 8) / contentSize.width(), (paneSize.height() - 8) / contentSize.height()});
}

std::vector<StatisticsCard> statisticsCards(const PaneCardScene &scene)
{
    if (scene.facts.showsProjection || !scene.hasVolume)
        return {};
    if (scene.volumeModality != QLatin1String("CT") && scene.volumeModality != QLatin1String("MR")
        && !scene.volumeIsEmission)
        return {};

    const Camera &camera = scene.camera;
    std::vector<QRectF> fixed = controlObstacles(scene);

    struct Shown {
        const ImageMeasurement *mark;
        float section;
    };
    std::vector<Shown> shown;
    for (const ImageMeasurement &mark : scene.marks)
        if (const auto section = mark.section(camera, scene.facts.role, scene.slab))
            shown.push_back({&mark, *section});
    for (const Shown &item : shown)
        if (const auto label = labelFrame(*item.mark, camera, scene.labels))
            fixed.push_back(grown(label->frame, 2));

    const double fontScale = scene.cardFontScale >= 1 && std::isfinite(scene.cardFontScale) ? scene.cardFontScale : 1;
    const QSizeF expandedContent = StatisticsCard::referenceSize * fontScale;
    const QSizeF collapsedContent = StatisticsCard::collapsedSize * fontScale;
    const double k = cardScale(camera.size, expandedContent);
    if (!(k > 0))
        return {};
    const QSizeF cardSize = expandedContent * k;

    std::vector<QRectF> placed = fixed;
    std::vector<StatisticsCard> cards;
    for (const Shown &item : shown) {
        const ImageMeasurement &mark = *item.mark;
        const auto region = mark.region();
        if (!region)
            continue;
        const double radius = (mark.tool == DrawTool::voi ? item.section : region->radius) / camera.scale;
        const QPointF center = camera.project(region->center);
        auto frame = StatisticsCard::placement(placed, std::nullopt, true, center, radius, cardSize, camera.size);
        if (!frame)
            continue;
        placed.push_back(grown(*frame, 2));
        if (const auto anchor = mark.statisticsBoxAnchors.find(scene.facts.pane);
            anchor != mark.statisticsBoxAnchors.end()) {
            if (const auto anchored =
                    StatisticsCard::placement(fixed, anchor->second, true, center, radius, cardSize, camera.size))
                frame = anchored;
        }
        cards.push_back(
            StatisticsCard{mark, *frame, scene.facts.pane, fixed, expandedContent, false, collapsedContent});
    }
    return cards;
}

bool usesStoredValues(const ImageMeasurement &mark, const Volume &volume, const Volume *emission)
{
    if (mark.ctSourceID)
        return *mark.ctSourceID == volume.id;
    return emission == &volume;
}

QString calloutHint(const StatisticsCard &card)
{
    return card.isCollapsed() ? QStringLiteral("Show full statistics") : QStringLiteral("Collapse statistics");
}
