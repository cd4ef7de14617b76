/*
 * Decodes files in parallel and prints figures by which two decoders can be compared frame by
 * frame. Each task fills its own result slot and prints nothing; the main thread waits for the
 * pool, then prints the slots in order and adds up their counts. An import error becomes an output
 * line of its file, so the other files carry on.
 */
#include "BenchCommand.h"

#include "dicom/DICOMReader.h"
#include "dicom/FileBytes.h"
#include "dicom/Tags.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"

#include <QElapsedTimer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <vector>

// tarnwell-bench decode [--threads N] FILE...
// One line per frame: file, frame index, columns, rows, sum and largest of the
// raw samples; or file, "error", message. Files decode in parallel, one task
// per file; lines come out in the order of the arguments.

namespace {

// Written by one task and read only after the pool is done, so it needs no lock.
struct FileResult {
    std::vector<QString> lines;
    std::size_t frames = 0;
    std::size_t pixels = 0;
};

void decodeFile(const QString &path, FileResult &result)
{
    try {
        DICOMReader reader(readFileBytes(path));
        const Dataset dataset = reader.parse();
        const auto columns = dataset.uint16(tags::columns);
        const auto rows = dataset.uint16(tags::rows);
        const auto bitsAllocated = dataset.uint16(tags::bitsAllocated);
        if (!columns || !rows || !bitsAllocated)
            throw ImportError(QStringLiteral("Missing columns, rows or bits allocated"));
        // Without a bits-stored value, all allocated bits count as used.
        const int bitsStored = dataset.uint16(tags::bitsStored).value_or(*bitsAllocated);
        // Compressed data is counted by the frames actually found, native data by the dataset's
        // own frame count.
        const int frames = isEncapsulated(dataset.syntax) ? int(dataset.compressedFrames.size())
                                                          : dataset.frameCount();
        for (int k = 0; k < frames; ++k) {
            const std::vector<std::uint32_t> samples =
                dataset.decodeFrame(k, *columns, *rows, *bitsAllocated, bitsStored);
            // 64 bits are needed: a 512 x 512 frame of 65535s sums to 17179607040, beyond 32 bits.
            std::uint64_t sum = 0;
            std::uint32_t largest = 0;
            for (const std::uint32_t sample : samples) {
                sum += sample;
                largest = std::max(largest, sample);
            }
            result.lines.push_back(QStringList{path, QString::number(k), QString::number(*columns),
                                               QString::number(*rows), QString::number(sum),
                                               QString::number(largest)}
                                       .join(u'\t'));
            ++result.frames;
            result.pixels += samples.size();
        }
    } catch (const ImportError &error) {
        // Lines of frames decoded before the error are kept, so this one may follow them.
        result.lines.push_back(QStringList{path, QStringLiteral("error"), error.message}.join(u'\t'));
    }
}

int usage()
{
    std::fprintf(stderr, "usage: tarnwell-bench decode [--threads N] FILE...\n");
    return 2;
}

} // namespace

static int runDecode(const QStringList &arguments)
{
    QStringList files = arguments;
    int threads = QThread::idealThreadCount();
    // Recognised only as the first argument; anywhere else it is taken for a file name.
    if (!files.isEmpty() && files.front() == u"--threads") {
        if (files.size() < 2)
            return usage();
        bool ok = false;
        threads = files.at(1).toInt(&ok);
        if (!ok || threads < 1)
            return usage();
        files = files.mid(2);
    }
    if (files.isEmpty())
        return usage();

    QElapsedTimer timer;
    timer.start();
    // Sized in full before any task starts, because the tasks hold pointers to its elements and
    // growth would move them.
    std::vector<FileResult> results(std::size_t(files.size()));
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    for (qsizetype i = 0; i < files.size(); ++i) {
        FileResult *result = &results[std::size_t(i)];
        const QString path = files.at(i);
        pool.start([path, result] { decodeFile(path, *result); });
    }
    // Must come before the results are read. The time taken next therefore spans reading, parsing
    // and decoding of all files, but not the printing.
    pool.waitForDone();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    std::size_t frames = 0;
    std::size_t pixels = 0;
    for (const FileResult &result : results) {
        for (const QString &line : result.lines)
            printLine(line);
        frames += result.frames;
        pixels += result.pixels;
    }
    printLine(QStringLiteral("decoded %1 frames (%2 pixels) in %3 s")
                  .arg(QString::number(quint64(frames)), QString::number(quint64(pixels)), formatFixed(seconds, 3)));
    return 0;
}

TARNWELL_BENCH_COMMAND("decode", "[--threads N] FILE...", runDecode);
