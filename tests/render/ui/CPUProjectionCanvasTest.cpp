/*
 * Checks the widget that displays a CPU-rendered projection, with the real renderer replaced by
 * one under the test's control. HeldRenders records each render call and returns a future that
 * stays open until answer() fills it. The fixture shows a canvas with a request and runs the event
 * loop, so a canvas test starts with call 0 pending. Tests then answer, hide, change or destroy,
 * and look at the grabbed pixels, the accessible name, the number of calls or a call's stop token.
 */
#include "render/ui/CPUProjectionCanvas.h"

#include "render/ui/RenderedQImage.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace testloop;

void ensureApplication()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static. The application is never deleted and serves all later tests in the process.
    static int argc = 1;
    static char name[] = "tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

// Renders held open until the test answers them.
struct HeldRenders {
    // Calls in the order they were made, each with its stop token. The promise is kept here
    // because destroying an unfinished QPromise cancels its future.
    std::vector<std::pair<std::stop_token, std::shared_ptr<QPromise<CPUProjectionOutcome>>>> calls;

    CPUProjectionFrames::Render function()
    {
        // The function captures this, so the object must stay in place and outlive the canvas that
        // calls it.
        return [this](const CPUProjectionRequest &, int, std::stop_token token) {
            auto promise = std::make_shared<QPromise<CPUProjectionOutcome>>();
            promise->start();
            calls.emplace_back(std::move(token), promise);
            return promise->future();
        };
    }

    // The call must already be recorded and may be answered once only. The spin lets the canvas
    // receive the result before the test looks at it.
    void answer(std::size_t call, const CPUProjectionOutcome &outcome)
    {
        calls[call].second->addResult(outcome);
        calls[call].second->finish();
        spin(10);
    }
};

// Two calls give equal requests, which the identity test relies on.
CPUProjectionRequest request()
{
    CPUProjectionRequest r;
    r.identity.width = 200;
    r.identity.height = 200;
    return r;
}

// Red, green, blue and white quadrants, in the renderer's blue-green-red order.
RenderedImage quadrants()
{
    std::vector<std::uint8_t> bytes{
        0, 0, 255, 255,   0, 255, 0, 255, // red, green
        255, 0, 0, 255,   255, 255, 255, 255, // blue, white
    };
    return {2, 2, SharedBytes::adopt(std::move(bytes))};
}

// The picture is stretched smoothly, so a quadrant's centre carries a trace
// of its neighbours.
bool near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) <= 8 && std::abs(qGreen(a) - b.green()) <= 8
        && std::abs(qBlue(a) - b.blue()) <= 8;
}

int countPixels(const QImage &image, const std::function<bool(QRgb)> &test)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixel(x, y));
    return count;
}

class CPUProjectionCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is made.
        ensureApplication();
        canvas = std::make_unique<CPUProjectionCanvas>(nullptr, renders.function());
        // At 100 by 100 the four quadrants of the test picture have their centres at 25 and 75.
        canvas->resize(100, 100);
        canvas->setRequest(request());
        canvas->show();
        spin(10);
    }

    QImage grab() { return canvas->grab().toImage(); }

    // Declared before the canvas and so destroyed after it, as the canvas holds a function that
    // points here.
    HeldRenders renders;
    std::unique_ptr<CPUProjectionCanvas> canvas;
};

} // namespace

TEST(RenderedQImage, WrapsTheBytesWithoutCopying)
{
    const RenderedImage image = quadrants();
    const QImage wrapped = renderedQImage(image);
    // Equal addresses prove that the pixels were not copied.
    EXPECT_EQ(wrapped.constBits(), image.bytes.data());
    EXPECT_EQ(wrapped.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(wrapped.pixel(1, 1), qRgb(255, 255, 255));
    // A 3 by 2 picture needs 24 bytes, but the four pixels supply 16.
    EXPECT_TRUE(renderedQImage({3, 2, image.bytes}).isNull()) << "too few bytes for the size";
}

TEST_F(CPUProjectionCanvasTest, StretchesThePictureOverThePane)
{
    ASSERT_EQ(renders.calls.size(), 1u) << "shown with a request: rendering starts";
    renders.answer(0, CPUProjectionOutcome::ofImage(quadrants()));
    const QImage shot = grab();
    EXPECT_TRUE(near(shot.pixel(25, 25), Qt::red));
    EXPECT_TRUE(near(shot.pixel(75, 25), Qt::green));
    EXPECT_TRUE(near(shot.pixel(25, 75), Qt::blue));
    EXPECT_TRUE(near(shot.pixel(75, 75), Qt::white));
    EXPECT_EQ(canvas->accessibleName(), QStringLiteral("CPU-rendered projection"));
}

TEST_F(CPUProjectionCanvasTest, ShowsAFailedPreviewsMessageInWhiteOnBlack)
{
    renders.answer(0, CPUProjectionOutcome::ofFailure(QStringLiteral("Unable to display the CPU-rendered image.")));
    const QImage shot = grab();
    EXPECT_EQ(shot.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_GT(countPixels(shot, [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }), 10);
    // Smoothed text edges give greys, whose three channels are equal, so they pass; one tinted
    // pixel fails.
    EXPECT_EQ(countPixels(shot, [](QRgb p) { return qRed(p) != qGreen(p) || qGreen(p) != qBlue(p); }), 0)
        << "white and greys only";
    EXPECT_EQ(canvas->accessibleName(), QStringLiteral("Unable to display the CPU-rendered image."));
}

TEST_F(CPUProjectionCanvasTest, ShowsABusyIndicatorWhileRendering)
{
    const QImage shot = grab();
    EXPECT_EQ(shot.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_GT(countPixels(shot.copy(35, 35, 30, 30), [](QRgb p) { return qRed(p) > 60; }), 5)
        << "bars near the centre";
    // Looks at the left 30 columns over the full height, well away from the centre.
    EXPECT_EQ(countPixels(shot.copy(0, 0, 30, 100), [](QRgb p) { return p != qRgb(0, 0, 0); }), 0)
        << "nothing else";
    EXPECT_EQ(canvas->accessibleName(), QStringLiteral("Rendering CPU projection"));
}

TEST_F(CPUProjectionCanvasTest, LetsMouseEventsThrough)
{
    EXPECT_TRUE(canvas->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(CPUProjectionCanvasTest, RendersAgainOnlyWhenTheIdentityChanges)
{
    canvas->setRequest(request());
    spin(10);
    EXPECT_EQ(renders.calls.size(), 1u);
    CPUProjectionRequest other = request();
    // One changed display value is enough to make a different identity.
    other.identity.params.display[1] = 300;
    canvas->setRequest(other);
    renders.answer(0, CPUProjectionOutcome::ofImage(quadrants()));
    EXPECT_EQ(renders.calls.size(), 2u);
}

TEST_F(CPUProjectionCanvasTest, HidingAndDestroyingStopTheRender)
{
    canvas->hide();
    // Checked without running the event loop: the stop must be requested within hide() itself.
    EXPECT_TRUE(renders.calls[0].first.stop_requested());
    canvas->show();
    spin(10);
    ASSERT_EQ(renders.calls.size(), 2u) << "shown again: rendering starts again";
    canvas.reset();
    EXPECT_TRUE(renders.calls[1].first.stop_requested());
    // The answer comes after the canvas is gone, so its delivery must not reach the destroyed
    // widget.
    renders.answer(1, CPUProjectionOutcome::ofImage(quadrants()));
}
