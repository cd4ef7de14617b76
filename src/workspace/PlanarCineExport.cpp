#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "platform/FileSystem.h"
#include "platform/MovieSink.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"
#include "workspace/PlanarExportWindow.h"

#include <QFuture>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

// The "MP4 Cine" of a dynamic planar acquisition: every frame rendered off
// screen into a frozen copy of the workspace and encoded into a hidden file
// beside the destination, which takes the destination's name only when the
// movie is complete.

namespace planarcine {

// Beyond this the encoder would refuse the size anyway; it keeps the
// conversion of a pane size to pixels defined.
constexpr double largestSide = 16384;
// The batch export caps its movies at this rate too.
constexpr std::int64_t fastestRate = 60;

int evenSide(double points)
{
    if (!std::isfinite(points) || points < 2)
        return 2;
    return 2 * int(std::floor(std::min(points, largestSide) / 2));
}

int frameRate(std::int64_t fps)
{
    return fps >= 2 ? int(std::min(fps, fastestRate)) : 1;
}

// The marks a frame may show: the workspace's own as drawn, then the shared
// marks of other workspaces (or of none left), in the notes' order.
std::vector<ImageMeasurement> candidateMarks(const Workspace &workspace)
{
    std::vector<ImageMeasurement> marks = workspace.marks().displayedMeasurements();
    if (!workspace.marks().patientNotes)
        return marks;
    std::vector<const PatientNotes::Entry *> others;
    for (const auto &[id, entry] : workspace.marks().patientNotes->entries())
        if (entry.owner.data() != &workspace)
            others.push_back(&entry);
    std::sort(others.begin(), others.end(),
              [](const PatientNotes::Entry *a, const PatientNotes::Entry *b) { return a->order < b->order; });
    for (const PatientNotes::Entry *entry : others)
        marks.push_back(entry->mark);
    return marks;
}

// One export under way; it owns everything it needs, so the workspace may go
// meanwhile.
struct Run {
    PlanarExportWindow &window;
    Workspace::ExportDone done;
    ReferenceSeries series;
    QString destination;
    QString temporary;
    Pane pane = Pane::emission;
    Camera camera;
    std::shared_ptr<Workspace> copy;
    std::vector<ImageMeasurement> candidates;
    bool burn = false;
    std::unique_ptr<MovieSink> sink;
    std::unique_ptr<PlanarExportWindow::Progress> progress;
    std::stop_source stop;
    // Receives the movie writer's results on the main thread. The last of
    // them may drop the run, so the object goes on a later turn.
    QObject *context = new QObject;
    std::size_t next = 0;
    bool over = false;

    Run(PlanarExportWindow &window, Workspace::ExportDone done) : window(window), done(std::move(done)) {}
    ~Run() { context->deleteLater(); }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
};

// However the run ends: no writer left writing, no temporary file, the
// caller told once.
void end(const std::shared_ptr<Run> &run, const std::optional<QString> &failure)
{
    if (run->over)
        return;
    run->over = true;
    if (run->sink && run->sink->writing())
        run->sink->abandon();
    run->sink.reset();
    std::remove(FileSystem::encodedPath(run->temporary).constData());
    run->progress.reset();
    run->done(failure);
}

void place(const std::shared_ptr<Run> &run)
{
    // Within one folder, rename replaces an existing file in one step (the
    // panel confirmed the replacement) and never shows a partial movie.
    if (std::rename(FileSystem::encodedPath(run->temporary).constData(),
                    FileSystem::encodedPath(run->destination).constData()) != 0) {
        const int error = errno;
        end(run, QStringLiteral("The file \u201C%1\u201D could not be saved (%2).")
                     .arg(FileSystem::displayName(run->destination), FileSystem::reason(error)));
        return;
    }
    FileSystem::syncFolder(FileSystem::folderOf(run->destination));
    end(run, std::nullopt);
}

// The outcome of a writer step, or its message.
std::optional<QString> failureOf(QFuture<void> step)
{
    try {
        step.waitForFinished();
    } catch (const ImportError &error) {
        return error.message;
    } catch (...) {
        // A writer that stopped otherwise leaves no movie either.
        return QStringLiteral("Movie could not be finalized.");
    }
    return std::nullopt;
}

void finish(const std::shared_ptr<Run> &run)
{
    run->sink->finish(std::int64_t(run->series.frames.size()))
        .then(run->context, [run](QFuture<void> step) {
            if (const std::optional<QString> failure = failureOf(step)) {
                end(run, failure);
                return;
            }
            place(run);
        });
}

// Renders frame `next` and hands it to the writer; the next frame follows
// once the writer took it, so the window keeps its turns in between.
void renderNext(const std::shared_ptr<Run> &run)
{
    if (run->over)
        return;
    if (run->progress && run->progress->cancelled()) {
        end(run, std::nullopt);
        return;
    }
    const std::size_t index = run->next;
    if (index >= run->series.frames.size()) {
        finish(run);
        return;
    }
    MovieImage frame;
    try {
        const std::shared_ptr<Volume> volume = run->series.frames[index].planarVolume;
        if (!volume)
            throw ImportError(QStringLiteral("Missing NM frame %1").arg(qint64(index) + 1));
        run->copy->nuclear.set(volume);
        RenderedImage image = run->window.renderFrame(*run->copy, run->pane, run->camera);
        if (run->burn) {
            std::vector<ImageMeasurement> marks;
            for (const ImageMeasurement &mark : run->candidates)
                if (mark.applies(*volume))
                    marks.push_back(run->copy->marks().planarReading(mark, volume));
            run->copy->tabs().exportMarks = std::move(marks);
            image = run->window.burnIn(image, *run->copy, run->pane, run->camera);
        }
        frame = MovieImage{image.width, image.height, image.bytes, 0};
    } catch (const ImportError &error) {
        end(run, error.message);
        return;
    }
    run->sink->append(std::move(frame), std::int64_t(index), run->stop.get_token())
        .then(run->context, [run, index](QFuture<void> step) {
            if (const std::optional<QString> failure = failureOf(step)) {
                end(run, failure);
                return;
            }
            if (run->progress)
                run->progress->advance(int(index) + 1);
            run->next = index + 1;
            // A turn of the event loop between frames: the progress and its
            // Cancel button stay live.
            QTimer::singleShot(0, run->context, [run] { renderNext(run); });
        });
}

} // namespace planarcine

void Workspace::exportPlanarCine(const ReferenceSeries &series, const QString &path, QSizeF paneSize,
                                 PlanarExportWindow &window, ExportDone done)
{
    using namespace planarcine;
    const StationConfiguration station = StationPreferences::current();
    auto run = std::make_shared<Run>(window, std::move(done));
    run->series = series;
    run->destination = path;
    run->pane = focusedPane();
    const int width = evenSide(paneSize.width());
    const int height = evenSide(paneSize.height());
    run->camera = views().camera(run->pane, QSizeF(width, height));
    run->copy = tabs().frozenExportCopy();
    run->candidates = candidateMarks(*this);
    run->burn = station.burn && primaryViewportTextVisible();
    run->temporary = FileSystem::folderOf(path) + QStringLiteral("/.nm-") +
                     QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mp4");
    try {
        run->sink = std::make_unique<MovieSink>(run->temporary, width, height, frameRate(station.fps));
    } catch (const ImportError &error) {
        end(run, error.message);
        return;
    }
    run->progress = window.showProgress(QStringLiteral("Exporting Dynamic NM Cine\u2026"),
                                        int(std::min<std::size_t>(series.frames.size(), INT32_MAX)));
    renderNext(run);
}
