/*
 * Drives the scheduling of preview and polish renders with a render function whose results the
 * tests release by hand. A request goes in through update() or offer(), settle() lets its render
 * start, the test finishes that call with an outcome, and another settle() delivers it. Requests
 * larger than the preview limit then wait for the polish delay and render once more at a higher
 * limit. The last test uses the default render function instead.
 */
#include "render/CPUProjectionFrames.h"

#include "support/TestApplication.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace testloop;

// Has to stay well above the 5 that settle() spins, or a polish could start during it.
// waitForPolish() grows along with it: 3 × 30 = 90.
constexpr int polishDelay = 30;

// Renders that the test finishes by hand, in any order.
struct HeldRenders {
    struct Call {
        CPUProjectionRequest request;
        int maxSide = 0;
        std::stop_token token;
        // QPromise cannot be copied. The shared pointer keeps Call copyable and the promise alive
        // until the test finishes it.
        std::shared_ptr<QPromise<CPUProjectionOutcome>> promise;

        void finish(const CPUProjectionOutcome &outcome)
        {
            // The result has to be added first, because a finished promise accepts no more
            // results.
            promise->addResult(outcome);
            promise->finish();
        }
    };
    std::vector<Call> calls;

    CPUProjectionFrames::Render function()
    {
        // Captures this, so the HeldRenders object must outlive whoever holds the function.
        return [this](const CPUProjectionRequest &request, int maxSide, std::stop_token token) {
            auto promise = std::make_shared<QPromise<CPUProjectionOutcome>>();
            // Marks the future as running, as a real render would be, until finish() is called.
            promise->start();
            calls.push_back({request, maxSide, std::move(token), promise});
            return promise->future();
        };
    }
};

// Enough for queued calls and watcher results, well short of a polish wait.
void settle()
{
    spin(5);
}

void waitForPolish()
{
    spin(polishDelay * 3);
}

// The defaults name the same two volumes, so requests that differ in size or level alone count as
// the same volumes with another view. A null name leaves that volume out of the identity.
CPUProjectionRequest request(int width, int height, const char *anatomy = "{00000000-0000-0000-0000-00000000000a}",
                             const char *emission = "{00000000-0000-0000-0000-00000000000e}", float level = 40)
{
    CPUProjectionRequest r;
    r.identity.width = width;
    r.identity.height = height;
    r.identity.params.display = {400, level, 0, 10};
    if (anatomy)
        r.identity.anatomy = QUuid::fromString(QLatin1String(anatomy));
    if (emission)
        r.identity.emission = QUuid::fromString(QLatin1String(emission));
    return r;
}

// A picture whose width tells the renders apart.
CPUProjectionOutcome picture(int width)
{
    // One row of zero bytes at four per pixel: picture(312) holds 1248 bytes.
    return CPUProjectionOutcome::ofImage({width, 1, SharedBytes::adopt(std::vector<std::uint8_t>(std::size_t(width) * 4))});
}

class CPUProjectionFramesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dicomtest::ensureCoreApplication();
        frames = std::make_unique<CPUProjectionFrames>(nullptr, renders.function());
        frames->setPolishDelay(polishDelay);
    }

    // Zero stands for no picture; the tests finish renders with widths of 299 and more.
    int imageWidth() const { return frames->image() ? frames->image()->width : 0; }

    // Declared before frames and so destroyed after it, because the render function held by frames
    // points back here.
    HeldRenders renders;
    std::unique_ptr<CPUProjectionFrames> frames;
};

} // namespace

TEST_F(CPUProjectionFramesTest, SmallRequestsGetPreviewsOnly)
{
    const auto r = request(300, 200);
    frames->update(r);
    settle();
    ASSERT_EQ(renders.calls.size(), 1u);
    // This is the limit handed to the render, not the size of the picture: the request itself is
    // 300 wide.
    EXPECT_EQ(renders.calls[0].maxSide, 312);
    renders.calls[0].finish(picture(300));
    waitForPolish();
    EXPECT_EQ(renders.calls.size(), 1u) << "300 is not above 312: no polish";
    EXPECT_EQ(imageWidth(), 300);
    EXPECT_EQ(frames->displayed(), r.identity);
    EXPECT_FALSE(frames->isRunning());
}

TEST_F(CPUProjectionFramesTest, LargerRequestsArePolishedAfterTheWait)
{
    // 313 is the smallest width above the preview limit of 312, so it is the first to earn a
    // polish.
    const auto r = request(313, 100);
    frames->update(r);
    settle();
    renders.calls[0].finish(picture(312));
    settle();
    EXPECT_EQ(imageWidth(), 312);
    EXPECT_TRUE(frames->isPolishing());
    EXPECT_EQ(renders.calls.size(), 1u) << "nothing before the wait is over";
    waitForPolish();
    ASSERT_EQ(renders.calls.size(), 2u);
    EXPECT_EQ(renders.calls[1].maxSide, 900);
    // The limit of 900 exceeds the longer side of 313, so the scale stays at 1.
    EXPECT_EQ(renders.calls[1].request.outputSize(900), (CPUProjectionRequest::Size{313, 100})) << "never enlarged";
    renders.calls[1].finish(picture(313));
    settle();
    EXPECT_EQ(imageWidth(), 313);
    EXPECT_FALSE(frames->isPolishing());
    EXPECT_FALSE(frames->isRunning());
}

TEST_F(CPUProjectionFramesTest, AChangeDuringTheWaitStartsANewGeneration)
{
    frames->update(request(400, 400));
    settle();
    renders.calls[0].finish(picture(312));
    settle();
    ASSERT_TRUE(frames->isPolishing());
    // Remembered during the wait, so that the update below can be seen to move on to a later
    // generation.
    const qint64 waiting = frames->generation();
    const auto next = request(400, 400, "{00000000-0000-0000-0000-00000000000a}",
                              "{00000000-0000-0000-0000-00000000000e}", 60);
    frames->update(next);
    EXPECT_GT(frames->generation(), waiting);
    EXPECT_EQ(imageWidth(), 312) << "same volumes: the old picture stays until the new preview";
    // Lasts beyond the old polish's due time. Had that polish survived, a render at 900 would
    // appear among the calls.
    waitForPolish();
    ASSERT_EQ(renders.calls.size(), 2u) << "the abandoned polish never renders";
    EXPECT_EQ(renders.calls[1].maxSide, 312);
    EXPECT_EQ(renders.calls[1].request.identity, next.identity);
}

TEST_F(CPUProjectionFramesTest, RequestsDuringAPreviewReplaceOneAnother)
{
    frames->update(request(400, 400));
    settle();
    // The first preview is still held open, so none of these may start. Each replaces the one
    // before, and levels 50 and 60 are never rendered.
    for (const float level : {50.0f, 60.0f, 70.0f})
        frames->update(request(400, 400, "{00000000-0000-0000-0000-00000000000a}",
                               "{00000000-0000-0000-0000-00000000000e}", level));
    settle();
    ASSERT_EQ(renders.calls.size(), 1u) << "one render at a time";
    renders.calls[0].finish(picture(312));
    // Long enough for a polish of the first preview to show up, had one been scheduled.
    waitForPolish();
    ASSERT_EQ(renders.calls.size(), 2u) << "no polish while a request waits";
    EXPECT_EQ(renders.calls[1].maxSide, 312);
    EXPECT_EQ(renders.calls[1].request.identity.params.display[1], 70) << "the latest request";
}

TEST_F(CPUProjectionFramesTest, OtherVolumesClearThePictureAndStopTheRender)
{
    frames->update(request(300, 200));
    settle();
    renders.calls[0].finish(picture(300));
    settle();
    // This second render is left unfinished on purpose, so that the change of volume has a running
    // render to stop.
    frames->update(request(300, 200, "{00000000-0000-0000-0000-00000000000a}",
                           "{00000000-0000-0000-0000-00000000000e}", 90));
    settle();
    ASSERT_EQ(renders.calls.size(), 2u);
    EXPECT_EQ(imageWidth(), 300) << "a window change keeps the picture";

    frames->update(request(300, 200, "{00000000-0000-0000-0000-00000000000a}",
                           "{00000000-0000-0000-0000-0000000000ff}"));
    // No events are processed before this check, so the clearing must happen inside update()
    // itself.
    EXPECT_FALSE(frames->image().has_value()) << "cleared at once, before any render";
    EXPECT_TRUE(renders.calls[1].token.stop_requested());

    // A stop is only a request, and the held render can still end with a picture. Once it has
    // ended, the request for the new volume becomes the third call.
    renders.calls[1].finish(picture(299));
    settle();
    EXPECT_FALSE(frames->image().has_value()) << "the stopped render's picture is dropped";
    ASSERT_EQ(renders.calls.size(), 3u);
    EXPECT_EQ(renders.calls[2].request.identity.emission,
              QUuid::fromString(QLatin1String("{00000000-0000-0000-0000-0000000000ff}")));
}

TEST_F(CPUProjectionFramesTest, TheSameIdentityTriggersNothing)
{
    const auto r = request(300, 200);
    frames->offer(r);
    settle();
    renders.calls[0].finish(picture(300));
    settle();
    // A separately built but equal request: identities are compared by value, so nothing new
    // starts.
    frames->offer(request(300, 200));
    waitForPolish();
    EXPECT_EQ(renders.calls.size(), 1u);
    frames->offer(request(301, 200));
    settle();
    EXPECT_EQ(renders.calls.size(), 2u) << "another size is another picture";
}

TEST_F(CPUProjectionFramesTest, ARenderEndingAfterCancelChangesNothing)
{
    frames->update(request(300, 200));
    settle();
    frames->cancel();
    EXPECT_TRUE(renders.calls[0].token.stop_requested());
    // The promise is still open after cancel(), so the result arrives late and must be ignored.
    renders.calls[0].finish(picture(300));
    waitForPolish();
    EXPECT_FALSE(frames->image().has_value());
    EXPECT_FALSE(frames->displayed().has_value());
    EXPECT_FALSE(frames->isRunning());
    EXPECT_EQ(renders.calls.size(), 1u);
}

TEST_F(CPUProjectionFramesTest, APolishLeavesThePreviewsMessage)
{
    frames->update(request(500, 300));
    settle();
    // At 500 wide the request is above 312, so a polish is due even though this preview fails.
    renders.calls[0].finish(CPUProjectionOutcome::ofFailure(QStringLiteral("Unable to display the CPU-rendered image.")));
    waitForPolish();
    EXPECT_EQ(frames->error(), QStringLiteral("Unable to display the CPU-rendered image."));
    ASSERT_EQ(renders.calls.size(), 2u) << "the polish follows the preview whatever its outcome";
    renders.calls[1].finish(picture(500));
    settle();
    EXPECT_EQ(imageWidth(), 500);
    // The polish replaces the picture but leaves the message alone, so both exist side by side
    // until the next preview.
    EXPECT_EQ(frames->error(), QStringLiteral("Unable to display the CPU-rendered image."));

    // At 300 wide this request has a preview and no polish, so the preview alone must clear the
    // message.
    frames->update(request(300, 200, "{00000000-0000-0000-0000-00000000000a}",
                           "{00000000-0000-0000-0000-00000000000e}", 1));
    settle();
    renders.calls[2].finish(picture(300));
    settle();
    EXPECT_FALSE(frames->error().has_value()) << "a successful preview clears it";
}

TEST_F(CPUProjectionFramesTest, ACancelledPreviewShowsNoMessage)
{
    frames->update(request(300, 200));
    settle();
    // Unlike a failure, a cancelled outcome leaves no message, and the earlier lack of a picture
    // remains.
    renders.calls[0].finish(CPUProjectionOutcome::ofCancellation());
    waitForPolish();
    EXPECT_FALSE(frames->error().has_value());
    EXPECT_FALSE(frames->image().has_value());
    EXPECT_FALSE(frames->isRunning());
}

TEST_F(CPUProjectionFramesTest, RealRendersReachThePicture)
{
    // The default render function: a tiny scene without volumes renders the
    // background.
    auto real = std::make_unique<CPUProjectionFrames>();
    // The helper fills in the identity only. The scene stays without volumes even though the
    // identity names two, so the background is all there is to draw.
    CPUProjectionRequest r = request(40, 30);
    r.scene.inverseBackground = true;
    r.scene.palette[0] = {10, 20, 30};
    real->update(r);
    QElapsedTimer timer;
    timer.start();
    // A real render takes an unknown time, so this polls for up to five seconds where the other
    // tests use settle().
    while (!real->image() && timer.elapsed() < 5000)
        spin(5);
    ASSERT_TRUE(real->image().has_value());
    EXPECT_EQ(real->image()->width, 40);
    // Red is the third byte of a pixel.
    EXPECT_EQ(real->image()->bytes[2], 10) << "red of palette entry 0";
}
