/*
 * Exercises the export of a series' images into a new folder of numbered PNG or JPEG files, one
 * per frame. The fixture writes small DICOM files into one temporary folder, indexes them as a
 * series and exports into a second one, so whatever turns up there came from the export. Images of
 * different sizes reveal which source each output came from, and therefore the order. The failure
 * cases read the error's message and then check that the destination is still empty. A last test
 * covers the choice of decoding with geometry, which needs no export.
 */
#include "launcher/ui/SeriesImageExport.h"

#include "base/ImportError.h"
#include "dicom/DICOMReader.h"
#include "support/WidgetApplication.h"
#include "launcher/ui/SeriesPreviewFixtures.h"

#include <QDir>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace seriespreviewtest;

namespace {

// Holds the sources, the destination and the indexed series. The temporary folders are removed
// with the fixture, so each test starts with an empty destination.
class SeriesImageExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        ASSERT_TRUE(sources.isValid());
        ASSERT_TRUE(destination.isValid());
        series = seriesNamed(seriesUID, QStringLiteral("Export"));
        // Three single-frame files of 8 × 6 and one of ten frames of 5 × 4, the
        // multi-frame one ordered last by its instance number.
        for (int i = 1; i <= 3; ++i) {
            // The same number goes into the file and into the index as the order, so the two agree
            // on where the image belongs.
            ImageFile image;
            image.columns = 8;
            image.rows = 6;
            image.instance = i;
            addInstance(series, writeImage(sources, QStringLiteral("single%1.dcm").arg(i), image), i);
        }
        ImageFile multi;
        multi.columns = 5;
        multi.rows = 4;
        multi.frames = 10;
        multi.instance = 4;
        // The index is told the order, 4, and the frame count, 10. With the three single images
        // the series comes to 3 + 10 = 13 exported files.
        addInstance(series, writeImage(sources, QStringLiteral("multi.dcm"), multi), 4, 10);
    }

    // Hidden entries are listed too, because the staging folder's name begins with a dot and would
    // otherwise be missed. Without "." and ".." an empty folder gives an empty list.
    QStringList destinationEntries() const
    {
        return QDir(destination.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Runs an export and returns its error message, or a marker text if nothing was thrown. Only
    // ImportError is caught; an exception of another type goes on to the test framework and fails
    // the test.
    QString failureOf(const std::function<void()> &run)
    {
        try {
            run();
        } catch (const ImportError &error) {
            return error.message;
        }
        return QStringLiteral("<no failure>");
    }

    QTemporaryDir sources;
    QTemporaryDir destination;
    SeriesIndex series;
};

} // namespace

TEST_F(SeriesImageExportTest, EveryFrameBecomesANumberedPNGInANewFolder)
{
    QString staging;
    // The progress callback is used as a window into the running export: it looks for the hidden
    // staging folder, which exists only until the export ends, and keeps the first name it finds.
    const QString folder = SeriesImageExport::exportSeriesImages(
        series, destination.path(), true, {}, [&](std::int64_t, std::int64_t) {
            if (staging.isEmpty())
                for (const QString &entry : destinationEntries())
                    if (entry.startsWith(QStringLiteral(".quorrin-")))
                        staging = entry;
        });
    EXPECT_EQ(destinationEntries(), QStringList{QFileInfo(folder).fileName()}) << "the staging folder is gone";
    const QString name = QFileInfo(folder).fileName();
    ASSERT_TRUE(name.startsWith(QStringLiteral("Series Images ")));
    // What follows the prefix must be eight characters with no lower-case letters.
    const QString eight = name.mid(QStringLiteral("Series Images ").size());
    ASSERT_EQ(eight.size(), 8);
    EXPECT_EQ(eight, eight.toUpper());
    // The prefix ".quorrin-" has 9 characters and a UUID in text form has 36, so the name has 45.
    // Position 9 is where the identifier starts: ".quorrin-1A2B3C4D-…" becomes "Series Images
    // 1A2B3C4D".
    ASSERT_EQ(staging.size(), QStringLiteral(".quorrin-").size() + 36);
    EXPECT_EQ(staging.mid(9, 8), eight) << "the final name carries the staging identifier's first eight characters";

    // The numbers are padded to five digits, so sorting by name is the same as sorting by number.
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 13);
    EXPECT_EQ(files.front(), QStringLiteral("Image 00001.png"));
    EXPECT_EQ(files.back(), QStringLiteral("Image 00013.png"));
    for (int i = 0; i < files.size(); ++i) {
        const QString path = QDir(folder).filePath(files[i]);
        // Indexes 0 to 2 are the single images of 8 × 6, and 3 to 12 are the ten frames of 5 × 4.
        // The size thus proves the order of the sources.
        const QSize expected = i < 3 ? QSize(8, 6) : QSize(5, 4);
        EXPECT_EQ(QImageReader(path).size(), expected) << files[i].toStdString();
    }
    // An outside reader agrees, for one file of each source.
    for (const int i : {0, 12}) {
        const std::optional<dicomtest::PngPixels> read = dicomtest::readPng(QDir(folder).filePath(files[i]));
        ASSERT_TRUE(read.has_value()) << files[i].toStdString();
        EXPECT_EQ(QSize(read->width, read->height), i == 0 ? QSize(8, 6) : QSize(5, 4));
    }
}

TEST_F(SeriesImageExportTest, JPEGFilesEndInJpgAndAreJPEG)
{
    const QString folder = SeriesImageExport::exportSeriesImages(series, destination.path(), false);
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 13);
    for (const QString &file : files) {
        EXPECT_TRUE(file.endsWith(QStringLiteral(".jpg"))) << file.toStdString();
        const std::optional<dicomtest::Bytes> bytes = dicomtest::readFile(QDir(folder).filePath(file));
        ASSERT_TRUE(bytes && bytes->size() > 2);
        // A JPEG stream begins with the bytes FF D8, so this checks the content and not just the
        // file's ending.
        EXPECT_EQ((*bytes)[0], 0xFF);
        EXPECT_EQ((*bytes)[1], 0xD8);
    }
    // ffprobe decides independently what the file is. The last file is the final frame of the
    // multi-frame source, so a JPEG of 5 by 4 is expected.
    const dicomtest::ToolResult probe = dicomtest::runTool(
        QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                    QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"),
                                    QStringLiteral("csv=p=0"), QDir(folder).filePath(files.back())});
    EXPECT_EQ(probe.exitCode, 0) << probe.output.toStdString();
    EXPECT_TRUE(probe.output.contains(QStringLiteral("mjpeg,5,4"))) << probe.output.toStdString();
}

TEST_F(SeriesImageExportTest, EqualOrdersFollowTheFilePaths)
{
    SeriesIndex sameOrder = seriesNamed(seriesUID, QStringLiteral("Same"));
    ImageFile wide;
    wide.columns = 9;
    wide.rows = 3;
    ImageFile tall;
    tall.columns = 3;
    tall.rows = 9;
    // Both images get order 1, and b.dcm is added before a.dcm. The tall image from a.dcm must
    // still come out first, so the path settles the tie and not the order of adding.
    addInstance(sameOrder, writeImage(sources, QStringLiteral("b.dcm"), wide), 1);
    addInstance(sameOrder, writeImage(sources, QStringLiteral("a.dcm"), tall), 1);
    const QString folder = SeriesImageExport::exportSeriesImages(sameOrder, destination.path(), true);
    EXPECT_EQ(QImageReader(QDir(folder).filePath(QStringLiteral("Image 00001.png"))).size(), QSize(3, 9));
    EXPECT_EQ(QImageReader(QDir(folder).filePath(QStringLiteral("Image 00002.png"))).size(), QSize(9, 3));
}

TEST_F(SeriesImageExportTest, AFailureOrAStopLeavesNothingBehind)
{
    // Works on a copy, so the series itself stays valid for the cases further down.
    SeriesIndex broken = series;
    // 300 equal bytes lack the "DICM" mark that a DICOM file carries after its 128-byte preamble.
    // Order 5 puts the file behind all the good ones.
    const QString garbage = dicomtest::writeFile(sources, QStringLiteral("zz.dcm"), dicomtest::Bytes(300, 0x5A));
    addInstance(broken, garbage, 5);
    // Only the fact of an ImportError is checked here, not its wording.
    EXPECT_NE(failureOf([&] { SeriesImageExport::exportSeriesImages(broken, destination.path(), true); }),
              QStringLiteral("<no failure>"));
    EXPECT_TRUE(destinationEntries().isEmpty()) << destinationEntries().join(u',').toStdString();

    SeriesIndex replaced = series;
    ImageFile foreign;
    // The file is a readable image, but its own series UID differs from that of the series it is
    // indexed under, as when a file was replaced after indexing.
    foreign.seriesUID = QStringLiteral("9.9.9");
    addInstance(replaced, writeImage(sources, QStringLiteral("foreign.dcm"), foreign), 0);
    EXPECT_EQ(failureOf([&] { SeriesImageExport::exportSeriesImages(replaced, destination.path(), true); }),
              QStringLiteral("A source file no longer matches the selected series."));
    EXPECT_TRUE(destinationEntries().isEmpty());

    std::stop_source stop;
    EXPECT_EQ(failureOf([&] {
                  SeriesImageExport::exportSeriesImages(series, destination.path(), true, stop.get_token(),
                                                        [&](std::int64_t written, std::int64_t total) {
                                                            // The total counts frames and not files: 13,
                                                            // although the series has four files.
                                                            EXPECT_EQ(total, 13);
                                                            // The stop is requested from inside the export after
                                                            // the fifth image, which is the second frame of the
                                                            // multi-frame file. Images already written must
                                                            // vanish as well.
                                                            if (written == 5)
                                                                stop.request_stop();
                                                        });
              }),
              QStringLiteral("Export cancelled."));
    EXPECT_TRUE(destinationEntries().isEmpty());

    // A series without any instance is refused with a message of its own and does not leave an
    // empty folder.
    EXPECT_EQ(failureOf([&] {
                  SeriesImageExport::exportSeriesImages(seriesNamed(seriesUID, QStringLiteral("Empty")),
                                                        destination.path(), true);
              }),
              QStringLiteral("No source images are indexed for this series."));
    EXPECT_TRUE(destinationEntries().isEmpty());

    // Neither "missing" nor "below" exists. The export must refuse such a destination and not
    // create the path to it.
    const QString missing = destination.filePath(QStringLiteral("missing/below"));
    EXPECT_TRUE(failureOf([&] { SeriesImageExport::exportSeriesImages(series, missing, true); })
                    .startsWith(QStringLiteral("The folder")));
    EXPECT_TRUE(destinationEntries().isEmpty()) << "no intermediate folders";
}

// Geometry needs both a volume modality and a position: CT without a position is refused, and so
// are OT and CR with one. CT, NM, PT and MR with a position pass.
TEST(SeriesImageExportGeometry, VolumeModalitiesWithAPositionAreDecodedWithGeometry)
{
    struct Case {
        const char *modality;
        bool position;
        bool geometry;
    };
    const Case cases[] = {
        {"CT", false, false}, {"CT", true, true}, {"NM", true, true}, {"PT", true, true},
        {"MR", true, true},   {"OT", true, false}, {"CR", true, false},
    };
    for (const Case &c : cases) {
        ImageFile image;
        image.modality = QString::fromLatin1(c.modality);
        image.withPosition = c.position;
        // The image is built and parsed in memory, so the decision is tested on the parsed data
        // alone, with no files involved.
        DICOMReader reader(dicomtest::shared(imageBytes(image)));
        EXPECT_EQ(SeriesImageExport::decodesWithGeometry(reader.parse()), c.geometry) << c.modality << c.position;
    }
}
