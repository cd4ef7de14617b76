// Parse, then decode every frame with the geometry the data set gives itself:
// native, RLE and the JPEG, JPEG 2000 and JPEG-LS codecs all see forged headers.

#include "dicom/DICOMReader.h"
#include "dicom/Tags.h"
#include "base/ImportError.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const Dataset dataset = DICOMReader(SharedBytes::copyOf(data, size)).parse();
        const int width = dataset.uint16(tags::columns).value_or(0);
        const int height = dataset.uint16(tags::rows).value_or(0);
        const int allocated = dataset.uint16(tags::bitsAllocated).value_or(0);
        const int stored = dataset.uint16(tags::bitsStored).value_or(allocated);
        int frames = 1;
        try {
            frames = dataset.frameCount();
        } catch (const ImportError &) {
        }
        // A compressed data set may hold more fragments than it declares frames.
        if (isEncapsulated(dataset.syntax))
            frames = std::max<int>(frames, int(std::min<std::size_t>(dataset.compressedFrames.size(), 2048)));
        for (int index = 0; index < frames; ++index) {
            try {
                const std::vector<std::uint32_t> samples =
                    dataset.decodeFrame(index, width, height, allocated, stored);
                if (samples.size() != std::size_t(width) * std::size_t(height))
                    __builtin_trap();
            } catch (const ImportError &) {
            }
        }
    } catch (const ImportError &) {
    }
    return 0;
}
