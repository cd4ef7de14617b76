// tarnwell-bench window-export FOLDER png|mp4 [--frames N]
// tarnwell-bench pane-click FOLDER
// The real workstation window (under xvfb-run; give the screen room for two
// rows of 512-pixel panes, e.g. -screen 0 2400x1500x24): FOLDER imported and
// launched through the launcher, "Export" pressed, and then
//   window-export: the bench's own path (the export job on a frozen copy of
//   the same plan, as batch-export runs it) first, for the comparison on
//   standard error, then "Export Now…" of the settings column. Prints
//     window-export <format> <frames> <seconds> <frames/s> longest main-thread gap <ms>
//   pane-click: 20 clicks on the preview panes, alternating between two of
//   them, first idle and then during an MP4 run of the target plane; each is
//   timed from the press to the last flush of the window that painted a
//   pane before the panes stay still for 300 ms. Prints
//     pane-click <idle|run> <W>x<H> median <ms> max <ms>

#include "BenchCommand.h"
#include "BenchOutput.h"
#include "MainThreadHeartbeat.h"
#include "WindowBench.h"

#include "app/BatchExportJob.h"
#include "app/BatchSettingsModel.h"
#include "app/ExportRun.h"
#include "app/ui/BatchSettings.h"
#include "app/ui/CommandButton.h"
#include "app/ui/CommandIcon.h"
#include "app/ui/CommandToolbar.h"
#include "app/ui/WorkstationContent.h"
#include "base/TextFormat.h"
#include "export/BatchPlan.h"
#include "grid/ui/BatchExportView.h"
#include "platform/FolderChooser.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/gl/ProjectionRenderer.h"
#include "support/LauncherRoad.h"
#include "viewport/ui/BatchFrames.h"
#include "viewport/ui/Viewport.h"
#include "volume/DerivedVolumeCapture.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

bool benchNeedsWidgets(const QStringList &arguments)
{
    const QString command = arguments.value(0);
    return command == u"window-export" || command == u"pane-click";
}

namespace {

class AnsweringFolder final : public FolderChooser
{
public:
    explicit AnsweringFolder(QString folder) : folder_(std::move(folder)) {}
    std::optional<QString> choose(const Request &) override { return folder_; }

private:
    QString folder_;
};

// The window with the study launched and its export column open.
struct BenchWindow {
    QTemporaryDir home;
    std::unique_ptr<TarnwellApp> application;
    ViewerWindow *window = nullptr;
    WorkstationContent *content = nullptr;

    BatchSettingsModel &settings() const { return content->exportSettings()->settings(); }
    BatchPlan &plan() const { return settings().plan(); }
};

std::unique_ptr<BenchWindow> openExport(const QString &folder, const QString &destination)
{
    auto bench = std::make_unique<BenchWindow>();
    UserDefaults::useFileForStandard(bench->home.filePath(QStringLiteral("defaults.ini")));
    StationConfiguration configuration = StationPreferences::current();
    configuration.databasePath = bench->home.filePath(QStringLiteral("Database"));
    StationPreferences::shared().setConfiguration(configuration);
    ExportRun::setFolderChooser(std::make_shared<AnsweringFolder>(destination));

    bench->application = std::make_unique<TarnwellApp>();
    bench->content = widgettest::openInNewWindow(*bench->application, folder, bench->window);
    if (!bench->content) {
        std::fprintf(stderr, "the study in %s did not open\n", qPrintable(folder));
        return nullptr;
    }
    // Room for two rows of 512-pixel preview panes beside the columns.
    bench->window->resize(2 * 512 + WorkstationContent::columnWidth + WorkstationContent::browserWidth + 40,
                          2 * 512 + 200);
    CommandButton *exportButton = bench->content->studyToolbar()->button(WorkCommand::batchExport);
    if (!exportButton)
        return nullptr;
    QTest::mouseClick(exportButton->icon(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return bench->content->exportSettings() && bench->content->exportView(); }, 20000)) {
        std::fprintf(stderr, "the export column did not open\n");
        return nullptr;
    }
    QTest::qWait(500);
    return bench;
}

// The plan set to the format and, with a count, to that many frames of the
// target's whole stack: the thickness found by halving (the count falls as
// the thickness grows), then the range cut where no thickness gives it.
bool setPlan(BenchWindow &bench, BatchFormat format, std::optional<std::int64_t> frames)
{
    BatchPlan &plan = bench.plan();
    bench.settings().chooseFormat(int(caseIndex(format)));
    if (frames) {
        float thin = 0.01f;
        float thick = 50.0f;
        for (int step = 0; step < 60 && plan.frameCount() != *frames; ++step) {
            const float mm = (thin + thick) / 2;
            plan.thickness.set(mm);
            (plan.frameCount() > *frames ? thin : thick) = mm;
        }
        if (plan.frameCount() < *frames)
            plan.thickness.set(thin);
        while (plan.frameCount() > *frames && plan.range().upper > plan.range().lower)
            plan.setRangeEnd(plan.range().upper - 1, false);
    }
    bench.settings().syncPreviewSlabs();
    QTest::qWait(300);
    return plan.isExportable() && plan.frameCount() > 0;
}

// Runs the main loop until `done` holds after a change of the column (or
// the time is up); false when the time ran out.
bool runUntil(const std::function<bool()> &done, BatchSettingsModel &settings, int milliseconds)
{
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(&settings, &BatchSettingsModel::changed, &loop, check);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

QPushButton *exportNowButton(const BenchWindow &bench)
{
    for (QPushButton *button : bench.content->exportSettings()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Export Now\u2026"))
            return button;
    return nullptr;
}

// The bench's path on a frozen copy of the window's plan: seconds, or none.
std::optional<double> runBenchPath(const BenchWindow &bench, const QString &destination)
{
    Workspace &tab = bench.content->visibleWorkspace();
    const std::shared_ptr<Workspace> frozen = tab.tabs().frozenExportCopy();
    const std::shared_ptr<BatchPlan> plan = bench.plan().copy();
    const Pane target = plan->target();
    const ComputeEngine engine = ProjectionRenderer::preferredEngine();
    BatchWriter::Run run;
    run.plan = plan.get();
    run.destination = destination;
    run.fps = StationPreferences::current().fps;
    if (const std::shared_ptr<Volume> volume = frozen->volume(target))
        run.capture = derivedCapture(*volume);
    run.pending = BatchFrames::pendingRenderer(*frozen, target, engine);
    if (plan->overlays())
        run.compose = BatchFrames::composer(*frozen, target);
    run.images = &BatchFrames::encodeImage;
    BatchExportJob job(std::move(run), nullptr);
    QString written;
    bool over = false;
    QEventLoop loop;
    QObject::connect(&job, &BatchExportJob::ended, &loop, [&](const QString &path, const QString &) {
        written = path;
        over = true;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    job.start();
    if (!over)
        loop.exec();
    const double seconds = elapsedSeconds(clock);
    QThreadPool::globalInstance()->waitForDone();
    if (written.isEmpty())
        return std::nullopt;
    return seconds;
}

// The time the main thread spends flushing the window (painting the dirty
// widgets and composing the window's picture), for the note on stderr.
class FlushTime final : public QObject
{
public:
    explicit FlushTime(QWidget *window) : window_(window) { qApp->installEventFilter(this); }
    ~FlushTime() override { qApp->removeEventFilter(this); }
    int flushes = 0;
    double milliseconds = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest || watched != window_ || inFlush_)
            return false;
        inFlush_ = true;
        QElapsedTimer clock;
        clock.start();
        static_cast<QObject *>(window_)->event(event);
        milliseconds += double(clock.nsecsElapsed()) / 1e6;
        ++flushes;
        inFlush_ = false;
        return true;
    }

private:
    QWidget *window_;
    bool inFlush_ = false;
};

int windowExportUsage()
{
    std::fprintf(stderr, "usage: tarnwell-bench window-export FOLDER png|mp4 [--frames N]\n");
    return 2;
}

int runWindowExport(const QStringList &arguments)
{
    if (arguments.size() < 2 || (arguments[1] != u"png" && arguments[1] != u"mp4"))
        return windowExportUsage();
    const BatchFormat format = arguments[1] == u"png" ? BatchFormat::png : BatchFormat::mp4;
    std::optional<std::int64_t> frames;
    if (arguments.size() == 4 && arguments[2] == u"--frames") {
        bool ok = false;
        frames = arguments[3].toLongLong(&ok);
        if (!ok || *frames < 1)
            return windowExportUsage();
    } else if (arguments.size() != 2) {
        return windowExportUsage();
    }
    QTemporaryDir destinations;
    const QString benchFolder = destinations.filePath(QStringLiteral("bench"));
    const QString windowFolder = destinations.filePath(QStringLiteral("window"));
    QDir().mkpath(benchFolder);
    QDir().mkpath(windowFolder);
    const std::unique_ptr<BenchWindow> bench = openExport(arguments[0], windowFolder);
    if (!bench || !setPlan(*bench, format, frames))
        return 1;
    const std::int64_t count = bench->plan().frameCount();

    const std::optional<double> benchSeconds = runBenchPath(*bench, benchFolder);
    if (benchSeconds)
        std::fprintf(stderr, "batch-export path\t%lld frames\t%s s\t%s frames/s\n", static_cast<long long>(count),
                     qPrintable(formatFixed(*benchSeconds, 3)),
                     qPrintable(formatFixed(double(count) / std::max(*benchSeconds, 1e-9), 1)));
    QTest::qWait(300);

    QPushButton *exportNow = exportNowButton(*bench);
    if (!exportNow)
        return 1;
    FlushTime flushing(bench->window);
    MainThreadHeartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    heartbeat.start();
    // The application's own loop, as in the window: QTest's waiting sleeps
    // between its turns.
    exportNow->click();
    const bool ended = runUntil([&] { return !bench->settings().exporting(); }, bench->settings(), 600000);
    const double seconds = elapsedSeconds(clock);
    heartbeat.stop();
    if (!ended || !bench->settings().message().startsWith(QStringLiteral("Exported"))) {
        std::fprintf(stderr, "%s\n", qPrintable(bench->settings().message()));
        return 1;
    }
    printLine(QStringList{QStringLiteral("window-export"), arguments[1], QString::number(count),
                          formatFixed(seconds, 3), formatFixed(double(count) / std::max(seconds, 1e-9), 1),
                          QStringLiteral("longest main-thread gap"), QString::number(heartbeat.largestGap())}
                  .join(u'\t'));
    if (benchSeconds)
        std::fprintf(stderr, "window / bench frames/s\t%s\n", qPrintable(formatFixed(*benchSeconds / seconds, 2)));
    std::fprintf(stderr, "window flushes\t%d\t%s ms\n", flushing.flushes, qPrintable(formatFixed(flushing.milliseconds, 1)));
    return 0;
}

// When the window last showed a new picture of a pane: the end of each
// flush of the window (its update request) during which a pane (or anything inside one) painted.
class PanePictures final : public QObject
{
public:
    PanePictures(QWidget *panes, QWidget *window) : panes_(panes), window_(window)
    {
        clock_.start();
        qApp->installEventFilter(this);
    }
    ~PanePictures() override { qApp->removeEventFilter(this); }

    qint64 now() const { return clock_.elapsed(); }
    qint64 lastPicture() const { return lastPicture_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && (widget == panes_ || panes_->isAncestorOf(widget)))
                panePainted_ = true;
            return false;
        }
        if (event->type() != QEvent::UpdateRequest || watched != window_ || inFlush_)
            return false;
        // The flush itself, so that its end is what counts.
        inFlush_ = true;
        panePainted_ = false;
        static_cast<QObject *>(window_)->event(event);
        inFlush_ = false;
        if (panePainted_)
            lastPicture_ = clock_.elapsed();
        return true;
    }

private:
    QWidget *panes_;
    QWidget *window_;
    QElapsedTimer clock_;
    qint64 lastPicture_ = 0;
    bool inFlush_ = false;
    bool panePainted_ = false;
};

// Milliseconds from the press to the final picture of the click.
qint64 clickAndWait(PanePictures &pictures, QWidget *pane)
{
    // Still panes first.
    (void)QTest::qWaitFor([&] { return pictures.now() - pictures.lastPicture() > 300; }, 5000);
    const QPoint at = pane->rect().center() + QPoint(37, 23);
    const qint64 pressed = pictures.now();
    QTest::mouseClick(pane, Qt::LeftButton, Qt::NoModifier, at);
    (void)QTest::qWaitFor([&] { return pictures.now() - std::max(pictures.lastPicture(), pressed) > 300; }, 10000);
    return std::max<qint64>(0, pictures.lastPicture() - pressed);
}

void printClicks(const QString &when, QSize size, std::vector<qint64> times)
{
    std::sort(times.begin(), times.end());
    const qint64 median = times.empty() ? 0 : times[times.size() / 2];
    const qint64 longest = times.empty() ? 0 : times.back();
    printLine(QStringList{QStringLiteral("pane-click"), when,
                          QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("median"),
                          QString::number(median), QStringLiteral("max"), QString::number(longest)}
                  .join(u'\t'));
}

int runPaneClick(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: tarnwell-bench pane-click FOLDER\n");
        return 2;
    }
    QTemporaryDir destination;
    const std::unique_ptr<BenchWindow> bench = openExport(arguments[0], destination.path());
    if (!bench || !setPlan(*bench, BatchFormat::mp4, std::nullopt))
        return 1;
    BatchExportView *view = bench->content->exportView();
    QWidget *first = view->viewport(Pane::axial);
    QWidget *second = view->viewport(Pane::coronal);
    if (!first || !second)
        return 1;
    PanePictures pictures(view, bench->window);
    std::vector<qint64> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(clickAndWait(pictures, i % 2 ? first : second));
    printClicks(QStringLiteral("idle"), first->size(), idle);

    // A long run: the thinnest slices of the whole stack.
    bench->plan().thickness.set(0.5f);
    bench->settings().syncPreviewSlabs();
    QTest::qWait(500);
    QPushButton *exportNow = exportNowButton(*bench);
    if (!exportNow)
        return 1;
    exportNow->click();
    std::vector<qint64> running;
    for (int i = 0; i < 20 && bench->settings().exporting(); ++i)
        running.push_back(clickAndWait(pictures, i % 2 ? first : second));
    if (bench->settings().exporting())
        bench->settings().cancelExport();
    (void)QTest::qWaitFor([&] { return !bench->settings().exporting(); }, 60000);
    printClicks(QStringLiteral("run"), first->size(), running);
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("window-export", "FOLDER png|mp4 [--frames N]", runWindowExport);
TARNWELL_BENCH_COMMAND("pane-click", "FOLDER", runPaneClick);
