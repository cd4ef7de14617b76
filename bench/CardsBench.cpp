// tarnwell-bench cards [N]
// Placement of the statistics cards of N region marks (default 30) in an
// 800 × 600 pane as the viewports do it after a change (every card searched,
// none taken from the cache of unchanged placements): marks at fixed pseudo-random centres
// with radii of 10–40 points, each card 138 × 110 at scale 0.6 placed with the
// fallback on, every placed card grown by 2 points an obstacle for the next.
// Then the layout of N MIP callouts of 110 × 60, every second one anchored.
// Prints, best of 5 runs:
//   cards     N  milliseconds  cards placed
//   callouts  N  milliseconds

#include "BenchCommand.h"

#include "measure/MIPCalloutLayout.h"
#include "measure/StatisticsCard.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr int runs = 5;
const QSizeF pane(800, 600);

// A fixed linear congruential sequence, so every run and machine places the
// same marks.
class Sequence
{
public:
    double next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state_ >> 11) / double(1ULL << 53);
    }

private:
    std::uint64_t state_ = 0x5DEECE66DULL;
};

struct Mark {
    QPointF center;
    double radius;
};

std::vector<Mark> marks(int n)
{
    Sequence random;
    std::vector<Mark> result;
    for (int i = 0; i < n; ++i) {
        const double x = random.next() * pane.width();
        const double y = random.next() * pane.height();
        result.push_back({{x, y}, 10 + 30 * random.next()});
    }
    return result;
}

int placeCards(const std::vector<Mark> &marks)
{
    const QSizeF card(StatisticsCard::referenceSize.width() * 0.6, StatisticsCard::referenceSize.height() * 0.6);
    std::vector<QRectF> obstacles;
    int placed = 0;
    for (const Mark &mark : marks) {
        const auto frame =
            StatisticsCard::searchPlacement(obstacles, std::nullopt, true, mark.center, mark.radius, card, pane);
        if (!frame)
            continue;
        ++placed;
        obstacles.push_back(frame->adjusted(-2, -2, 2, 2));
    }
    return placed;
}

std::size_t layOutCallouts(int n)
{
    Sequence random;
    const std::vector<QSizeF> sizes(std::size_t(n), QSizeF(110, 60));
    std::vector<std::optional<QPointF>> anchors;
    for (int i = 0; i < n; ++i) {
        const QPointF anchor(random.next(), random.next());
        anchors.push_back(i % 2 == 1 ? std::optional<QPointF>(anchor) : std::nullopt);
    }
    return MIPCalloutLayout::layout(sizes, anchors, 2, pane.width(), pane.height()).size();
}

template <typename Work>
double bestMilliseconds(Work work)
{
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

int runCards(const QStringList &arguments)
{
    bool ok = true;
    const int n = arguments.isEmpty() ? 30 : arguments.first().toInt(&ok);
    if (!ok || n < 1 || n > 10000 || arguments.size() > 1) {
        std::fprintf(stderr, "usage: tarnwell-bench cards [N]\n");
        return 2;
    }
    const std::vector<Mark> regionMarks = marks(n);
    int placed = 0;
    const double cardsMs = bestMilliseconds([&] { placed = placeCards(regionMarks); });
    std::size_t laidOut = 0;
    const double calloutsMs = bestMilliseconds([&] { laidOut = layOutCallouts(n); });
    printLine(QStringLiteral("cards\t%1\t%2\t%3").arg(n).arg(cardsMs, 0, 'f', 3).arg(placed));
    printLine(QStringLiteral("callouts\t%1\t%2").arg(n).arg(calloutsMs, 0, 'f', 3));
    return laidOut == std::size_t(n) ? 0 : 1;
}

} // namespace

TARNWELL_BENCH_COMMAND("cards", "[N]", runCards);
