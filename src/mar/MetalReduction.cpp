/*
 * Turns metal-artifact reduction on and off for a volume and brings each result back to the main
 * thread. A change goes through select to start, which takes the first step that applies: show a
 * cached display, report that there is no metal, blend with the kept slice correction, or run that
 * correction and come back to start. generation_ ties background results and progress reports to
 * the selection that asked for them, so late ones are dropped. The registry from volume address to
 * controller is guarded by a mutex, because a volume may be released on another thread.
 */
#include "mar/MetalReduction.h"

#include "base/Cancelled.h"
#include "platform/BackgroundTask.h"
#include "mar/MARWorker.h"
#include "volume/Volume.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include <unistd.h>

namespace {

// The controller is a QObject of the main thread, while the last holder of a
// volume may be a background task: delete it where it lives.
void releaseController(MetalReduction *controller)
{
    if (!controller)
        return;
    // deleteLater needs an event loop to act on it, so without an application the controller is
    // deleted directly.
    if (controller->thread() == QThread::currentThread() || !QCoreApplication::instance())
        delete controller;
    else
        controller->deleteLater();
}

qsizetype physicalMemoryEighth()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell; the budget is then 1 GiB. Otherwise 4,194,304 pages
    // of 4,096 bytes (16 GiB) give 2 GiB, room for two displays of 512 × 512 × 400 voxels at 800
    // MiB each.
    if (pages <= 0 || pageSize <= 0)
        return qsizetype(1) << 30;
    return qsizetype(pages) * qsizetype(pageSize) / 8;
}

bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

// The controllers of the volumes that have one. The volume removes its entry
// when it is destroyed, on whatever thread drops the last reference, and
// before its address can be reused. Never destroyed, so that a volume released
// while the process exits still finds it.
struct ControllerRegistry {
    std::mutex lock;
    std::unordered_map<const Volume *, MetalReduction *> controllers;
};

ControllerRegistry &controllerRegistry()
{
    static auto *registry = new ControllerRegistry;
    return *registry;
}

} // namespace

MetalReduction &metalReductionOf(const Volume &volume)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    ControllerRegistry &registry = controllerRegistry();
    {
        // The lock is released between this lookup and the insertion below. No second controller
        // can slip in, because only the main thread inserts.
        const std::lock_guard guard(registry.lock);
        const auto found = registry.controllers.find(&volume);
        if (found != registry.controllers.end())
            return *found->second;
    }
    auto *controller = new MetalReduction;
    {
        const std::lock_guard guard(registry.lock);
        registry.controllers.emplace(&volume, controller);
    }
    const Volume *address = &volume;
    // The address serves only as a key here and is not dereferenced. The entry goes before the
    // controller, so no lookup can return one that is being deleted.
    volume.whenReleased([address, controller] {
        ControllerRegistry &owner = controllerRegistry();
        {
            const std::lock_guard guard(owner.lock);
            owner.controllers.erase(address);
        }
        releaseController(controller);
    });
    return *controller;
}

bool hasMetalReduction(const Volume &volume)
{
    ControllerRegistry &registry = controllerRegistry();
    const std::lock_guard guard(registry.lock);
    return registry.controllers.contains(&volume);
}

MetalReduction::MetalReduction(MARWorkerInterface *worker, QObject *parent)
    : QObject(parent), worker_(worker ? worker : &MARWorker::shared())
{
}

MetalReduction::~MetalReduction()
{
    cancelWork();
    // The work's watchers are children of this object and go with it, so no
    // result reaches the cache after this.
    const QSet<QString> keys = cacheKeys_;
    const auto removeKeys = [keys] {
        for (const QString &key : keys)
            displayCache().remove(key);
    };
    // The cache belongs to the main thread, so elsewhere the removal is queued. It works on its
    // own copy of the keys, as the controller may be gone by the time it runs.
    if (onMainThread())
        removeKeys();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), removeKeys, Qt::QueuedConnection);
}

MetalReduction::DisplayCache &MetalReduction::displayCache()
{
    static DisplayCache cache(physicalMemoryEighth());
    return cache;
}

QString MetalReduction::cacheKey(const Volume &volume, MARStrength strength)
{
    return volume.id.toString(QUuid::WithoutBraces).toUpper() + rawValue(strength);
}

void MetalReduction::select(bool enabled, MARStrength strength, const std::shared_ptr<Volume> &volume)
{
    if (!volume || volume->modality != u"CT" || volume->unit != u"HU")
        return;
    if (enabled == enabled_ && strength == strength_)
        return;
    setStrength(strength);
    setEnabled(enabled);
    setMessage(QString());
    // A strength change while the slices are being corrected keeps that work:
    // it blends with the strength current when it finishes.
    if (!(enabled && work_ && !blending_)) {
        // Raising the generation makes results already on their way stale; the stop request alone
        // cannot, since the task may have finished. With medium being blended, choosing low comes
        // through here and blends anew from the kept slices unless low is cached; with medium
        // still in correction, it does not.
        ++generation_;
        cancelWork();
        blending_ = false;
        if (enabled) {
            start(volume);
        } else {
            setDisplay(nullptr);
            setProgress(std::nullopt);
        }
    }
    Q_EMIT selectionChanged(enabled, strength);
}

void MetalReduction::start(const std::shared_ptr<Volume> &volume)
{
    const QString key = cacheKey(*volume, strength_);
    if (const auto *cached = displayCache().object(key)) {
        setDisplay(*cached);
        setProgress(std::nullopt);
        return;
    }
    // A list that is present but empty means no metal, so an empty correction stands in and no
    // task runs. An absent list leaves the question to the correction, whose empty result leads to
    // the same message.
    if (volume->metalSliceIndices && volume->metalSliceIndices->empty())
        reconstruction_ = std::make_shared<const MARSlices>();
    if (reconstruction_ && reconstruction_->corrected.empty()) {
        setProgress(std::nullopt);
        setMessage(QString::fromUtf8(noMetalMessage));
        return;
    }
    if (reconstruction_)
        startBlending(volume, key);
    else
        startCorrection(volume);
}

void MetalReduction::startBlending(const std::shared_ptr<Volume> &volume, const QString &key)
{
    blending_ = true;
    setProgress(0.95);
    std::stop_source source;
    work_ = source;
    const std::int64_t generation = generation_;
    using Outcome = MAROutcome<std::shared_ptr<const MARDisplay>>;
    // This task holds the volume itself, not a weak reference, so a volume closed meanwhile lives
    // until the blend ends.
    runInBackground(
        worker_->executor(), this,
        [worker = worker_, volume, slices = reconstruction_, strength = strength_, stop = source.get_token()] {
            return MARWorker::outcomeOf<std::shared_ptr<const MARDisplay>>(
                [&] { return worker->assembleVolume(*volume, *slices, strength, stop); }, MARWorker::volumeMemoryMessage);
        },
        [this, generation, key, cost = qsizetype(volume->voxelCount()) * 8](const Outcome &outcome) {
            if (generation != generation_)
                return;
            if (!outcome.value || !*outcome.value) {
                outcome.cancelled ? abandon() : fail(generation, outcome.error);
                return;
            }
            // QCache owns the new pointer and deletes it at once when its cost exceeds the whole
            // budget, so the display shown below comes from the outcome and not from the cache.
            displayCache().insert(key, new std::shared_ptr<const MARDisplay>(*outcome.value), cost);
            cacheKeys_.insert(key);
            work_.reset();
            blending_ = false;
            setDisplay(*outcome.value);
            setProgress(std::nullopt);
        });
}

void MetalReduction::startCorrection(const std::shared_ptr<Volume> &volume)
{
    setProgress(0.0);
    std::stop_source source;
    work_ = source;
    const std::int64_t generation = generation_;
    // The run reads one slice at a time through a weak reference: a volume
    // released meanwhile ends the run (as cancelled) instead of being kept
    // alive by it.
    const std::int64_t pixels = volume->size[0] * volume->size[1];
    MARSlicePipeline::Input input{volume->size[0],
                                  volume->size[1],
                                  volume->size[2],
                                  {volume->spacing.x, volume->spacing.y},
                                  volume->metalSliceIndices,
                                  std::int64_t(volume->voxels.size()),
                                  [weak = std::weak_ptr<const Volume>(volume), pixels](std::int64_t z, float *out) {
                                      const std::shared_ptr<const Volume> held = weak.lock();
                                      if (!held)
                                          throw Cancelled{};
                                      // Slices lie one after another: at 512 × 512 pixels, slice 3
                                      // starts at value 786,432. The buffer must have room for a
                                      // whole slice.
                                      std::copy_n(held->voxels.data() + z * pixels, pixels, out);
                                  }};
    const QPointer<MetalReduction> self(this);
    MARSlicePipeline::Progress progress = [self, generation](double fraction) {
        reportProgress(self, generation, fraction);
    };
    using Outcome = MAROutcome<std::shared_ptr<const MARSlices>>;
    runInBackground(
        worker_->executor(), this,
        [worker = worker_, input, progress, stop = source.get_token()] {
            return MARWorker::outcomeOf<std::shared_ptr<const MARSlices>>(
                [&] { return std::make_shared<const MARSlices>(worker->correctSlice(input, progress, stop)); },
                MARSlicePipeline::memoryMessage);
        },
        [this, generation, weak = std::weak_ptr<Volume>(volume)](const Outcome &outcome) {
            const std::shared_ptr<Volume> volume = weak.lock();
            if (!volume || generation != generation_)
                return;
            if (!outcome.value || !*outcome.value) {
                outcome.cancelled ? abandon() : fail(generation, outcome.error);
                return;
            }
            // Cleared before start, which may put the blend's own stop source into work_; clearing
            // afterwards would lose it. start reads strength_ afresh, so a strength picked during
            // the correction is the one blended.
            work_.reset();
            reconstruction_ = *outcome.value;
            start(volume);
        });
}

void MetalReduction::fail(std::int64_t generation, const QString &message)
{
    if (generation != generation_)
        return;
    work_.reset();
    blending_ = false;
    setProgress(std::nullopt);
    // Switching off lets the user try again: select ignores a repeated selection, so with enabled_
    // still true the same choice would do nothing.
    setEnabled(false);
    setDisplay(nullptr);
    setMessage(message);
}

void MetalReduction::abandon()
{
    // Work of the current generation is cancelled only by the worker itself
    // (the process ending): nothing to show, nothing running.
    work_.reset();
    blending_ = false;
    setProgress(std::nullopt);
}

void MetalReduction::cancelWork()
{
    if (work_)
        work_->request_stop();
    work_.reset();
}

void MetalReduction::reportProgress(const QPointer<MetalReduction> &controller, std::int64_t generation,
                                    double fraction)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // The controller may be destroyed on the main thread while the worker reports, so the worker's
    // thread does not look into it: the call is posted to the application, and the pointer is
    // tested there.
    QMetaObject::invokeMethod(
        application,
        [controller, generation, fraction] {
            if (!controller || controller->generation_ != generation || !controller->progress_)
                return;
            // With 0.40 shown, 0.405 is dropped and 0.42 is applied, which limits a run to about a
            // hundred signals however many slices it has.
            if (fraction >= *controller->progress_ + 0.01)
                controller->setProgress(fraction);
        },
        Qt::QueuedConnection);
}

void MetalReduction::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    Q_EMIT enabledChanged(enabled);
}

void MetalReduction::setStrength(MARStrength strength)
{
    if (strength_ == strength)
        return;
    strength_ = strength;
    Q_EMIT strengthChanged(strength);
}

void MetalReduction::setProgress(std::optional<double> progress)
{
    if (progress_ == progress)
        return;
    progress_ = progress;
    Q_EMIT progressChanged();
}

void MetalReduction::setMessage(const QString &message)
{
    if (message_ == message)
        return;
    message_ = message;
    Q_EMIT messageChanged(message);
}

void MetalReduction::setDisplay(std::shared_ptr<const MARDisplay> display)
{
    // Compares pointers, not voxels: a newly blended display is signalled even if its content is
    // equal.
    if (display_ == display)
        return;
    display_ = std::move(display);
    Q_EMIT displayChanged();
}
