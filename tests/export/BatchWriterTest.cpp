/*
 * Runs batch exports of a small synthetic CT into a temporary folder and checks what ends up on
 * disk: DICOM series, image files or an H.264 movie. The fixture's run() ties a plan to test
 * callbacks, the export pulls its frames through them, and the fixture keeps the rendered images
 * and progress counts for the checks that follow. The plan must outlive the run, which holds a
 * bare pointer to it. Failing, stopped, killed and out-of-space exports are judged by listing the
 * destination, hidden items included, before and after.
 */
#include "export/BatchWriter.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "export/BatchPlan.h"
#include "support/DicomTools.h"
#include "support/ImportErrors.h"
#include "support/MovieTools.h"
#include "support/SmallFileSystem.h"
#include "support/TestApplication.h"
#include "volume/DerivedVolumeCapture.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <functional>
#include <set>

namespace {

using dicomtest::runTool;

// Output names end in the first eight characters of the run ID, here 0A1B2C3D. With a fixed ID the
// tests can spell out the expected names and plant a file or folder that collides with them.
const QString fixedRun = QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");

std::shared_ptr<Volume> smallCT()
{
    // Ten slices of 16 by 12 make 1920 voxels. At 3 mm from slice to slice the volume is 30 mm
    // deep, which has room for five frames 3 mm apart.
    std::vector<float> voxels(16 * 12 * 10);
    // Values climb from 0 to 960 and then start again: voxel 96 holds 960, voxel 97 holds 0. As 97
    // divides neither a row of 16 nor a slice of 192, neighbouring rows and slices differ.
    for (std::size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = float(i % 97) * 10.0f;
    return Volume::create({.name = QStringLiteral("CT 3 mm"),
                           .modality = QStringLiteral("CT"),
                           .size = {16, 12, 10},
                           .spacing = {1, 1, 3},
                           .voxels = std::move(voxels)});
}

// An axial plan of five frames, 3 mm apart, over the small CT.
std::unique_ptr<BatchPlan> axialPlan(const Volume &volume, BatchFormat format)
{
    BatchPlan plan;
    plan.configure(volume, QStringLiteral("CT"), nullptr, {}, nullptr);
    plan.target.set(Pane::axial);
    plan.thickness.set(3.0f);
    // Both ends of the range count, so 1 to 5 gives the five frames that the DICOM test asserts.
    plan.ranges.set({{Pane::axial, {1, 5}}});
    plan.format.set(format);
    // The slash and the colon become hyphens in the name of the output, while the DICOM series
    // description keeps them as typed. One pattern thus covers both rules.
    plan.namePattern.set(QStringLiteral("PET/CT: 3 mm"));
    return plan.copy();
}

// A frame of the camera's size whose pixels `paint` fills: blue, green,
// red, then alpha 255.
RenderedImage paintedFrame(const Camera &camera,
                           const std::function<void(int x, int y, int width, int height, std::uint8_t *bgr)> &paint)
{
    // A fractional camera size is cut down to whole pixels here.
    const int width = int(camera.size.width());
    const int height = int(camera.size.height());
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding, four bytes to a pixel: in a frame 10 pixels
            // wide, pixel (2, 1) starts at (1 * 10 + 2) * 4 = 48.
            std::uint8_t *p = &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            paint(x, y, width, height, p);
            // Alpha is set after the callback has run, so a painter needs to fill only three bytes
            // and cannot make a pixel transparent.
            p[3] = 255;
        }
    return {width, height, SharedBytes::adopt(std::move(bytes))};
}

// A frame that differs from pixel to pixel and from frame to frame.
RenderedImage patternFrame(std::int64_t index, const Camera &camera)
{
    return paintedFrame(camera, [index](int x, int y, int, int, std::uint8_t *p) {
        // The casts wrap at 256: at x = 40 in frame 4, blue is 120 + 160 = 280, stored as 24. A
        // neighbouring pixel still differs by 3 and the next frame by 40, so a shifted row or a
        // swapped frame shows up in a byte comparison.
        p[0] = std::uint8_t(x * 3 + index * 40);
        p[1] = std::uint8_t(y * 5);
        p[2] = std::uint8_t((x ^ y) + index);
    });
}

// Hidden items are listed too, because a staging folder's name starts with a dot and would
// otherwise be overlooked. Sorting by name lets callers compare the result with a literal list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString tagValue(const QString &dump, const char *tag)
{
    // A line of the dump reads like "(0020,0013) IS [1]  # ...". The pattern captures the text
    // between the two-letter type and the blanks before the "#", here "[1]" with its brackets. The
    // multiline option lets "^" match at the start of any line instead of only at the start of the
    // dump.
    const QRegularExpression line(QStringLiteral("^\\(%1\\) \\w\\w (.*?)\\s+#").arg(QLatin1String(tag)),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(dump);
    // An absent tag yields a marker instead of an empty string, so a test can tell it from a tag
    // whose value is empty.
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<missing>");
}

class BatchWriterRun : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dicomtest::ensureCoreApplication(); }

    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a usable
    // folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Builds a run that succeeds; tests then replace single fields to make it fail or stop. The
    // run points at the plan and its callbacks capture this fixture, so both must live until the
    // export has returned.
    BatchWriter::Run run(const BatchPlan &plan)
    {
        BatchWriter::Run r;
        r.plan = &plan;
        r.capture = derivedCapture(*volume);
        r.destination = folder.path();
        r.frames = [this](std::int64_t i, const Camera &camera) {
            // The image is kept before it is handed over. The number of kept images therefore
            // tells how many frames an export asked for before it ended.
            rendered.push_back(patternFrame(i, camera));
            return rendered.back();
        };
        r.images = [](const RenderedImage &image, BatchFormat) {
            // A stand-in encoder: the raw bytes, enough to see what was written where.
            return QByteArray(reinterpret_cast<const char *>(image.bytes.data()), qsizetype(image.bytes.size()));
        };
        r.progress = [this](std::int64_t done) { progress.push_back(done); };
        r.runID = fixedRun;
        return r;
    }

    QTemporaryDir folder;
    std::shared_ptr<Volume> volume = smallCT();
    // Entry k is frame k as long as the export asks for its frames in order, which the pixel
    // comparisons below depend on. A test that exports more than once has to clear this and the
    // progress list in between.
    std::vector<RenderedImage> rendered;
    std::vector<std::int64_t> progress;
};

} // namespace

// Pins the naming rule: each unsuitable character becomes one hyphen, at most 48 characters are
// kept, and a hyphen plus the start of the run ID follows. "/:\" gives three hyphens and then
// "-0A1B2C3D", hence four in a row. A tab and a zero-width space are replaced, an accented letter
// is not.
TEST(BatchWriterNames, FolderAndFrameNames)
{
    struct Case {
        QString name;
        QString expected;
    };
    const QString sixty = QString(60, u'x');
    // Each "e" gets five combining accents: six UTF-16 units on screen as one character, and 1 + 5
    // * 2 = 11 bytes in UTF-8.
    const QString combining = QString(60, u'e').replace(u'e', QStringLiteral("e\u0301\u0301\u0301\u0301\u0301"));
    const std::vector<Case> cases{
        {QStringLiteral("PET/CT: 3 mm"), QStringLiteral("PET-CT- 3 mm-0A1B2C3D")},
        {sixty, QString(48, u'x') + QStringLiteral("-0A1B2C3D")},
        {QStringLiteral("/:\\"), QStringLiteral("----0A1B2C3D")},
        {QStringLiteral("a\tb\u200Bc\u00E9"), QStringLiteral("a-b-c\u00E9-0A1B2C3D")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BatchWriter::outputFolderName(c.name, fixedRun), c.expected) << c.name.toStdString();

    // 48 graphemes of six code points each would make "F.mp4" longer than a
    // file name may be: the name is cut back at a grapheme boundary.
    const QString cut = BatchWriter::outputFolderName(combining, fixedRun);
    // The suffix takes 9 bytes and ".mp4" 4 more, which leaves 242 of the 255 bytes, or 22 whole
    // graphemes. The full 48 would need 528 bytes.
    EXPECT_LE((cut + QStringLiteral(".mp4")).toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\u0301-0A1B2C3D")));
    // Holds only if each remaining "e" still has all five accents; the 9 is the length of
    // "-0A1B2C3D". With 22 graphemes the name is 22 * 6 + 9 = 141 units long.
    EXPECT_EQ(cut.count(u'e') * 6 + 9, cut.size());

    // Frame indexes start at 0 and file numbers at 1. Five digits are a minimum width: index 99999
    // becomes IM100000 instead of being cut or wrapping round.
    EXPECT_EQ(BatchWriter::frameFileName(0, BatchFormat::dicom), QStringLiteral("IM00001.dcm"));
    EXPECT_EQ(BatchWriter::frameFileName(4, BatchFormat::png), QStringLiteral("IM00005.png"));
    EXPECT_EQ(BatchWriter::frameFileName(99999, BatchFormat::jpeg), QStringLiteral("IM100000.jpg"));
}

// The angle is the start angle plus index times step, 0 + 3 * 10 = 30 degrees, and the instance
// number is index + 1. A projection has no slice position to report, so its geometry stays empty;
// switching the overlays on marks the frame as burned in.
TEST(BatchWriterNames, ProjectionFramesNameTheirAngleWithoutGeometry)
{
    BatchPlan plan;
    plan.target.set(Pane::mip);
    plan.startAngle.set(0);
    plan.rotationStep.set(10);
    plan.overlays.set(true);
    plan.namePattern.set(QStringLiteral("MIP"));
    const DerivedCapture::Frame frame = BatchWriter::frameValues(plan, Camera{}, 3);
    EXPECT_EQ(frame.derivation, QStringLiteral("Rendered maximum intensity projection, angle 30.0 degrees."));
    EXPECT_FALSE(frame.geometry.has_value());
    EXPECT_TRUE(frame.burnedIn);
    EXPECT_EQ(frame.instanceNumber, 4);
    EXPECT_EQ(BatchWriter::shortestAngleText(12.5f), QStringLiteral("12.5"));
    // The float nearest to 0.1 is slightly larger than 0.1. The text must be the short form, not
    // the digits of the value widened to double.
    EXPECT_EQ(BatchWriter::shortestAngleText(0.1f), QStringLiteral("0.1"));
}

TEST_F(BatchWriterRun, DicomSeriesReadsBackAsOneValidSeries)
{
    const auto plan = axialPlan(*volume, BatchFormat::dicom);
    ASSERT_EQ(plan->frameCount(), 5);
    const QString written = BatchWriter::exportFrames(run(*plan));

    EXPECT_EQ(written, folder.path() + QStringLiteral("/PET-CT- 3 mm-0A1B2C3D"));
    // Nothing else may remain beside the output folder, such as the staging folder the frames
    // passed through.
    EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("PET-CT- 3 mm-0A1B2C3D")});
    EXPECT_EQ(entriesOf(written), (QStringList{"IM00001.dcm", "IM00002.dcm", "IM00003.dcm", "IM00004.dcm",
                                               "IM00005.dcm"}));
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    // Sets collapse equal values: if the five files agree, each set ends up with exactly one
    // entry.
    std::set<QString> seriesUIDs;
    std::set<QString> seriesNumbers;
    for (int k = 0; k < 5; ++k) {
        const QString file = written + u'/' + BatchWriter::frameFileName(k, BatchFormat::dicom);
        // With -Un dcmdump prints UIDs as numbers and does not replace well-known ones by their
        // names.
        const auto dump = runTool(QStringLiteral("dcmdump"), {QStringLiteral("-Un"), file});
        ASSERT_EQ(dump.exitCode, 0) << dump.output.toStdString();
        seriesUIDs.insert(tagValue(dump.output, "0020,000e"));
        seriesNumbers.insert(tagValue(dump.output, "0020,0011"));
        // Instance numbers count from 1 in frame order. The values below come from the plan: its
        // unchanged name as series description, its slab as derivation text and its 3 mm as slice
        // thickness. Unlike a projection, a slice must carry an image position and orientation.
        EXPECT_EQ(tagValue(dump.output, "0020,0013"), QStringLiteral("[%1]").arg(k + 1));
        EXPECT_EQ(tagValue(dump.output, "0008,103e"), QStringLiteral("[PET/CT: 3 mm]"));
        EXPECT_EQ(tagValue(dump.output, "0008,2111"), QStringLiteral("[Rendered Axial average slab.]"));
        EXPECT_EQ(tagValue(dump.output, "0028,0301"), QStringLiteral("[NO]"));
        EXPECT_NE(tagValue(dump.output, "0020,0032"), QStringLiteral("<missing>"));
        EXPECT_NE(tagValue(dump.output, "0020,0037"), QStringLiteral("<missing>"));
        EXPECT_EQ(tagValue(dump.output, "0018,0050"), QStringLiteral("[3]"));
        EXPECT_TRUE(dicomtest::dciodvfyErrors(file).isEmpty()) << dicomtest::dciodvfyErrors(file).join(u'\n').toStdString();

        // dcmtk's own rendering of the pixels is the frame source's image.
        const auto pixels = dicomtest::renderedByDcmtk(file, folder.filePath(QStringLiteral("frame.png")));
        // The picture has the same name in each round. It is deleted before the checks, so a
        // failed conversion in the next round cannot pass with this round's picture.
        QFile::remove(folder.filePath(QStringLiteral("frame.png")));
        ASSERT_TRUE(pixels.has_value());
        const RenderedImage &image = rendered[std::size_t(k)];
        ASSERT_EQ(pixels->width, image.width);
        ASSERT_EQ(pixels->height, image.height);
        EXPECT_EQ(dicomtest::mismatchesAgainstBGRA(*pixels, image.bytes.data()), 0u) << "frame " << k;
    }
    ASSERT_EQ(seriesUIDs.size(), 1u);
    ASSERT_EQ(seriesNumbers.size(), 1u);
    // Strips the brackets of the dump: "[51234]" becomes 51234. An absent number would read
    // "<missing>", turn into 0 and fail the range check.
    const int number = seriesNumbers.begin()->mid(1).chopped(1).toInt();
    EXPECT_GE(number, 50000);
    EXPECT_LE(number, 99999);
}

// The encoder callback returns the raw pixels, so a file must equal the rendered image byte for
// byte. IM00003 holds the frame with index 2.
TEST_F(BatchWriterRun, ImageFramesGoThroughTheEncoderUnderTheirNumbers)
{
    const auto plan = axialPlan(*volume, BatchFormat::jpeg);
    const QString written = BatchWriter::exportFrames(run(*plan));
    EXPECT_EQ(entriesOf(written), (QStringList{"IM00001.jpg", "IM00002.jpg", "IM00003.jpg", "IM00004.jpg",
                                               "IM00005.jpg"}));
    QFile third(written + QStringLiteral("/IM00003.jpg"));
    ASSERT_TRUE(third.open(QIODevice::ReadOnly));
    const QByteArray bytes = third.readAll();
    EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char *>(rendered[2].bytes.data()),
                                qsizetype(rendered[2].bytes.size())));
}

TEST_F(BatchWriterRun, FailuresLeaveTheDestinationAsItWas)
{
    const auto plan = axialPlan(*volume, BatchFormat::dicom);
    // An unrelated file in the destination, which must outlast the failures: cleaning up may not
    // touch what the run did not create.
    QFile keep(folder.filePath(QStringLiteral("keep.txt")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QStringList before = entriesOf(folder.path());

    struct Case {
        const char *what;
        std::function<void(BatchWriter::Run &, std::stop_source &)> arrange;
        QString message; // empty: a cancellation
        std::int64_t frames; // frames rendered before the end
    };
    const std::vector<Case> cases{
        {"no volume", [](BatchWriter::Run &r, std::stop_source &) { r.capture.reset(); },
         QStringLiteral("Check the export geometry and series name."), 0},
        {"renderer fails at frame 3",
         [this](BatchWriter::Run &r, std::stop_source &) {
             // Index 2 is the third frame. The error is thrown before the image is kept, so two
             // rendered frames are counted.
             r.frames = [this](std::int64_t i, const Camera &camera) {
                 if (i == 2)
                     throw ImportError(QStringLiteral("The renderer failed."));
                 rendered.push_back(patternFrame(i, camera));
                 return rendered.back();
             };
         },
         QStringLiteral("The renderer failed."), 2},
        {"the output folder exists",
         [this](BatchWriter::Run &, std::stop_source &) {
             // Planted after the "before" listing was taken, so the loop has to remove it again.
             // All five frames are rendered first, because the clash shows up only when the
             // finished folder is to take its final name.
             ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("PET-CT- 3 mm-0A1B2C3D")));
         },
         QStringLiteral("*"), 5},
        {"stopped after frame 2",
         [this](BatchWriter::Run &r, std::stop_source &stop) {
             r.stop = stop.get_token();
             // The stop is requested from inside the second progress report, so the export must
             // notice it before it asks for the third frame.
             r.progress = [this, &stop](std::int64_t done) {
                 progress.push_back(done);
                 if (done == 2)
                     stop.request_stop();
             };
         },
         QString(), 2},
    };
    for (const Case &c : cases) {
        rendered.clear();
        progress.clear();
        // Declared before the run, whose progress callback may refer to it, and therefore
        // destroyed after it.
        std::stop_source stop;
        BatchWriter::Run r = run(*plan);
        c.arrange(r, stop);
        // An export that wrongly succeeds leaves the message empty and the flag false, which fails
        // whichever branch below applies.
        QString message;
        bool cancelled = false;
        try {
            BatchWriter::exportFrames(r);
        } catch (const ImportError &error) {
            message = error.message;
        } catch (const Cancelled &) {
            cancelled = true;
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(cancelled) << c.what;
        } else if (c.message == QStringLiteral("*")) {
            // The folder the user chose is named, never the staging folder.
            EXPECT_EQ(message, QStringLiteral("The export could not be written to \u201C%1\u201D (File exists).")
                                   .arg(QFileInfo(folder.path()).fileName()));
            // rmdir removes only an empty folder. Had the export put anything into it, the folder
            // would stay and the comparison with "before" would fail.
            QDir(folder.path()).rmdir(QStringLiteral("PET-CT- 3 mm-0A1B2C3D"));
        } else {
            EXPECT_EQ(message, c.message) << c.what;
        }
        EXPECT_EQ(std::int64_t(rendered.size()), c.frames) << c.what;
        // An error can strike after a frame is rendered but before it is reported, so there may be
        // fewer reports than frames.
        EXPECT_LE(std::int64_t(progress.size()), c.frames) << c.what;
        EXPECT_EQ(entriesOf(folder.path()), before) << c.what;
    }
}

// The error names just the last part of the chosen path, with the system's own reason after it.
// Neither destination can take an export: one does not exist, the other is a plain file.
TEST_F(BatchWriterRun, AMissingOrFileDestinationGivesTheSystemsError)
{
    const auto plan = axialPlan(*volume, BatchFormat::png);
    QFile file(folder.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString &destination : {folder.filePath(QStringLiteral("gone")), file.fileName()}) {
        BatchWriter::Run r = run(*plan);
        r.destination = destination;
        try {
            BatchWriter::exportFrames(r);
            ADD_FAILURE() << "exported into " << destination.toStdString();
        } catch (const ImportError &error) {
            EXPECT_EQ(error.message, QStringLiteral("The export could not be written to \u201C%1\u201D (%2).")
                                         .arg(QFileInfo(destination).fileName(),
                                              destination.endsWith(QStringLiteral("gone"))
                                                  ? QStringLiteral("No such file or directory")
                                                  : QStringLiteral("Not a directory")));
        }
        // The destination is tried before the first frame is rendered, so a bad choice costs no
        // rendering time.
        EXPECT_TRUE(rendered.empty());
    }
    EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("plain")});
}

namespace {

// A frame of smooth colours, which H.264 keeps within a few levels.
RenderedImage smoothFrame(std::int64_t index, const Camera &camera)
{
    return paintedFrame(camera, [index](int x, int y, int width, int height, std::uint8_t *p) {
        // Blue stays within 40 to 189, green within 30 to 189, and red runs from 60 in frame 0 to
        // 180 in frame 4, so nothing wraps into a hard edge. Red jumps by 30 per frame, which
        // gives away a wrong frame.
        p[0] = std::uint8_t(40 + x * 150 / std::max(1, width));
        p[1] = std::uint8_t(30 + y * 160 / std::max(1, height));
        p[2] = std::uint8_t(60 + index * 30);
    });
}

std::vector<std::uint8_t> rgbOf(const RenderedImage &image)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(image.width) * std::size_t(image.height) * 3);
    // Reverses blue, green, red to red, green, blue and drops alpha. The bound skips an incomplete
    // last pixel: 7 bytes yield one pixel, not two.
    for (std::size_t i = 0; i + 3 < image.bytes.size(); i += 4) {
        rgb.push_back(image.bytes.data()[i + 2]);
        rgb.push_back(image.bytes.data()[i + 1]);
        rgb.push_back(image.bytes.data()[i]);
    }
    return rgb;
}

} // namespace

// The yuv420p format stores colour at half the width and height, so both sides must be even: 301
// becomes 302. Zero, negative and non-finite sizes fall back to the smallest size, 2. Rates are
// held between 1 and 60.
TEST(BatchWriterMovie, SizesAreRoundedUpToEvenAndRatesClamped)
{
    struct Case {
        double width, height;
        QSize movie;
    };
    for (const Case &c : {Case{512, 301, {512, 302}}, Case{301, 200, {302, 200}}, Case{1, 1, {2, 2}},
                          Case{0, -3, {2, 2}}, Case{NAN, INFINITY, {2, 2}}, Case{512, 512, {512, 512}}})
        EXPECT_EQ(BatchWriter::movieSize(c.width, c.height), c.movie) << c.width << "x" << c.height;
    EXPECT_EQ(BatchWriter::movieRate(0), 1);
    EXPECT_EQ(BatchWriter::movieRate(-4), 1);
    EXPECT_EQ(BatchWriter::movieRate(15), 15);
    EXPECT_EQ(BatchWriter::movieRate(600), 60);
}

TEST_F(BatchWriterRun, MovieRunsWriteOneH264FileNamedAfterTheSeries)
{
    const auto plan = axialPlan(*volume, BatchFormat::mp4);
    BatchWriter::Run r = run(*plan);
    r.frames = [this](std::int64_t i, const Camera &camera) {
        rendered.push_back(smoothFrame(i, camera));
        return rendered.back();
    };
    r.fps = 0; // a stored 0 plays at 1 frame a second
    const QString written = BatchWriter::exportFrames(r);
    // A movie is a single file directly in the destination, with no folder around it.
    EXPECT_EQ(written, folder.filePath(QStringLiteral("PET-CT- 3 mm-0A1B2C3D.mp4")));
    EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("PET-CT- 3 mm-0A1B2C3D.mp4")});
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    const auto probe = movietest::probe(written);
    ASSERT_TRUE(probe);
    const Camera first = plan->frameCamera(0);
    // The first frame's camera sets the size of the whole movie.
    const QSize size = BatchWriter::movieSize(first.size.width(), first.size.height());
    EXPECT_EQ(probe->codec, "h264");
    EXPECT_EQ(probe->pixelFormat, "yuv420p");
    EXPECT_EQ(QSize(probe->width, probe->height), size);
    EXPECT_EQ(probe->frameRate, "1/1");
    EXPECT_EQ(probe->frames, 5);
    // Five frames at one frame a second last five seconds, so the stored rate of 0 neither failed
    // nor stretched the movie.
    EXPECT_NEAR(probe->duration, 5.0, 0.001);
    ASSERT_EQ(rendered.size(), 5u);
    // Pixels are compared only if no side was rounded up; otherwise the decoded frame would be
    // larger than the rendered one.
    if (size == QSize(rendered[2].width, rendered[2].height)) {
        const auto decoded = movietest::decodedFrame(written, 2);
        ASSERT_TRUE(decoded);
        EXPECT_LT(movietest::meanDifference(*decoded, rgbOf(rendered[2])), 3.0);
    }
}

TEST_F(BatchWriterRun, MovieFailuresLeaveNothingBehind)
{
    const auto plan = axialPlan(*volume, BatchFormat::mp4);
    // The movie exists already: every frame is encoded, then the move fails.
    QFile existing(folder.filePath(QStringLiteral("PET-CT- 3 mm-0A1B2C3D.mp4")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    {
        BatchWriter::Run r = run(*plan);
        const QString message = dicomtest::errorOf([&] { BatchWriter::exportFrames(r); });
        EXPECT_EQ(message, QStringLiteral("The export could not be written to \u201C%1\u201D (File exists).")
                               .arg(QFileInfo(folder.path()).fileName()));
        EXPECT_EQ(rendered.size(), 5u);
        EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("PET-CT- 3 mm-0A1B2C3D.mp4")});
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        // The user's own file keeps its content; a failed move may not overwrite it.
        EXPECT_EQ(existing.readAll(), QByteArray("mine"));
        existing.close();
    }
    // Has to go before the next part, which expects the destination to be completely empty.
    ASSERT_TRUE(existing.remove());
    // Stopped after the second frame: no staging folder and no movie.
    {
        rendered.clear();
        progress.clear();
        std::stop_source stop;
        BatchWriter::Run r = run(*plan);
        r.stop = stop.get_token();
        r.progress = [this, &stop](std::int64_t done) {
            progress.push_back(done);
            if (done == 2)
                stop.request_stop();
        };
        EXPECT_THROW(BatchWriter::exportFrames(r), Cancelled);
        EXPECT_EQ(rendered.size(), 2u);
        EXPECT_TRUE(entriesOf(folder.path()).isEmpty());
    }
}

// A batch export killed in the middle of its run (kill -9: nothing of it can
// clean up) leaves its staging folder full of frames; the next export into
// the same folder removes it before it begins, and after it only its own
// output is there.
TEST_F(BatchWriterRun, AKilledExportsStagingFolderGoesWithTheNextExportThere)
{
    QProcess child;
    // The child's error output goes straight to the test's own, while its standard output stays
    // readable here as the progress signal.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(BATCH_EXPORTER), {folder.path()});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray heard;
    // Output arrives in pieces of any length, so the pieces are joined before the search. The line
    // break in the pattern keeps "frame 200" from counting as "frame 20".
    while (!heard.contains("frame 20\n") && child.state() == QProcess::Running)
        if (child.waitForReadyRead(10000))
            heard += child.readAllStandardOutput();
    ASSERT_TRUE(heard.contains("frame 20\n")) << heard.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    // Waits until the process is really gone, so that the next export meets the leftovers of a
    // dead process and not of a dying one.
    ASSERT_TRUE(child.waitForFinished());
    const QStringList killed = entriesOf(folder.path());
    ASSERT_EQ(killed.size(), 1);
    ASSERT_TRUE(killed.front().startsWith(QStringLiteral(".quorrin-")));
    // At least 20, not exactly: the child may have written more frames between its report and the
    // kill.
    EXPECT_GE(entriesOf(folder.filePath(killed.front())).size(), 20);

    const auto plan = axialPlan(*volume, BatchFormat::dicom);
    const QString written = BatchWriter::exportFrames(run(*plan));
    EXPECT_EQ(entriesOf(folder.path()), QStringList{QFileInfo(written).fileName()});
    // The output folder carries no mark of its staging.
    EXPECT_EQ(entriesOf(written).size(), 5);
}

// A destination that fills up while frames are written fails in the words of
// the folder the user chose and keeps nothing of the run.
TEST_F(BatchWriterRun, AFullDestinationIsNamedAndKeepsNothing)
{
    const QString destination = folder.filePath(QStringLiteral("stick"));
    const dicomtest::SmallFileSystem small(destination, 1);
    const auto plan = axialPlan(*volume, BatchFormat::dicom);
    BatchWriter::Run r = run(*plan);
    r.destination = destination;
    // Frames of a few hundred kilobytes each: the second does not fit.
    QString message;
    small.filling(100 << 10, [&] { message = dicomtest::errorOf([&] { BatchWriter::exportFrames(r); }); });
    // The helper limits the space either with a mounted small file system or without one, and the
    // system words the two failures differently.
    const QString reason = small.mounted() ? QStringLiteral("No space left on device") : QStringLiteral("File too large");
    EXPECT_EQ(message, QStringLiteral("The export could not be written to \u201Cstick\u201D (%1).").arg(reason));
    // The listing includes hidden items, so a staging folder with the frame that did fit would be
    // noticed.
    EXPECT_TRUE(entriesOf(destination).isEmpty()) << entriesOf(destination).join(u'|').toStdString();
}

