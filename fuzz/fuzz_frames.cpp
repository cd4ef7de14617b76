// Parse, list the frames, and build the volume of the one file: the geometry
// checks, sorting, sample conversion and memory limits all see forged headers.

#include "dicom/DICOMReader.h"
#include "base/ImportError.h"
#include "dicom/ImageFrame.h"
#include "volume/Volume.h"
#include "volume/VolumeBuilder.h"

#include <QString>

namespace {

// A fixed memory size keeps the limits the same on every machine, and the
// largest volume it admits (1 GiB of floats) below the fuzzer's RSS limit.
constexpr std::uint64_t physicalMemory = std::uint64_t(4) << 30;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        auto dataset = std::make_shared<const Dataset>(DICOMReader(SharedBytes::copyOf(data, size)).parse());
        std::vector<ImageFrame> frames = ImageFrame::frames(dataset);
        if (frames.empty())
            return 0;
        const std::shared_ptr<Volume> volume =
            VolumeBuilder::build(std::move(frames), QStringLiteral("2024-01-01"), physicalMemory);
        if (!volume)
            __builtin_trap();
    } catch (const ImportError &) {
    }
    return 0;
}
