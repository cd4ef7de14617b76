// tarnwell-bench drag [SECONDS]
// A sphere of 30 mm radius on a synthetic PET of 256 × 256 × 200 voxels of
// 2 mm, moved through Workspace::updateMeasurementDrag at 120 moves a second
// for SECONDS (default 3) with the shared pool and the event loop, then
// released. Prints one line:
//   drag  moves  computations  most-at-once  longest-main-step-ms  release-to-final-ms
// computations counts the walks started for the mark, most-at-once the walks
// running together, the longest step the longest main-thread call (a move, a
// debounce timer or a result written back).

#include "BenchCommand.h"
#include "BenchOutput.h"

#include "platform/BackgroundTask.h"
#include "platform/UserDefaults.h"
#include "volume/Volume.h"
#include "workspace/marks/StatisticsScheduler.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace {

constexpr double movesPerSecond = 120;

// Counts and times what the workspace schedules, running it as the
// application does: timers on the event loop, walks on the shared pool.
class MeasuredScheduler final : public StatisticsScheduler
{
public:
    int computations = 0;
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    double longestStep = 0; // ms

    void timeStep(const QElapsedTimer &timer) { longestStep = std::max(longestStep, elapsedMilliseconds(timer)); }

    void wait(std::chrono::milliseconds delay, QObject *context, std::function<void()> then) override
    {
        QTimer::singleShot(delay, context, [this, then = std::move(then)] {
            QElapsedTimer timer;
            timer.start();
            then();
            timeStep(timer);
        });
    }

    void run(StatisticsJob job, QObject *context, std::function<void(Measurements)> done) override
    {
        ++computations;
        runInBackground(
            QThreadPool::globalInstance(), context,
            [this, job = std::move(job)] {
                const int now = ++running;
                int most = mostRunning.load();
                while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
                }
                Measurements result = MeasurementSession::computeStatistics(job);
                --running;
                return result;
            },
            [this, done = std::move(done)](Measurements result) {
                QElapsedTimer timer;
                timer.start();
                done(std::move(result));
                timeStep(timer);
            });
    }
};

std::shared_ptr<Volume> syntheticPET()
{
    Volume::Parameters p;
    p.name = QStringLiteral("synthetic PET");
    p.modality = QStringLiteral("PT");
    p.unit = QStringLiteral("SUVbw");
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.4");
    p.tracerRows = {QStringLiteral("FDG")};
    p.size = {256, 256, 200};
    p.spacing = {2, 2, 2};
    p.origin = {-255, -255, -199};
    const std::int64_t count = p.size[0] * p.size[1] * p.size[2];
    p.voxels.resize(std::size_t(count));
    for (std::int64_t k = 0; k < count; ++k)
        p.voxels[std::size_t(k)] = 1 + std::ldexp(float(k % (1 << 23)), -23);
    return Volume::create(std::move(p));
}

int runDrag(const QStringList &arguments)
{
    double seconds = 3;
    if (!arguments.isEmpty()) {
        bool ok = false;
        seconds = arguments.first().toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 3600 || arguments.size() > 1) {
            std::fprintf(stderr, "usage: tarnwell-bench drag [SECONDS]\n");
            return 2;
        }
    }
    QTemporaryDir store;
    UserDefaults::useFileForStandard(store.filePath(QStringLiteral("bench.ini")));
    auto scheduler = std::make_shared<MeasuredScheduler>();
    StatisticsScheduler::install(scheduler);

    Workspace workspace;
    workspace.nuclear.set(syntheticPET());
    ImageMeasurement sphere;
    sphere.tool = DrawTool::voi;
    sphere.normal = {0, 0, 1};
    sphere.drawingRight = {1, 0, 0};
    sphere.b = {30, 0, 0};
    workspace.marks().measurements.set({sphere});
    MeasurementDrag drag;
    drag.mark = sphere;
    drag.pane = Pane::fused;
    drag.translating = true;
    drag.editing = true;
    workspace.marks().measurementDrag.set(drag);
    scheduler->computations = 0;

    // Back and forth along x, 40 mm each way, about once a second.
    const auto pointAt = [](double t) { return Vec3{float(40 * std::sin(2 * std::numbers::pi * t)), 0, 0}; };
    int moves = 0;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const double t = elapsedSeconds(clock);
        if (t >= seconds) {
            loop.quit();
            return;
        }
        while (moves < int(t * movesPerSecond)) {
            ++moves;
            QElapsedTimer step;
            step.start();
            workspace.marks().updateMeasurementDrag(Pane::fused, pointAt(double(moves) / movesPerSecond));
            scheduler->timeStep(step);
        }
    });
    ticker.start();
    loop.exec();
    ticker.stop();

    QElapsedTimer release;
    release.start();
    {
        QElapsedTimer step;
        step.start();
        workspace.marks().finishMeasurement(Pane::fused);
        scheduler->timeStep(step);
    }
    const auto final = [&] {
        const auto &marks = workspace.marks().measurements();
        // Only the final walk computes the peak.
        return !marks.empty() && marks.front().stats.peak.has_value();
    };
    QEventLoop waiting;
    QObject::connect(&workspace, &Workspace::overlayChanged, &waiting, [&] {
        if (final())
            waiting.quit();
    });
    QTimer::singleShot(60000, &waiting, &QEventLoop::quit);
    if (!final())
        waiting.exec();
    const double releaseMilliseconds = elapsedMilliseconds(release);
    StatisticsScheduler::install(nullptr);
    if (!final()) {
        std::fprintf(stderr, "tarnwell-bench drag: no final statistics within a minute\n");
        return 1;
    }

    printLine(QStringLiteral("drag\t%1\t%2\t%3\t%4\t%5")
                  .arg(moves)
                  .arg(scheduler->computations)
                  .arg(scheduler->mostRunning.load())
                  .arg(generalText(scheduler->longestStep, 4))
                  .arg(generalText(releaseMilliseconds, 4)));
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("drag", "[SECONDS]", runDrag);
