#pragma once

// The background side of metal-artifact reduction: one serial worker for the
// whole process that corrects the metal slices of a CT volume and blends them
// into a corrected copy by strength, and the quick metal test the volume
// builder runs on every CT slice.

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "mar/MARBodyMask.h"
#include "mar/MARDisplay.h"
#include "mar/MARSlicePipeline.h"
#include "volume/MetalDetection.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>

class QThreadPool;
struct Volume;

// The result of one worker operation as its task reports it: a value, an
// error text for the user, or cancelled (nothing to show).
template <typename T>
struct MAROutcome {
    std::optional<T> value;
    QString error;
    bool cancelled = false;
};

// The worker's two operations, behind an interface so that the controller can
// be driven by a fake.
class MARWorkerInterface
{
public:
    virtual ~MARWorkerInterface() = default;

    // One thread: operations queued here run one at a time, in call order.
    virtual QThreadPool *executor() = 0;

    // Corrects the metal slices of a volume (see MARSlicePipeline::correct).
    // Throws ImportError or Cancelled.
    virtual MARSlices correctSlice(const MARSlicePipeline::Input &input, const MARSlicePipeline::Progress &progress,
                                   std::stop_token stop) = 0;

    // The corrected copy of `volume`: slices of `slices` blended in by
    // strength, all other slices unchanged. Throws ImportError or Cancelled.
    virtual std::shared_ptr<const MARDisplay> assembleVolume(const Volume &volume, const MARSlices &slices,
                                                             MARStrength strength, std::stop_token stop) = 0;
};

class MARWorker final : public MARWorkerInterface
{
public:
    // Values above this many HU are taken for metal.
    static constexpr float minimumMetalValue = MetalDetection::minimumMetalHU;

    // When the corrected copy of a volume cannot be made.
    static constexpr const char *volumeMemoryMessage = "Insufficient memory for the corrected CT volume.";

    // True when the largest of count values is above the minimum metal value.
    // Pure; callable from any thread. NaN values count as no metal.
    static bool hasMetal(const float *values, std::ptrdiff_t count);

    // The process-wide worker, made on first use; its slice pipeline uses one
    // thread per processor.
    static MARWorker &shared();

    // sliceThreads ≤ 0: one per processor.
    explicit MARWorker(int sliceThreads = 0);
    ~MARWorker() override;

    QThreadPool *executor() override;
    // Throws "Invalid CT dimensions." unless the input holds width × height ×
    // depth values, then the pipeline's failures.
    MARSlices correctSlice(const MARSlicePipeline::Input &input, const MARSlicePipeline::Progress &progress,
                           std::stop_token stop) override;
    // Throws "Invalid CT dimensions." for a volume or slice list that does not
    // fit together, "The corrected slice contains an invalid HU value." for a
    // value that is not finite, "Insufficient memory for the corrected CT
    // volume." when the copy cannot be made; checks `stop` before each slice
    // and before the volume is made.
    std::shared_ptr<const MARDisplay> assembleVolume(const Volume &volume, const MARSlices &slices,
                                                     MARStrength strength, std::stop_token stop) override;

    // Runs an operation and reports how it ended. `memoryMessage` is the text
    // for an allocation that failed outside the operation's own checks.
    template <typename T, typename Operation>
    static MAROutcome<T> outcomeOf(Operation &&operation, const char *memoryMessage);

    // Made by the first slice correction that reaches it, then kept for every
    // later run. Used only on the executor's thread.
    MARSlicePipeline::PipelineSlot pipeline;

private:
    int sliceThreads_;
    std::stop_source shutdown_;
    std::unique_ptr<QThreadPool> executor_;
};

template <typename T, typename Operation>
MAROutcome<T> MARWorker::outcomeOf(Operation &&operation, const char *memoryMessage)
{
    MAROutcome<T> outcome;
    try {
        outcome.value = operation();
    } catch (const Cancelled &) {
        outcome.cancelled = true;
    } catch (const ImportError &error) {
        outcome.error = error.message;
    } catch (const std::bad_alloc &) {
        outcome.error = QString::fromUtf8(memoryMessage);
    } catch (const std::exception &error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    return outcome;
}
