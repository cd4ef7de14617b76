#include "viewport/PaneCards.h"

#include "measure/MeasurementHandles.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

QRectF grown(const QRectF &rectangle, double by)
{
    return rectangle.adjusted(-by, -by, by, by);
}

// The share of a pane its expanded cards may cover.
constexpr double paneShare = 1.0 / 3;
// Half the side of the square a grip keeps clear: its hit radius and a little.
constexpr double handleClearance = 8;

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
    if (const auto column = windowColumnArea(scene.camera.size, scene.facts))
        obstacles.push_back(*column);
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

std::vector<QRectF> markAreas(const ImageMeasurement &mark, const Camera &camera, Pane role, Pane pane, float slab)
{
    std::vector<QRectF> areas;
    const auto section = mark.section(camera, role, slab);
    if (!section || !hasViewGeometry(mark, camera))
        return areas;
    if (const auto region = mark.region()) {
        const double radius = (mark.tool == DrawTool::voi ? *section : region->radius) / camera.scale;
        const QPointF center = camera.project(region->center);
        // A circle larger than the pane would leave no card a place.
        if (std::isfinite(radius) && radius < std::max(camera.size.width(), camera.size.height()))
            areas.push_back(grown(QRectF(center, center), radius));
    }
    for (const MeasurementHandle &handle : handles(mark, camera, pane, slab)) {
        const QPointF at = screenPosition(mark, handle, camera);
        areas.push_back(grown(QRectF(at, at), handleClearance));
    }
    return areas;
}

namespace {

// A region mark that shows on the pane, as its card is placed beside it.
struct CardSubject {
    const ImageMeasurement *mark;
    QPointF center;
    double radius; // view points
    std::vector<QRectF> areas;
};

std::vector<CardSubject> cardSubjects(const PaneCardScene &scene)
{
    const Camera &camera = scene.camera;
    std::vector<CardSubject> subjects;
    for (const ImageMeasurement &mark : scene.marks) {
        const auto section = mark.section(camera, scene.facts.role, scene.slab);
        if (!section)
            continue;
        CardSubject subject{&mark, {}, -1, markAreas(mark, camera, scene.facts.role, scene.facts.pane, scene.slab)};
        if (const auto region = mark.region()) {
            subject.radius = (mark.tool == DrawTool::voi ? *section : region->radius) / camera.scale;
            subject.center = camera.project(region->center);
        }
        subjects.push_back(std::move(subject));
    }
    return subjects;
}

bool isSelected(const PaneCardScene &scene, const ImageMeasurement &mark)
{
    return std::find(scene.selected.begin(), scene.selected.end(), mark.id) != scene.selected.end();
}

// The room the cards of one pane share. A card is placed free of the
// controls, the texts, the other marks and the earlier cards; where it has
// to give way, it covers texts before it covers a mark or a control, and
// overlaps least where nothing is free.
class CardRoom
{
public:
    CardRoom(const PaneCardScene &scene, std::vector<QRectF> controls, std::vector<QRectF> texts, QSizeF expanded,
             QSizeF collapsed)
        : scene_(scene), controls_(std::move(controls)), texts_(std::move(texts)), expanded_(expanded),
          collapsed_(collapsed), budget_(paneShare * scene.camera.size.width() * scene.camera.size.height())
    {
    }

    // Where the card of subjects[i] is drawn and whether it is collapsed,
    // none when it has no place on the pane; what it takes counts from then on.
    struct Placed {
        QRectF drawn;
        bool collapsed = false;
    };
    std::optional<Placed> place(const std::vector<CardSubject> &subjects, std::size_t i, bool userCollapsed)
    {
        const CardSubject &subject = subjects[i];
        std::optional<Placed> placed;
        if (!userCollapsed)
            placed = expanded(subjects, i, isSelected(scene_, *subject.mark));
        if (!placed)
            if (auto frame = givingWay(subjects, i, collapsed_))
                placed = Placed{*frame, true};
        if (placed) {
            taken_.push_back(grown(placed->drawn, 2));
            covered_ += area(placed->drawn);
        }
        return placed;
    }

    // What a card of subjects[i] keeps clear of besides the other cards:
    // the controls, the texts and the other marks.
    std::vector<QRectF> clearOf(const std::vector<CardSubject> &subjects, std::size_t i) const
    {
        std::vector<QRectF> obstacles = marksAndControls(subjects, i);
        obstacles.insert(obstacles.end(), texts_.begin(), texts_.end());
        return obstacles;
    }

private:
    static double area(const QRectF &r) { return r.width() * r.height(); }

    std::vector<QRectF> marksAndControls(const std::vector<CardSubject> &subjects, std::size_t i) const
    {
        std::vector<QRectF> obstacles = controls_;
        for (std::size_t j = 0; j < subjects.size(); ++j)
            if (j != i)
                obstacles.insert(obstacles.end(), subjects[j].areas.begin(), subjects[j].areas.end());
        return obstacles;
    }

    std::vector<QRectF> withCards(std::vector<QRectF> obstacles) const
    {
        obstacles.insert(obstacles.end(), taken_.begin(), taken_.end());
        return obstacles;
    }

    std::optional<QRectF> at(const CardSubject &subject, std::span<const QRectF> obstacles, bool fallback,
                             QSizeF size) const
    {
        return StatisticsCard::placement(obstacles, std::nullopt, fallback, subject.center, subject.radius, size,
                                         scene_.camera.size);
    }

    // Free of everything and within the pane's share for cards; a card the
    // user asked for may exceed the share and cover texts.
    std::optional<Placed> expanded(const std::vector<CardSubject> &subjects, std::size_t i, bool asked) const
    {
        if (auto frame = at(subjects[i], withCards(clearOf(subjects, i)), false, expanded_))
            if (asked || covered_ + area(*frame) <= budget_)
                return Placed{*frame, false};
        if (!asked)
            return std::nullopt;
        if (auto frame = at(subjects[i], withCards(marksAndControls(subjects, i)), false, expanded_))
            return Placed{*frame, false};
        return std::nullopt;
    }

    std::optional<QRectF> givingWay(const std::vector<CardSubject> &subjects, std::size_t i, QSizeF size) const
    {
        const std::vector<QRectF> everything = withCards(clearOf(subjects, i));
        if (auto frame = at(subjects[i], everything, false, size))
            return frame;
        if (auto frame = at(subjects[i], withCards(marksAndControls(subjects, i)), false, size))
            return frame;
        return at(subjects[i], everything, true, size);
    }

    const PaneCardScene &scene_;
    std::vector<QRectF> controls_;
    std::vector<QRectF> texts_;
    QSizeF expanded_;
    QSizeF collapsed_;
    double budget_;
    std::vector<QRectF> taken_;
    double covered_ = 0;
};

// A card whose drawn frame is `drawn`: its expanded frame is centred there.
QRectF expandedAround(const QRectF &drawn, bool collapsed, QSizeF expanded)
{
    if (!collapsed)
        return drawn;
    QRectF frame(QPointF(0, 0), expanded);
    frame.moveCenter(drawn.center());
    return frame;
}

struct CardSizes {
    QSizeF frame;     // of the expanded card as drawn
    QSizeF expanded;  // its content
    QSizeF collapsed;
};

std::optional<StatisticsCard> placedCard(CardRoom &room, const std::vector<CardSubject> &subjects, std::size_t i,
                                         const PaneCardScene &scene, const CardSizes &sizes)
{
    const ImageMeasurement &mark = *subjects[i].mark;
    const Pane pane = scene.facts.pane;
    const bool userCollapsed = mark.collapsedStatisticsPanes.contains(pane);
    const auto placed = room.place(subjects, i, userCollapsed);
    if (!placed)
        return std::nullopt;
    std::vector<QRectF> clear = room.clearOf(subjects, i);
    QRectF drawn = placed->drawn;
    bool collapsed = placed->collapsed;
    // A card the user placed is shown as the user left it, nearest to its place.
    if (const auto anchor = mark.statisticsBoxAnchors.find(pane); anchor != mark.statisticsBoxAnchors.end()) {
        collapsed = userCollapsed;
        const QSizeF size = collapsed ? drawn.size() : sizes.frame;
        if (const auto anchored = StatisticsCard::placement(clear, anchor->second, true, subjects[i].center,
                                                            subjects[i].radius, size, scene.camera.size))
            drawn = *anchored;
        else
            collapsed = placed->collapsed;
    }
    StatisticsCard card{mark, expandedAround(drawn, collapsed, sizes.frame), pane, std::move(clear),
                        sizes.expanded, false, sizes.collapsed};
    card.crowded = collapsed && !userCollapsed;
    return card;
}

bool showsCards(const PaneCardScene &scene)
{
    if (scene.facts.showsProjection || !scene.hasVolume)
        return false;
    return scene.volumeModality == QLatin1String("CT") || scene.volumeModality == QLatin1String("MR")
           || scene.volumeIsEmission;
}

} // namespace

std::vector<StatisticsCard> statisticsCards(const PaneCardScene &scene)
{
    if (!showsCards(scene))
        return {};
    const Camera &camera = scene.camera;
    std::vector<QRectF> texts = scene.texts;
    for (const ImageMeasurement &mark : scene.marks)
        if (mark.section(camera, scene.facts.role, scene.slab))
            if (const auto label = labelFrame(mark, camera, scene.labels))
                texts.push_back(grown(label->frame, 2));

    const double fontScale = scene.cardFontScale >= 1 && std::isfinite(scene.cardFontScale) ? scene.cardFontScale : 1;
    const QSizeF expandedContent = StatisticsCard::referenceSize * fontScale;
    const QSizeF collapsedContent = StatisticsCard::collapsedSize * fontScale;
    const double k = cardScale(camera.size, expandedContent);
    if (!(k > 0))
        return {};
    const QSizeF cardSize = expandedContent * k;

    const std::vector<CardSubject> subjects = cardSubjects(scene);
    CardRoom room(scene, controlObstacles(scene), std::move(texts), cardSize, collapsedContent * k);
    const CardSizes sizes{cardSize, expandedContent, collapsedContent};
    // The cards the user asked for take their places first.
    std::vector<std::optional<StatisticsCard>> placed(subjects.size());
    for (const bool asked : {true, false})
        for (std::size_t i = 0; i < subjects.size(); ++i)
            if (subjects[i].radius >= 0 && isSelected(scene, *subjects[i].mark) == asked)
                placed[i] = placedCard(room, subjects, i, scene, sizes);
    std::vector<StatisticsCard> cards;
    for (std::optional<StatisticsCard> &card : placed)
        if (card)
            cards.push_back(std::move(*card));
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
