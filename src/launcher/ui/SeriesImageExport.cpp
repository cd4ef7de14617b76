/*
 * Writes the frames of a series into a staging folder and renames that folder once the last one is
 * written. exportSeriesImages sorts the indexed files, then loads, decodes and encodes them one at
 * a time, counting frames across files for the names. Helpers report failure, and a stop, by
 * throwing ImportError; one handler removes the staging folder and passes the exception on.
 */
#include "launcher/ui/SeriesImageExport.h"

#include "base/ImportError.h"
#include "base/TextOrder.h"
#include "dicom/Tags.h"
#include "launcher/SeriesDetails.h"
#include "platform/FileSystem.h"
#include "viewport/ui/BitmapImage.h"
#include "volume/ReferenceSeries.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace SeriesImageExport {

namespace {

// Sorts a copy by order, with equal orders settled by file, so the same index gives the same
// numbering each time. Instances equal in both keep their place in the index.
std::vector<SeriesIndex::Instance> exportOrder(const SeriesIndex &series)
{
    std::vector<SeriesIndex::Instance> instances(series.images.cbegin(), series.images.cend());
    std::stable_sort(instances.begin(), instances.end(),
                     [](const SeriesIndex::Instance &a, const SeriesIndex::Instance &b) {
                         if (a.order != b.order)
                             return a.order < b.order;
                         return plainLess(a.file, b.file);
                     });
    return instances;
}

void makeStagingFolder(const QString &path)
{
    // Patient images: the folder is the user's alone. No intermediate folders:
    // the chosen destination must exist.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return;
    // Saved at once, since building the message could change errno. A path that already exists
    // fails here too.
    const int error = errno;
    throw ImportError(QStringLiteral("The folder \u201C%1\u201D could not be created (%2).")
                          .arg(path, FileSystem::reason(error)));
}

void writeFrame(const QImage &frame, const QString &path, ImageFileType type)
{
    // An image that cannot be encoded and a file that cannot be written get different sentences;
    // the second replaces the file system's own message.
    const std::optional<QByteArray> bytes = ImageEncoding::encode(frame, type);
    if (!bytes)
        throw ImportError(QStringLiteral("Could not write the image export."));
    try {
        FileSystem::writeAtomically(path, *bytes);
    } catch (const ImportError &) {
        throw ImportError(QStringLiteral("Could not create the image export."));
    }
}

void stopIfAsked(const std::stop_token &stop)
{
    if (stop.stop_requested())
        throw ImportError(QStringLiteral("Export cancelled."));
}

} // namespace

// Both conditions must hold: a CT image with no position and no per-frame groups gives false, and
// so does another modality that has a position.
bool decodesWithGeometry(const Dataset &dataset)
{
    static const QStringList volumeModalities{QStringLiteral("CT"), QStringLiteral("MR"), QStringLiteral("PT"),
                                              QStringLiteral("NM")};
    if (!volumeModalities.contains(dataset.string(tags::modality)))
        return false;
    return !dataset.string(tags::imagePosition).isEmpty() || dataset.items.count(tags::perFrameGroups) > 0;
}

QString exportSeriesImages(const SeriesIndex &series, const QString &destination, bool png, std::stop_token stop,
                           const Progress &progress)
{
    // One identifier names both folders: whole for the staging folder, its first 8 characters for
    // the final one. Both lie in the destination, so the last step is a rename within one folder.
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QDir folder(destination);
    const QString staging = folder.filePath(QStringLiteral(".quorrin-") + identifier);
    const QString finalFolder = folder.filePath(QStringLiteral("Series Images ") + identifier.left(8));
    const std::vector<SeriesIndex::Instance> instances = exportOrder(series);
    // Checked before the staging folder is made, so an empty series leaves nothing behind.
    if (instances.empty())
        throw ImportError(QStringLiteral("No source images are indexed for this series."));
    stopIfAsked(stop);
    makeStagingFolder(staging);

    const ImageFileType type = png ? ImageFileType::png : ImageFileType::jpeg;
    const QString extension = ImageEncoding::extension(type);
    const std::int64_t total = series.frameCount();
    try {
        std::int64_t written = 0;
        for (const SeriesIndex::Instance &instance : instances) {
            stopIfAsked(stop);
            const SeriesDataset loaded = loadSeriesDataset(instance.file, series.id);
            // One file at a time: its frames are released before the next is read.
            const std::vector<ReferenceCapture> frames =
                ReferenceCapture::decode(loaded.dataset, !decodesWithGeometry(loaded.dataset), 0, true);
            for (const ReferenceCapture &frame : frames) {
                stopIfAsked(stop);
                ++written;
                // Padded to five digits: frame 7 becomes 00007, while frame 123456 keeps all six.
                const QString name = QStringLiteral("Image %1.%2")
                                         .arg(written, 5, 10, QLatin1Char('0'))
                                         .arg(extension);
                writeFrame(BitmapImage::copy(frame.image), QDir(staging).filePath(name), type);
                // The index may count fewer frames than the files hold; with 10 indexed, the
                // eleventh is reported as 11 of 11.
                if (progress)
                    progress(written, std::max(total, written));
            }
        }
        // The last point at which a stop counts; once the folder is moved, the export has
        // succeeded.
        stopIfAsked(stop);
        FileSystem::moveWithoutReplacing(staging, finalFolder);
    } catch (...) {
        // Catches everything, memory failures included, so the staging folder is discarded
        // whatever ended the export.
        FileSystem::discardItem(staging);
        throw;
    }
    return finalFolder;
}

} // namespace SeriesImageExport
