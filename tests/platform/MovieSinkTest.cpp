/*
 * Writes small movies through MovieSink and reads them back with the movietest helpers to check
 * stream properties, frame times and pixels. Pictures are painted in two layouts at once: one goes
 * to the sink, the other is compared with the decoded frame. A normal run appends frames with
 * rising ticks and then finishes with the end tick; abandoning the sink, or destroying it while it
 * still writes, deletes the file. Failures surface from the constructor or by the time the
 * returned future has been waited for. The last test swaps in unusable library sets.
 */
#include "platform/MovieSink.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "platform/FFmpegLibraries.h"
#include "support/ImportErrors.h"
#include "support/MovieTools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Paint = std::function<void(int x, int y, std::uint8_t rgb[3])>;

// A BGR0 image painted pixel by pixel, and the same pixels as RGB.
struct Picture {
    MovieImage image;
    std::vector<std::uint8_t> rgb;
};

// Fills both layouts from one call of paint per pixel, so they cannot disagree. Rows run from the
// top without padding: pixel (1, 2) of a 64 wide picture has index 2 * 64 + 1 = 129, so its blue
// byte is at 516 in the image and its red byte at 387 in rgb.
Picture painted(int width, int height, const Paint &paint)
{
    std::vector<std::uint8_t> bgr0(std::size_t(width) * height * 4);
    Picture picture;
    picture.rgb.resize(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t rgb[3];
            paint(x, y, rgb);
            // Widened before multiplying, so the index is not computed in int.
            const std::size_t i = std::size_t(y) * width + x;
            bgr0[i * 4] = rgb[2];
            bgr0[i * 4 + 1] = rgb[1];
            bgr0[i * 4 + 2] = rgb[0];
            bgr0[i * 4 + 3] = 0;
            std::copy(rgb, rgb + 3, picture.rgb.begin() + std::ptrdiff_t(i * 3));
        }
    picture.image.width = width;
    picture.image.height = height;
    picture.image.pixels = SharedBytes::adopt(std::move(bgr0));
    return picture;
}

// Smooth colours that H.264 at CRF 18 keeps closely.
void gradient(int x, int y, std::uint8_t rgb[3])
{
    // Multiplication and remainder bind from left to right, so this is 40 + ((x * 2) % 160): it
    // runs from 40 to 198, fits a byte, and starts again at x = 80.
    rgb[0] = std::uint8_t(40 + x * 2 % 160);
    rgb[1] = std::uint8_t(60 + y * 2 % 140);
    rgb[2] = 120;
}

// Uses the frame's index as its tick and waits for each append before the next. The count is
// passed as the end tick, which gives the last frame its length: three frames have ticks 0, 1 and
// 2 and end at 3. Waiting also rethrows a failure, so a broken write fails the calling test.
void write(MovieSink &sink, const std::vector<MovieImage> &frames)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
        sink.append(frames[i], std::int64_t(i)).waitForFinished();
    sink.finish(std::int64_t(frames.size())).waitForFinished();
}

class MovieSinkTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const QString &name = QStringLiteral("cine.mp4")) const { return dir.filePath(name); }
};

TEST_F(MovieSinkTest, MoviesAreH264WithOneTickPerFrameAtTheGivenRate)
{
    struct Case {
        int width, height, fps, frames;
    };
    // The rates all differ, which keeps the file names apart (m15, m1, m60, m24). The sizes go
    // down to 2x2, where yuv420p has a single chroma sample per plane, and one movie has just one
    // frame.
    for (const Case c : {Case{64, 48, 15, 10}, Case{32, 32, 1, 1}, Case{96, 64, 60, 7}, Case{2, 2, 24, 3}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.fps << " fps, " << c.frames);
        const QString file = path(QStringLiteral("m%1.mp4").arg(c.fps));
        MovieSink sink(file, c.width, c.height, c.fps);
        EXPECT_TRUE(sink.writing());
        std::vector<MovieImage> frames(std::size_t(c.frames), painted(c.width, c.height, gradient).image);
        write(sink, frames);
        EXPECT_FALSE(sink.writing());

        const auto probe = movietest::probe(file);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, "h264");
        EXPECT_EQ(probe->pixelFormat, "yuv420p");
        EXPECT_EQ(probe->width, c.width);
        EXPECT_EQ(probe->height, c.height);
        EXPECT_EQ(probe->frameRate, QStringLiteral("%1/1").arg(c.fps));
        EXPECT_EQ(probe->frames, c.frames);
        // Ten frames at 15 fps last 0.667 s. The tolerance is far below one tick even at 60 fps
        // (0.0167 s), so a missing or surplus tick fails.
        EXPECT_NEAR(probe->duration, double(c.frames) / c.fps, 0.001);
        EXPECT_EQ(probe->colorRange, "tv");
        EXPECT_EQ(probe->colorSpace, "smpte170m");
        EXPECT_EQ(probe->bFrames, 0);
        // Must stop the test on a mismatch, since the loop below indexes frameTimes by the
        // expected count.
        ASSERT_EQ(probe->frameTimes.size(), std::size_t(c.frames));
        for (int i = 0; i < c.frames; ++i)
            EXPECT_NEAR(probe->frameTimes[std::size_t(i)], double(i) / c.fps, 0.001) << "frame " << i;
    }
}

TEST_F(MovieSinkTest, DecodedFramesMatchTheImagesInOrder)
{
    const Picture first = painted(64, 48, gradient);
    // Red is 200 here and at most 40 + 126 = 166 in the first picture, so frames in the wrong
    // order differ far more than lossy coding explains.
    const Picture second = painted(64, 48, [](int x, int y, std::uint8_t rgb[3]) {
        rgb[0] = 200;
        rgb[1] = std::uint8_t(30 + (x + y) % 100);
        rgb[2] = 50;
    });
    MovieSink sink(path(), 64, 48, 10);
    write(sink, {first.image, second.image, first.image});
    // The first picture returns as frame 2, so a sink that repeated its latest image would be
    // caught as well as one that swapped two.
    for (const auto &[index, expected] : {std::pair{0, &first}, std::pair{1, &second}, std::pair{2, &first}}) {
        const auto decoded = movietest::decodedFrame(path(), index);
        ASSERT_TRUE(decoded) << index;
        EXPECT_LT(movietest::meanDifference(*decoded, expected->rgb), 3.0) << "frame " << index;
    }
}

TEST_F(MovieSinkTest, ImagesSitOnTheBottomLeftOfABlackCanvas)
{
    const auto grey = [](int, int, std::uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 160; };
    // One pixel smaller each way: a black row on top and a black column right.
    {
        MovieSink sink(path(QStringLiteral("small.mp4")), 64, 48, 5);
        write(sink, {painted(63, 47, grey).image});
        const Picture expected = painted(64, 48, [](int x, int y, std::uint8_t rgb[3]) {
            // Anchored at the bottom, 47 rows start at canvas row 48 - 47 = 1; from the left, 63
            // columns end at column 62. Row 0 and column 63 stay black.
            const std::uint8_t v = (x == 63 || y == 0) ? 0 : 160;
            rgb[0] = rgb[1] = rgb[2] = v;
        });
        const auto decoded = movietest::decodedFrame(path(QStringLiteral("small.mp4")), 0);
        ASSERT_TRUE(decoded);
        EXPECT_LT(movietest::meanDifference(*decoded, expected.rgb), 3.0);
        // Well inside the band and well inside the image.
        EXPECT_LT((*decoded)[(std::size_t(0) * 64 + 20) * 3], 40);
        // Red byte of pixel (63, 30), in the black column. The mean above could hide a misplaced
        // line one pixel wide, so single pixels are checked too.
        EXPECT_LT((*decoded)[(std::size_t(30) * 64 + 63) * 3], 60);
        EXPECT_GT((*decoded)[(std::size_t(30) * 64 + 20) * 3], 130);
    }
    // One pixel larger each way: its top row and right column (white) are lost.
    {
        MovieSink sink(path(QStringLiteral("large.mp4")), 64, 48, 5);
        write(sink, {painted(65, 49, [](int x, int y, std::uint8_t rgb[3]) {
                         // White marks what must fall off: 49 rows anchored at the bottom
                         // overshoot the top by one, and column 64 lies beyond the last canvas
                         // column, 63. Anchoring at the top would keep the white row and lose a
                         // grey one.
                         const std::uint8_t v = (x == 64 || y == 0) ? 255 : 160;
                         rgb[0] = rgb[1] = rgb[2] = v;
                     }).image});
        const auto decoded = movietest::decodedFrame(path(QStringLiteral("large.mp4")), 0);
        ASSERT_TRUE(decoded);
        EXPECT_LT(movietest::meanDifference(*decoded, painted(64, 48, grey).rgb), 2.0);
    }
}

TEST_F(MovieSinkTest, RefusalsCarryTheirMessages)
{
    using dicomtest::errorOf;
    // 63 is odd, and yuv420p halves the chroma in both directions, so the width has no whole
    // number of chroma columns.
    EXPECT_EQ(errorOf([&] { MovieSink(path(), 63, 48, 15); }),
              "H.264 encoding is unavailable for this frame size.");
    EXPECT_EQ(errorOf([&] { MovieSink(path(), 64, 48, 0); }), "Cannot start the movie encoder.");
    EXPECT_EQ(errorOf([&] { MovieSink(path(), 64, 48, -5); }), "Cannot start the movie encoder.");
    // Checked before any sink succeeds on this path, so it shows that the three refused
    // constructions created no file.
    EXPECT_FALSE(QFile::exists(path()));
    const QString missing = errorOf([&] { MovieSink(dir.filePath(QStringLiteral("gone/cine.mp4")), 64, 48, 15); });
    EXPECT_TRUE(missing.contains(QStringLiteral("cine.mp4")) && missing.contains(QStringLiteral("No such file")))
        << missing.toStdString();

    // A movie without frames would be a file without video.
    MovieSink empty(path(), 64, 48, 15);
    EXPECT_EQ(errorOf([&] { empty.finish(0).waitForFinished(); }), "Movie could not be finalized.");
    // A failed finish still ends the writing, which is why the append that follows is refused
    // instead of starting the movie again.
    EXPECT_FALSE(empty.writing());
    EXPECT_EQ(errorOf([&] { empty.append(painted(64, 48, gradient).image, 0).waitForFinished(); }),
              "Movie encoder stopped.");
    empty.abandon();
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(MovieSinkTest, AStopBeforeItsTurnSkipsTheFrameAndAbandonDeletesTheFile)
{
    MovieSink sink(path(), 64, 48, 15);
    const MovieImage image = painted(64, 48, gradient).image;
    // Waited for, so the movie already holds a good frame when the cancelled one arrives.
    sink.append(image, 0).waitForFinished();
    std::stop_source stop;
    stop.request_stop();
    bool cancelled = false;
    try {
        sink.append(image, 1, stop.get_token()).waitForFinished();
    } catch (const Cancelled &) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    // A cancelled frame is skipped without ending the movie: the sink still writes and its file is
    // still there until abandon.
    EXPECT_TRUE(sink.writing());
    EXPECT_TRUE(QFile::exists(path()));
    sink.abandon();
    EXPECT_FALSE(sink.writing());
    EXPECT_FALSE(QFile::exists(path()));

    // Dropping a sink that is still writing abandons it too.
    {
        MovieSink dropped(path(QStringLiteral("dropped.mp4")), 64, 48, 15);
        // Deliberately not waited for, so the sink may be destroyed with this frame still pending.
        dropped.append(image, 0);
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("dropped.mp4"))));
}

// Without FFmpeg's libraries nothing is written, and the message names what is
// missing; the process's own libraries, opened on the first movie, are not
// disturbed by a set that failed.
TEST_F(MovieSinkTest, MissingMovieLibrariesAreNamedAndNothingIsWritten)
{
    using dicomtest::errorOf;
    const FFmpegLibraries::Sonames built = FFmpegLibraries::builtSonames();
    struct Case {
        const char *what;
        FFmpegLibraries::Sonames sonames;
        QString message;
    };
    FFmpegLibraries::Sonames noCodec = built;
    noCodec.avcodec = "libtarnwell-no-such-codec.so.1";
    // A real library that lacks the scaler's functions.
    FFmpegLibraries::Sonames noScaler = built;
    // The library itself loads, so the failure comes only when sws_getContext is looked up in it.
    noScaler.swscale = built.avutil;
    const QString avutil = QString::fromStdString(built.avutil);
    for (const Case &c : {Case{"missing library", noCodec,
                               QStringLiteral("The movie encoder library \u201Clibtarnwell-no-such-codec.so.1\u201D "
                                              "could not be loaded (")},
                          Case{"missing function", noScaler,
                               QStringLiteral("The movie encoder library \u201C%1\u201D has no function "
                                              "\u201Csws_getContext\u201D.")
                                   .arg(avutil)}}) {
        SCOPED_TRACE(c.what);
        const FFmpegLibraries libraries(c.sonames);
        EXPECT_FALSE(libraries.loaded());
        // Compared by its beginning, because the text after the open bracket comes from the
        // system's loader and varies.
        EXPECT_TRUE(libraries.failure().startsWith(c.message)) << libraries.failure().toStdString();
        // The sink passes on the library set's own message unchanged, and must do so before it
        // creates the file.
        EXPECT_EQ(errorOf([&] { MovieSink(path(), 64, 48, 15, libraries); }), libraries.failure());
        EXPECT_FALSE(QFile::exists(path()));
    }

    ASSERT_TRUE(FFmpegLibraries::shared().loaded()) << FFmpegLibraries::shared().failure().toStdString();
    MovieSink sink(path(), 64, 48, 15);
    write(sink, {painted(64, 48, gradient).image});
    const auto probe = movietest::probe(path());
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, "h264");
    EXPECT_EQ(probe->frames, 1);
}

} // namespace
