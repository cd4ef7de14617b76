// tarnwell-bench thumbnails FILE...
// The launcher's series thumbnails, each file standing for a series of its
// own: cold is the making of a thumbnail (read, parse, one frame decoded,
// scaled) and its store in the cache; warm is what a card shown again costs
// (the file's modification time, the key and a cache hit). Medians over the
// files and 5 rounds:
//   thumbnails  series  n  cold_ms  c  warm_ms  w

#include "BenchCommand.h"
#include "BenchOutput.h"

#include "base/TextFormat.h"
#include "dicom/DICOMReader.h"
#include "dicom/FileBytes.h"
#include "dicom/Tags.h"
#include "launcher/LauncherThumbnailCache.h"
#include "launcher/ui/SeriesThumbnail.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace {

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runThumbnails(const QStringList &files)
{
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: tarnwell-bench thumbnails FILE...\n");
        return 2;
    }
    struct Series {
        SeriesIndex::Instance instance;
        QString id;
    };
    std::vector<Series> series;
    for (const QString &file : files) {
        try {
            DICOMReader reader(readFileBytes(file));
            const Dataset dataset = reader.parse();
            series.push_back({SeriesIndex::Instance{file, 1, dataset.frameCount()}, dataset.string(tags::seriesInstanceUID)});
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), error.what());
            return 1;
        }
    }
    constexpr int rounds = 5;
    std::vector<double> cold;
    std::vector<double> warm;
    for (int round = 0; round < rounds; ++round) {
        LauncherThumbnailCache cache;
        for (const Series &one : series) {
            QElapsedTimer timer;
            timer.start();
            const QString key = LauncherThumbnailCache::key(one.instance.file, one.instance.frames,
                                                            LauncherThumbnailCache::modificationTime(one.instance.file));
            if (const std::optional<QImage> made = SeriesThumbnail::make(one.instance, one.id))
                cache.insert(key, SeriesThumbnail::entry(*made));
            cold.push_back(elapsedMilliseconds(timer));
        }
        for (const Series &one : series) {
            QElapsedTimer timer;
            timer.start();
            const QString key = LauncherThumbnailCache::key(one.instance.file, one.instance.frames,
                                                            LauncherThumbnailCache::modificationTime(one.instance.file));
            const std::optional<LauncherThumbnail> hit = cache.find(key);
            const QImage shown = hit ? SeriesThumbnail::image(*hit) : QImage();
            warm.push_back(elapsedMilliseconds(timer));
            if (shown.isNull()) {
                std::fprintf(stderr, "%s: no thumbnail\n", qPrintable(one.instance.file));
                return 1;
            }
        }
    }
    printLine(QStringLiteral("thumbnails\tseries\t%1\tcold_ms\t%2\twarm_ms\t%3")
                  .arg(series.size())
                  .arg(formatFixed(medianOf(cold), 3), formatFixed(medianOf(warm), 3)));
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("thumbnails", "FILE...", runThumbnails);
