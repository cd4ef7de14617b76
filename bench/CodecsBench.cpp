/*
 * Measures how fast compressed frames decode, on one thread and on the whole pool. For each entry
 * of the table a synthetic frame is written as a native file, compressed by an external program
 * and parsed back into a dataset. One trial decode must succeed before the two rates are taken,
 * and the single-thread rate then sets the amount of work for the parallel one. A syntax that
 * fails is reported and skipped, and the remaining ones still run.
 */
#include "BenchCommand.h"

#include "dicom/DICOMReader.h"
#include "dicom/FileBytes.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "support/DicomBuilder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>
#include <vector>

// tarnwell-bench codecs
// Encodes one synthetic 512 x 512 frame (16-bit; 8-bit for baseline) once per
// compressed transfer syntax with Debian's dcmtk and GDCM tools, then decodes
// it repeatedly through Dataset::decodeFrame. One line per syntax:
// UID, frames/s on one thread, frames/s on all cores.

namespace {

constexpr int frameSize = 512;

// The bit depths serve twice: they shape the native file given to the program and are passed again
// to decodeFrame, so they must suit the syntax.
struct Encoding {
    TransferSyntax syntax;
    const char *program;
    QStringList arguments;
    int bitsAllocated;
    int bitsStored;
};

const std::vector<Encoding> encodings{
    {TransferSyntax::baseline, "dcmcjpeg", {"+eb"}, 8, 8},
    {TransferSyntax::extended, "dcmcjpeg", {"+ee"}, 16, 12},
    {TransferSyntax::lossless, "dcmcjpeg", {"+el"}, 16, 16},
    {TransferSyntax::losslessSV1, "dcmcjpeg", {"+e1"}, 16, 16},
    {TransferSyntax::jpegLS, "dcmcjpls", {"+el"}, 16, 16},
    {TransferSyntax::jpegLSNear, "dcmcjpls", {"+en"}, 16, 16},
    {TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, 16, 16},
    {TransferSyntax::j2k, "gdcmconv", {"--j2k", "--lossy", "-r", "10"}, 16, 16},
    {TransferSyntax::rle, "dcmcrle", {}, 16, 16},
};

// A smooth body-like disc with noise, so that the codecs see neither a flat
// image nor pure noise.
dicomtest::Bytes syntheticPixels(int bitsAllocated, int bitsStored)
{
    std::vector<std::uint32_t> samples(std::size_t(frameSize) * frameSize);
    const double top = double((std::uint64_t(1) << bitsStored) - 1);
    // The seed is fixed, so each call yields the same noise. It must not be zero, because the xor
    // and shift steps below would then give zero for ever.
    std::uint32_t noise = 88172645u;
    for (int y = 0; y < frameSize; ++y) {
        for (int x = 0; x < frameSize; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double dx = (x - frameSize / 2) / double(frameSize / 2);
            const double dy = (y - frameSize / 2) / double(frameSize / 2);
            const double inside = std::max(0.0, 1.0 - (dx * dx + dy * dy));
            // Noise adds -32 to 31. At the centre of a 16-bit frame inside is 1, so the value is
            // about 0.9 * 65535 = 58981; outside the disc it is a tenth of the top. For 8 bits
            // that tenth is 25.5, which noise can push below zero, so the clamp is needed before
            // the conversion to unsigned.
            const double value = top * (0.1 + 0.8 * inside) + double(noise % 64) - 32.0;
            samples[std::size_t(y) * frameSize + std::size_t(x)] =
                std::uint32_t(std::clamp(value, 0.0, top));
        }
    }
    return dicomtest::packSamples(samples, bitsAllocated / 8);
}

bool writeNative(const QString &path, int bitsAllocated, int bitsStored)
{
    dicomtest::DatasetBuilder dataset;
    dataset.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7").text(0x00080018, "UI", "1.2.3.4.5.6.7.8.9");
    // The identifiers and the image header are encoded separately and joined, then placed before
    // the pixels. They use the same syntax as buildFile below, since the bytes are taken over as
    // they are.
    dicomtest::Bytes body = dataset.encode(TransferSyntax::explicitLE);
    const dicomtest::Bytes header =
        dicomtest::imageHeader(frameSize, frameSize, bitsAllocated, bitsStored).encode(TransferSyntax::explicitLE);
    body.insert(body.end(), header.begin(), header.end());
    dicomtest::DatasetBuilder whole;
    whole.trailing(body).nativePixels(syntheticPixels(bitsAllocated, bitsStored), bitsAllocated > 8 ? "OW" : "OB");
    const dicomtest::Bytes file = dicomtest::buildFile(whole, TransferSyntax::explicitLE);
    QFile out(path);
    return out.open(QIODevice::WriteOnly)
        && out.write(reinterpret_cast<const char *>(file.data()), qint64(file.size())) == qint64(file.size());
}

std::optional<Dataset> encode(const QTemporaryDir &folder, const Encoding &encoding)
{
    // Both names are reused for each encoding, so a dataset has to be read before the next call.
    const QString native = folder.filePath(QStringLiteral("native.dcm"));
    const QString encoded = folder.filePath(QStringLiteral("encoded.dcm"));
    if (!writeNative(native, encoding.bitsAllocated, encoding.bitsStored))
        return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromLatin1(encoding.program), encoding.arguments + QStringList{native, encoded});
    // Also false when the program could not be started or took over two minutes. The exit code
    // matters because an encoded file from the previous syntax may still be there and would
    // otherwise be read as this one's result.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    try {
        return DICOMReader(readFileBytes(encoded)).parse();
    } catch (const ImportError &) {
        return std::nullopt;
    }
}

// An empty frame and an ImportError both count as failure, so the timing loops need only a bool.
bool decodeOnce(const Dataset &dataset, const Encoding &encoding)
{
    try {
        return !dataset.decodeFrame(0, frameSize, frameSize, encoding.bitsAllocated, encoding.bitsStored).empty();
    } catch (const ImportError &) {
        return false;
    }
}

// Frames per second over at least half a second of decoding on one thread.
double singleThreadRate(const Dataset &dataset, const Encoding &encoding)
{
    QElapsedTimer timer;
    timer.start();
    int frames = 0;
    // Slow codecs still get three frames: at 200 ms each the loop stops after 600 ms and gives 5
    // frames/s.
    while (frames < 3 || timer.nsecsElapsed() < 500'000'000) {
        if (!decodeOnce(dataset, encoding))
            return 0;
        ++frames;
    }
    return frames / (double(timer.nsecsElapsed()) / 1e9);
}

// Frames per second with every pool thread decoding its own copies of the
// frame; the frames are independent, so this should scale with the cores.
double allCoresRate(const Dataset &dataset, const Encoding &encoding, double singleRate)
{
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    // Aims at half a second if decoding scales fully: 8 threads at 100 frames/s get 400 frames.
    // Slow codecs get at least four frames per thread.
    const int frames = std::max(threads * 4, int(singleRate * threads * 0.5));
    std::vector<int> work(std::size_t(frames), 0);
    // Atomic because several pool threads may set it; one failed decode turns the whole rate into
    // 0.
    std::atomic<bool> failed{false};
    QElapsedTimer timer;
    timer.start();
    QtConcurrent::blockingMap(work, [&](int &) {
        if (!decodeOnce(dataset, encoding))
            failed = true;
    });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return failed ? 0 : frames / seconds;
}

int runCodecs(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        std::fprintf(stderr, "usage: tarnwell-bench codecs\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    int status = 0;
    for (const auto &encoding : encodings) {
        const QString uid = rawValue(encoding.syntax);
        const std::optional<Dataset> dataset = encode(folder, encoding);
        if (!dataset || !decodeOnce(*dataset, encoding)) {
            std::fprintf(stderr, "%s: cannot encode or decode with %s\n", qPrintable(uid), encoding.program);
            // Remembered for the exit status, so one failing syntax shows even if later ones
            // succeed.
            status = 1;
            continue;
        }
        const double single = singleThreadRate(*dataset, encoding);
        const double all = allCoresRate(*dataset, encoding, single);
        printLine(QStringList{uid, formatFixed(single, 1), formatFixed(all, 1)}.join(u'\t'));
    }
    return status;
}

} // namespace

TARNWELL_BENCH_COMMAND("codecs", "", runCodecs);
