// DICOMReader::parse of arbitrary bytes, once plain and once with both
// byte-range callbacks, whose ranges must lie inside the bytes they describe.

#include "dicom/DICOMReader.h"
#include "base/ImportError.h"

#include <cstdlib>

namespace {

void parse(const std::uint8_t *data, std::size_t size, bool withCallbacks)
{
    DICOMReader reader(SharedBytes::copyOf(data, size));
    if (withCallbacks) {
        // Value ranges are offsets into the file itself.
        reader.onValue = [size](Tag, std::size_t begin, std::size_t end) {
            if (begin > end || end > size)
                std::abort();
        };
        // Element ranges may refer to an inflated body, whose size is bounded
        // by the reader's own limit.
        reader.onTopLevelElement = [](Tag, std::size_t begin, std::size_t end) {
            if (begin > end || end > DICOMReader::maxInflatedSize)
                std::abort();
        };
    }
    try {
        const Dataset dataset = reader.parse();
        (void)dataset.frameCount();
    } catch (const ImportError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    parse(data, size, false);
    parse(data, size, true);
    return 0;
}
