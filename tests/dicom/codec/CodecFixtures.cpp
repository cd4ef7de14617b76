/*
 * Makes test images and reads pixel data back out of files, so that a codec can be compared with
 * known samples. testSamples computes a frame, writeNative stores all frames in a DICOM file, run
 * starts an outside tool, and readFile with encapsulatedFrames or nativeSamples takes a result
 * apart. The two readers look for the Pixel Data header as a byte pattern instead of parsing the
 * dataset. Failures come back as an empty path, false, empty bytes or nullopt.
 */
#include "CodecFixtures.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstring>

namespace codectest {
namespace {

// Reads little-endian without a bounds check, so callers first make sure that four bytes are
// there.
std::uint32_t read32(const Bytes &bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8
        | std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

// The last Pixel Data header with the given VR, searched from the end so that
// nothing in the meta group or an icon sequence is taken for it.
std::optional<std::size_t> findPixelData(const Bytes &file, const char *vr)
{
    // Tag (7FE0,0010) in little-endian order, the two VR letters and two reserved zero bytes; the
    // offset returned is that of the 4-byte length behind them.
    const std::uint8_t header[] = {0xE0, 0x7F, 0x10, 0x00, std::uint8_t(vr[0]), std::uint8_t(vr[1]), 0, 0};
    const auto found = std::find_end(file.begin(), file.end(), std::begin(header), std::end(header));
    if (found == file.end())
        return std::nullopt;
    return std::size_t(found - file.begin()) + sizeof header;
}

} // namespace

std::vector<std::uint32_t> testSamples(const ImageSpec &spec, int frame)
{
    const std::uint64_t range = std::uint64_t(1) << spec.bitsStored;
    std::vector<std::uint32_t> samples(std::size_t(spec.columns) * std::size_t(spec.rows));
    // Each frame has its own seed, and the three shifts below step a xorshift generator.
    std::uint32_t noise = 2463534242u + std::uint32_t(frame) * 7919u;
    for (int y = 0; y < spec.rows; ++y) {
        for (int x = 0; x < spec.columns; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // A ramp over the full range with some noise, so the image is
            // neither trivially compressible nor pure noise for the lossy codecs.
            const std::uint64_t ramp = (std::uint64_t(x + y + frame * 3) * (range - 1))
                / std::uint64_t(spec.columns + spec.rows);
            // The sum wraps to stay in range: with 8 bits stored, 250 + 10 gives 4.
            const std::uint64_t value = (ramp + noise % 16) % range;
            samples[std::size_t(y) * std::size_t(spec.columns) + std::size_t(x)] = std::uint32_t(value);
        }
    }
    // Sets all stored bits in one sample, 4095 for 12 bits, which the ramp alone might not reach.
    samples[0] = std::uint32_t(range - 1);
    return samples;
}

QString ToolFixture::writeNative(const QString &name, const ImageSpec &spec) const
{
    const int bytesPerSample = spec.bitsAllocated / 8;
    Bytes pixels;
    for (int frame = 0; frame < spec.frames; ++frame) {
        const Bytes packed = dicomtest::packSamples(testSamples(spec, frame), bytesPerSample);
        pixels.insert(pixels.end(), packed.begin(), packed.end());
    }
    dicomtest::DatasetBuilder dataset;
    dataset.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .text(0x00080018, "UI", "1.2.3.4.5.6.7.8.9");
    const dicomtest::DatasetBuilder header = dicomtest::imageHeader(
        spec.columns, spec.rows, spec.bitsAllocated, spec.bitsStored, spec.isSigned, spec.frames);
    Bytes body = dataset.encode(TransferSyntax::explicitLE);
    const Bytes headerBody = header.encode(TransferSyntax::explicitLE);
    body.insert(body.end(), headerBody.begin(), headerBody.end());
    dicomtest::DatasetBuilder whole;
    whole.trailing(body).nativePixels(pixels, spec.bitsAllocated > 8 ? "OW" : "OB");
    const Bytes file = dicomtest::buildFile(whole, TransferSyntax::explicitLE);

    const QString filePath = path(name);
    QFile out(filePath);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(reinterpret_cast<const char *>(file.data()), qint64(file.size())) != qint64(file.size()))
        return {};
    return filePath;
}

bool ToolFixture::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False on a timeout after two minutes and also when the program could not start; lastOutput
    // is replaced either way.
    const bool finished = process.waitForFinished(120000);
    lastOutput = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

Bytes readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    return Bytes(all.begin(), all.end());
}

std::optional<std::vector<Bytes>> encapsulatedFrames(const Bytes &file, int frameCount)
{
    const auto start = findPixelData(file, "OB");
    // Encapsulated data has the undefined length 0xFFFFFFFF; a native element ends here.
    if (!start || *start + 4 > file.size() || read32(file, *start) != 0xFFFFFFFF)
        return std::nullopt;
    std::vector<Bytes> fragments;
    std::size_t at = *start + 4;
    bool first = true;
    while (at + 8 <= file.size()) {
        const std::uint32_t tag = read32(file, at);
        const std::uint32_t length = read32(file, at + 4);
        at += 8;
        // The tags read with the element above the group: (FFFE,E0DD), the sequence delimiter,
        // comes out as 0xE0DDFFFE.
        if (tag == 0xE0DDFFFE)
            break;
        // The loop condition keeps at within the file size, so the subtraction cannot go below
        // zero.
        if (tag != 0xE000FFFE || length > file.size() - at)
            return std::nullopt;
        if (!first)
            fragments.emplace_back(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + length));
        first = false; // the basic offset table
        at += length;
    }
    // Fragments can be joined only for a single frame; 3 frames in 4 fragments give nullopt below.
    if (frameCount == 1 && !fragments.empty()) {
        Bytes joined;
        for (const auto &fragment : fragments)
            joined.insert(joined.end(), fragment.begin(), fragment.end());
        return std::vector<Bytes>{joined};
    }
    if (int(fragments.size()) != frameCount)
        return std::nullopt;
    return fragments;
}

std::optional<std::vector<std::uint32_t>> nativeSamples(const Bytes &file, const ImageSpec &spec,
                                                        int frame)
{
    auto start = findPixelData(file, "OW");
    if (!start)
        start = findPixelData(file, "OB");
    if (!start || *start + 4 > file.size())
        return std::nullopt;
    const std::size_t length = read32(file, *start);
    const std::size_t bytesPerSample = std::size_t(spec.bitsAllocated / 8);
    const std::size_t pixels = std::size_t(spec.columns) * std::size_t(spec.rows);
    // Frames lie back to back: for 4 by 4 samples of 16 bits, frame 2 starts 2 * 16 * 2 = 64 bytes
    // into the value.
    const std::size_t base = *start + 4 + std::size_t(frame) * pixels * bytesPerSample;
    // The element must fit into the file and the frame into the element, so a frame index past the
    // last one gives nullopt.
    if (length > file.size() - *start - 4 || base + pixels * bytesPerSample > *start + 4 + length)
        return std::nullopt;
    std::vector<std::uint32_t> samples(pixels);
    // Bytes 34 12 give 0x1234; signed samples stay bit patterns, without sign extension.
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t k = 0; k < bytesPerSample; ++k)
            samples[i] |= std::uint32_t(file[base + i * bytesPerSample + k]) << (8 * k);
    return samples;
}

} // namespace codectest
