// tarnwell-bench batch-export FOLDER FORMAT DESTINATION [--target axial|sagittal|coronal|mip]
//     [--thickness MM] [--step DEG] [--overlays] [--engine gpu|cpu] [--raw FILE]
// Opens the study in FOLDER and its export tab as "Export" does, sets the
// plan (FORMAT: dicom, png, jpeg or mp4) and runs the export job of
// "Export Now…" into DESTINATION with OpenGL (under xvfb-run, like render-gl).
// --raw also writes every frame as raw BGR0 (the anchor's input). Prints
//   batch-export <format> <target> <n> frames <W>x<H> <s> s <fps> frames/s
//   timing render <s> compose <s> encode <s> write <s>
//   memory peak <MB> MB
//   responsiveness <ms>   (the largest gap of a 16 ms main-thread timer)

#include "BenchCommand.h"
#include "BenchOutput.h"
#include "MainThreadHeartbeat.h"

#include "app/BatchExportJob.h"
#include "base/RawValue.h"
#include "base/TextFormat.h"
#include "export/BatchPlan.h"
#include "import/StudyImport.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "viewport/ui/BatchFrames.h"
#include "volume/DerivedVolumeCapture.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

// Status 2 marks a bad command line, while a run that starts and then fails returns 1.
int batchExportUsage()
{
    std::fprintf(stderr, "usage: tarnwell-bench batch-export FOLDER dicom|png|jpeg|mp4 DESTINATION "
                         "[--target axial|sagittal|coronal|mip] [--thickness MM] [--step DEG] [--overlays] "
                         "[--engine gpu|cpu] [--raw FILE]\n");
    return 2;
}

double peakMegabytes()
{
    // Linux reports ru_maxrss in kilobytes, so 524288 becomes 512.0. It is the high-water mark of
    // the whole process, so opening the study counts towards it as well as the export.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

int runBatchExport(const QStringList &arguments)
{
    if (arguments.size() < 3)
        return batchExportUsage();
    const QString folder = arguments[0];
    const QString formatName = arguments[1].toLower();
    const QString destination = arguments[2];
    // Stays empty when no name matches, which ends in the usage text. The mp4 name is spelled out
    // here and again in the printed line rather than taken from rawValue, so both places must
    // change together.
    std::optional<BatchFormat> format;
    for (const BatchFormat f : {BatchFormat::dicom, BatchFormat::png, BatchFormat::jpeg, BatchFormat::mp4})
        if (formatName == (f == BatchFormat::mp4 ? QStringLiteral("mp4") : rawValue(f).toLower()))
            format = f;
    if (!format)
        return batchExportUsage();
    Pane target = Pane::axial;
    // Thickness and step stay empty unless given, so that the plan keeps its own values for them.
    std::optional<float> thickness;
    std::optional<std::int64_t> step;
    bool overlays = false;
    ComputeEngine engine = ComputeEngine::gpu;
    QString raw;
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        // value() gives an empty string past the end, where [] would read out of range, so this is
        // allowed even for the last argument. The branches that need a value check i + 1
        // themselves; a trailing "--step" therefore matches none of them and falls to the usage
        // text. Each such branch then steps over its value: with "--step 5" at 3 and 4, the loop
        // goes on at 5.
        const QString value = arguments.value(i + 1);
        if (option == u"--overlays") {
            overlays = true;
        } else if (option == u"--target" && i + 1 < arguments.size()) {
            const QString name = value.toLower();
            if (name == u"axial")
                target = Pane::axial;
            else if (name == u"sagittal")
                target = Pane::sagittal;
            else if (name == u"coronal")
                target = Pane::coronal;
            else if (name == u"mip")
                target = Pane::mip;
            else
                return batchExportUsage();
            ++i;
        } else if (option == u"--thickness" && i + 1 < arguments.size()) {
            const auto mm = parseDecimal(value);
            if (!mm || *mm <= 0)
                return batchExportUsage();
            thickness = float(*mm);
            ++i;
        } else if (option == u"--step" && i + 1 < arguments.size()) {
            bool ok = false;
            step = value.toLongLong(&ok);
            // ok must be tested along with the range, since toLongLong returns 0 for text that is
            // no number. Whole degrees from 1 to 360 pass.
            if (!ok || *step < 1 || *step > 360)
                return batchExportUsage();
            ++i;
        } else if (option == u"--engine" && i + 1 < arguments.size()) {
            if (value == u"gpu")
                engine = ComputeEngine::gpu;
            else if (value == u"cpu")
                engine = ComputeEngine::cpu;
            else
                return batchExportUsage();
            ++i;
        } else if (option == u"--raw" && i + 1 < arguments.size()) {
            raw = value;
            ++i;
        } else {
            return batchExportUsage();
        }
    }

    // The station's defaults, not the user's.
    QTemporaryDir store;
    // Has to come before the first use of StationPreferences, so that the settings are read from
    // and changed in the temporary file. The folder is deleted when `store` goes out of scope,
    // which is why it lives as long as the run.
    UserDefaults::useFileForStandard(store.filePath(QStringLiteral("bench.ini")));
    StationConfiguration station = StationPreferences::current();
    station.computeEngine = engine;
    StationPreferences::shared().setConfiguration(station);

    // The study opened as the launcher opens it, then "Export".
    const StudyImport study = StudyImport::load(folder);
    if (study.volumes.empty()) {
        std::fprintf(stderr, "no volumes in %s\n", qPrintable(folder));
        return 1;
    }
    Workspace windowWorkspace;
    windowWorkspace.studies().applyImport(study, folder, false);
    windowWorkspace.tabs().openExportTab(windowWorkspace);
    const std::shared_ptr<Workspace> tab = windowWorkspace.tabs().exportTab();
    if (!tab) {
        std::fprintf(stderr, "the export tab did not open\n");
        return 1;
    }
    // A reference to the tab's own plan. The options must all be set before the copy below is
    // taken, because the job sees only that copy.
    BatchPlan &plan = *tab->tabs().batchPlan;
    plan.format.set(*format);
    plan.target.set(target);
    if (thickness)
        plan.thickness.set(*thickness);
    if (step)
        plan.rotationStep.set(*step);
    plan.overlays.set(overlays);

    const std::shared_ptr<Workspace> frozen = tab->tabs().frozenExportCopy();
    const std::shared_ptr<BatchPlan> frozenPlan = plan.copy();
    BatchWriter::Run run;
    // The run holds a plain pointer, so frozenPlan must outlive the job. It does because it is
    // declared earlier and so destroyed later.
    run.plan = frozenPlan.get();
    run.destination = destination;
    run.fps = station.fps;
    // Without a volume for the target the capture keeps its default value.
    if (const std::shared_ptr<Volume> volume = frozen->volume(target))
        run.capture = derivedCapture(*volume);
    run.pending = BatchFrames::pendingRenderer(*frozen, target, engine);
    if (overlays)
        run.compose = BatchFrames::composer(*frozen, target);
    run.images = &BatchFrames::encodeImage;
    // Declared ahead of the job, and so still open while the job can call the composer that writes
    // to it.
    std::unique_ptr<QFile> rawFile;
    if (!raw.isEmpty()) {
        rawFile = std::make_unique<QFile>(raw);
        if (!rawFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(raw));
            return 1;
        }
        // The frames as they reach the writer, in order (the composer runs on
        // the main thread, one frame at a time).
        const BatchWriter::Composer compose = run.compose;
        QFile *file = rawFile.get();
        // Wraps the composer copied above; calling run.compose in here instead would recurse
        // without end. When overlays are off the copy is empty and the rendered image passes
        // through as it is. The frame returned is the one just written, so the export gets the
        // same pixels as the raw file. The write happens inside the compose call, so the total
        // time of a --raw run includes it.
        run.compose = [compose, file](std::int64_t index, const Camera &camera, const RenderedImage &image) {
            RenderedImage frame = compose ? compose(index, camera, image) : image;
            file->write(reinterpret_cast<const char *>(frame.bytes.data()), qint64(frame.bytes.size()));
            return frame;
        };
    }

    // Read from the frozen plan, which stays valid after `run` is moved into the job. The size of
    // the first frame is the one printed for the whole export.
    const std::int64_t frames = frozenPlan->frameCount();
    const Camera first = frozenPlan->frameCamera(0);
    BatchExportJob job(std::move(run), nullptr);
    QString written;
    QString failure;
    bool over = false;
    QEventLoop loop;
    // The loop is the connection's context object. It is declared after the variables captured by
    // reference, so it is destroyed first and takes the connection with it before they go.
    QObject::connect(&job, &BatchExportJob::ended, &loop, [&](const QString &path, const QString &message) {
        written = path;
        failure = message;
        over = true;
        loop.quit();
    });
    // The main thread's heartbeat: the largest gap between its ticks.
    MainThreadHeartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    heartbeat.start();
    job.start();
    // The job may already have ended inside start(). quit() does nothing to a loop that is not
    // running yet, so entering exec() then would wait for a signal that has already been sent.
    if (!over)
        loop.exec();
    // Taken before the pool is drained, so that leftover tasks do not count in the export time.
    const double seconds = elapsedSeconds(clock);
    heartbeat.stop();
    // Lets tasks still in the global pool finish before the job, the frozen plan and the raw file
    // go out of scope.
    QThreadPool::globalInstance()->waitForDone();
    // An empty path is what tells failure from success; an end with neither path nor message is
    // reported as "stopped".
    if (written.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure.isEmpty() ? QStringLiteral("stopped") : failure));
        return 1;
    }
    const BatchExportJob::Timing timing = job.timing();
    const QString formatText = *format == BatchFormat::mp4 ? QStringLiteral("mp4") : rawValue(*format).toLower();
    const QString targetText = target == Pane::mip ? QStringLiteral("mip") : rawValue(target).toLower();
    // The rate covers the whole job, not just rendering: 180 frames in 4.5 s print as 40.0
    // frames/s. A time of zero prints 0 instead of dividing by it.
    printLine(QStringList{QStringLiteral("batch-export"), formatText, targetText,
                          QStringLiteral("%1 frames").arg(frames),
                          QStringLiteral("%1x%2").arg(qint64(first.size.width())).arg(qint64(first.size.height())),
                          formatFixed(seconds, 3) + QStringLiteral(" s"),
                          formatFixed(seconds > 0 ? double(frames) / seconds : 0, 1) + QStringLiteral(" frames/s")}
                  .join(u'\t'));
    printLine(QStringList{QStringLiteral("timing"), QStringLiteral("render"), formatFixed(timing.render, 3),
                          QStringLiteral("compose"), formatFixed(timing.compose, 3), QStringLiteral("encode"),
                          formatFixed(timing.encode, 3), QStringLiteral("write"), formatFixed(timing.write, 3)}
                  .join(u'\t'));
    printLine(QStringLiteral("memory\tpeak\t%1 MB").arg(formatFixed(peakMegabytes(), 1)));
    printLine(QStringLiteral("responsiveness\t%1").arg(heartbeat.largestGap()));
    return 0;
}

} // namespace

// The macro pastes the function's name into a static variable, so it needs a plain identifier.
// Registration happens while that variable is initialised.
TARNWELL_BENCH_COMMAND("batch-export",
                       "FOLDER dicom|png|jpeg|mp4 DESTINATION [--target axial|sagittal|coronal|mip] [--thickness MM] "
                       "[--step DEG] [--overlays] [--engine gpu|cpu] [--raw FILE]",
                       runBatchExport);
