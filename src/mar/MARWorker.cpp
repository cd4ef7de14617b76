#include "mar/MARWorker.h"

#include "volume/Volume.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <sys/mman.h>

namespace {

double blendWeight(MARStrength strength)
{
    switch (strength) {
    case MARStrength::low:
        return 0.45;
    case MARStrength::medium:
        return 0.75;
    case MARStrength::high:
        return 1.0;
    }
    return 1.0;
}

// Every corrected slice must name a slice of the volume and fill it exactly:
// the copy is written at index × width × height.
void checkSlices(const Volume &volume, const MARSlices &slices)
{
    const std::int64_t width = volume.size[0];
    const std::int64_t height = volume.size[1];
    const std::int64_t depth = volume.size[2];
    if (width <= 0 || height <= 0 || depth <= 0 || width * height * depth != std::int64_t(volume.voxels.size()))
        throw ImportError(QString::fromUtf8(MARSlicePipeline::dimensionsMessage));
    for (const auto &[index, values] : slices.corrected) {
        if (index < 0 || index >= depth || std::int64_t(values.size()) != width * height)
            throw ImportError(QString::fromUtf8(MARSlicePipeline::dimensionsMessage));
        // A volume holds finite values only.
        if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }))
            throw ImportError(QString::fromUtf8(MARSlicePipeline::invalidValueMessage));
    }
}

// Stops `target` when the token it watches is stopped.
struct Relay {
    std::stop_source *target;
    void operator()() const { target->request_stop(); }
};

// A token stopped by the caller's stop or by the worker shutting down.
class EitherStop
{
public:
    EitherStop(const std::stop_token &caller, const std::stop_token &shutdown)
        : fromCaller_(caller, Relay{&source_}), fromShutdown_(shutdown, Relay{&source_})
    {
    }
    std::stop_token token() const { return source_.get_token(); }

private:
    std::stop_source source_;
    std::stop_callback<Relay> fromCaller_;
    std::stop_callback<Relay> fromShutdown_;
};

// A copy of the voxels for blending. Writing a fresh array of hundreds of
// megabytes costs more in first-touch page faults than in copying, so the
// buffer asks for huge pages before anything touches it.
std::vector<float> writableCopy(const VoxelArray &voxels)
{
    std::vector<float> copy;
    copy.reserve(voxels.size());
#ifdef MADV_HUGEPAGE
    const std::uintptr_t pageSize = 4096;
    const auto first = (reinterpret_cast<std::uintptr_t>(copy.data()) + pageSize - 1) & ~(pageSize - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(copy.data() + voxels.size()) & ~(pageSize - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE); // only a hint
#endif
    copy.assign(voxels.begin(), voxels.end());
    return copy;
}

} // namespace

bool MARWorker::hasMetal(const float *values, std::ptrdiff_t count)
{
    return MetalDetection::hasMetal(values, count);
}

MARWorker &MARWorker::shared()
{
    static MARWorker worker;
    return worker;
}

MARWorker::MARWorker(int sliceThreads) : sliceThreads_(sliceThreads), executor_(std::make_unique<QThreadPool>())
{
    executor_->setMaxThreadCount(1);
}

MARWorker::~MARWorker()
{
    // A run still going when the process ends stops at its next check.
    shutdown_.request_stop();
    executor_->waitForDone();
}

QThreadPool *MARWorker::executor()
{
    return executor_.get();
}

MARSlices MARWorker::correctSlice(const MARSlicePipeline::Input &input, const MARSlicePipeline::Progress &progress,
                                  std::stop_token stop)
{
    MARSlicePipeline::checkDimensions(input);
    const EitherStop either(stop, shutdown_.get_token());
    return MARSlicePipeline::correct(input, pipeline, sliceThreads_, progress, either.token());
}

std::shared_ptr<const MARDisplay> MARWorker::assembleVolume(const Volume &volume, const MARSlices &slices,
                                                            MARStrength strength, std::stop_token stop)
{
    checkSlices(volume, slices);
    const EitherStop either(stop, shutdown_.get_token());
    stop = either.token();
    const std::size_t pixels = std::size_t(volume.size[0] * volume.size[1]);
    const double weight = blendWeight(strength);
    try {
        std::vector<float> values = writableCopy(volume.voxels);
        for (const auto &[index, corrected] : slices.corrected) {
            throwIfStopped(stop);
            float *out = values.data() + std::size_t(index) * pixels;
            if (strength == MARStrength::high) {
                std::copy(corrected.begin(), corrected.end(), out);
                continue;
            }
            for (std::size_t j = 0; j < pixels; ++j) {
                const float v = out[j];
                const float c = corrected[j];
                // Equal values stay as they are, bit for bit. In double the
                // difference of two finite floats cannot overflow, so the
                // blend stays finite and between them.
                if (!(c == v))
                    out[j] = float(double(v) + (double(c) - double(v)) * weight);
            }
        }
        throwIfStopped(stop);
        return std::make_shared<const MARDisplay>(MARDisplay{volume.withVoxels(std::move(values)), strength});
    } catch (const std::bad_alloc &) {
        throw ImportError(QString::fromUtf8(volumeMemoryMessage));
    }
}
