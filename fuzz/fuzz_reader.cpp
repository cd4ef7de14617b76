// DICOMReader::parse of arbitrary bytes, once plain and once with both
// byte-range callbacks, whose ranges must lie inside the bytes they describe.
// The same bytes are then read as a file, in pieces as the parse reaches
// them: that parse must agree with the one in memory, and one that stops at
// the pixel data must fail only where the whole parse fails before it.

#include "dicom/DICOMReader.h"
#include "dicom/Tags.h"
#include "base/ImportError.h"
#include "platform/RegularFile.h"

#include <QString>

#include <cstdlib>
#include <memory>
#include <optional>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The message of the parse's failure, or nothing; the data set when it
// parsed, and then whether its frame count could be read.
struct Outcome {
    std::optional<QString> failure;
    Dataset dataset;
    bool framesReadable = false;
};

Outcome parse(DICOMReader &reader)
{
    Outcome outcome;
    try {
        outcome.dataset = reader.parse();
    } catch (const ImportError &error) {
        outcome.failure = error.message;
        return outcome;
    }
    try {
        (void)outcome.dataset.frameCount();
        outcome.framesReadable = true;
    } catch (const ImportError &) {
    }
    return outcome;
}

Outcome parseBytes(const std::uint8_t *data, std::size_t size, bool withCallbacks)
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
    return parse(reader);
}

bool sameDataset(const Dataset &a, const Dataset &b)
{
    if (a.syntax != b.syntax || a.pixelVR != b.pixelVR || a.values != b.values
        || a.compressedFrames != b.compressedFrames || a.items.size() != b.items.size())
        return false;
    for (const auto &[tag, items] : a.items) {
        const auto other = b.items.find(tag);
        if (other == b.items.end() || other->second.size() != items.size())
            return false;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!sameDataset(items[i], other->second[i]))
                return false;
    }
    return true;
}

// The bytes as a file in memory, opened as the import opens files.
std::shared_ptr<const RegularFile> asFile(const std::uint8_t *data, std::size_t size)
{
    const int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
        std::abort();
    int error = 0;
    auto file = std::make_shared<RegularFile>(
        RegularFile::open(QStringLiteral("/proc/self/fd/") + QString::number(fd), RegularFile::Links::follow, error));
    ::close(fd);
    if (!file->isOpen())
        std::abort();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Outcome plain = parseBytes(data, size, false);
    parseBytes(data, size, true);

    DICOMReader fromFile(asFile(data, size));
    const Outcome read = parse(fromFile);
    if (read.failure != plain.failure || (!plain.failure && !sameDataset(read.dataset, plain.dataset)))
        std::abort();
    if (!plain.failure && read.framesReadable != plain.framesReadable)
        std::abort();

    // Stopping at the pixel data only ever reads less: it fails only when
    // the whole parse fails, and then with the same message.
    DICOMReader header(asFile(data, size));
    header.stopAtPixelData = true;
    const Outcome stopped = parse(header);
    if (stopped.failure && stopped.failure != plain.failure)
        std::abort();
    // Its frame count is the one the whole file declares, unless an element
    // after the pixel data (which the whole parse reads and the stopped one
    // never reaches) failed the whole parse or declared the count again.
    if (!stopped.failure && !plain.failure && stopped.framesReadable != plain.framesReadable
        && stopped.dataset.values.count(tags::numberOfFrames) == plain.dataset.values.count(tags::numberOfFrames)
        && stopped.dataset.string(tags::numberOfFrames) == plain.dataset.string(tags::numberOfFrames))
        std::abort();
    return 0;
}
