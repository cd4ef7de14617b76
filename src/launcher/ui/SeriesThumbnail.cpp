/*
 * Turns one frame of an image file into a small RGB32 picture and converts such pictures to and
 * from the cache's plain bytes. make() reads, decodes and passes the frame to scaled(); entry()
 * packs an image with its dimensions, and image() checks such an entry and wraps it as a QImage.
 */
#include "launcher/ui/SeriesThumbnail.h"

#include "base/ImportError.h"
#include "launcher/SeriesDetails.h"
#include "viewport/ui/BitmapImage.h"
#include "volume/ReferenceSeries.h"

#include <QPainter>

namespace SeriesThumbnail {

std::optional<QImage> make(const SeriesIndex::Instance &instance, const QString &seriesID, std::stop_token stop)
{
    // Asked before the costly read and decode.
    if (stop.stop_requested())
        return std::nullopt;
    try {
        const SeriesDataset loaded = loadSeriesDataset(instance.file, seriesID);
        const std::vector<ReferenceCapture> captures = ReferenceCapture::decode(
            loaded.dataset, true, LauncherThumbnailCache::thumbnailFrame(instance.frames), false);
        if (captures.empty())
            return std::nullopt;
        const QImage frame = BitmapImage::copy(captures.front().image);
        if (frame.isNull())
            return std::nullopt;
        QImage thumbnail = scaled(frame);
        if (thumbnail.isNull())
            return std::nullopt;
        return thumbnail;
    } catch (const ImportError &) {
        return std::nullopt;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

QImage scaled(const QImage &image)
{
    const LauncherThumbnailCache::Size size = LauncherThumbnailCache::thumbnailSize(image.width(), image.height());
    QImage thumbnail(size.width, size.height, QImage::Format_RGB32);
    if (thumbnail.isNull())
        return {};
    // A new QImage has undefined pixels; black also lies behind any transparent parts of the
    // source.
    thumbnail.fill(Qt::black);
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, size.width, size.height), image);
    painter.end();
    return thumbnail;
}

LauncherThumbnail entry(const QImage &image)
{
    // image() relies on this format's four bytes per pixel.
    const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    LauncherThumbnail thumbnail;
    thumbnail.width = rgb.width();
    thumbnail.height = rgb.height();
    thumbnail.bytesPerLine = rgb.bytesPerLine();
    // This constructor copies the bytes, so the entry does not depend on the image's lifetime.
    thumbnail.pixels = QByteArray(reinterpret_cast<const char *>(rgb.constBits()), rgb.sizeInBytes());
    return thumbnail;
}

QImage image(const LauncherThumbnail &entry)
{
    // A row of 128 pixels needs at least 512 bytes; shorter rows or too few pixels would let the
    // image read past the array.
    if (entry.width <= 0 || entry.height <= 0 || entry.bytesPerLine < qsizetype(entry.width) * 4
        || entry.pixels.size() < entry.cost())
        return {};
    // The image borrows the rows; a copy of the array keeps them alive as long as it does.
    auto *owner = new QByteArray(entry.pixels);
    // The cleanup function runs when the last QImage sharing these rows goes.
    return QImage(
        reinterpret_cast<const uchar *>(owner->constData()), entry.width, entry.height, entry.bytesPerLine,
        QImage::Format_RGB32, [](void *bytes) { delete static_cast<QByteArray *>(bytes); }, owner);
}

} // namespace SeriesThumbnail
