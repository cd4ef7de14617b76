// The planar NM viewer: counts coloured through the palette up to the
// ceiling, the orange region ellipse, the readouts and wheel stepping.

#include "viewport/ui/PlanarNMView.h"

#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"

#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace viewporttest;

namespace {

// A frame of 4 × 2 counts: left half 0, right half at the ceiling.
ReferenceCapture frameOf(std::vector<float> counts, float peak)
{
    // The picture takes 4 × 2 × 4 = 32 equal bytes, so it has no pattern of its own: a difference
    // between pixels on screen has to come from the counts. Callers pass eight counts, one for
    // each pixel.
    ReferenceCapture capture;
    capture.image.width = 4;
    capture.image.height = 2;
    capture.image.rgba = std::make_shared<std::vector<std::uint8_t>>(32, 128);
    capture.counts = std::make_shared<std::vector<float>>(std::move(counts));
    capture.peak = peak;
    return capture;
}

ReferenceSeries seriesOf(std::vector<ReferenceCapture> frames)
{
    ReferenceSeries series;
    series.frames = std::move(frames);
    return series;
}

// Each palette takes 1024 bytes, 256 entries of four, so entry 255 starts at byte 1020 of its row.
// The table pointer is used unchecked; a caller has to assert that the tables exist first.
QColor paletteEntry(Palette palette, int entry)
{
    const QByteArray *tables = paletteLookupTables();
    const auto *row = reinterpret_cast<const std::uint8_t *>(tables->constData()) + paletteIndex(palette) * 1024;
    return QColor(row[entry * 4], row[entry * 4 + 1], row[entry * 4 + 2]);
}

// Stands in for the owner of the frame index. The binding captures `this`, so an Index has to
// outlive the view and stay at its address; the tests declare it before the view for that reason.
struct Index {
    int value = 0;
    PlanarNMView::Binding<int> binding()
    {
        return {[this] { return value; }, [this](int v) { value = v; }};
    }
};

} // namespace

TEST(PlanarNMView, CountsTakeTheFirstAndLastPaletteEntries)
{
    useDefaultPreferences();
    ASSERT_TRUE(paletteLookupTables());
    Index index;
    // Read row by row, the first pixel has 0 counts and the last has 5000, five times the ceiling
    // of 1000. The two samples below hit just these, so the last one also shows that counts over
    // the ceiling stay at entry 255.
    PlanarNMView view(seriesOf({frameOf({0, 0, 1000, 1000, -3, 0, 1000, 5000}, 1000)}), index.binding(), false,
                      std::nullopt, [] {});
    view.setPalette(Palette::geColor);
    grabAt(view, {400, 200}, 120);
    // The coloured image may not be ready after the first grab, so the colours are read from a
    // second one taken once it exists.
    ASSERT_TRUE(settleUntil([&] { return !view.colouredImage().isNull(); }));
    const QImage shown = grabAt(view, {400, 200}, 60);
    // The frame fills 400 × 200 at scale 100; sample the middle of a pixel.
    EXPECT_TRUE(near(shown.pixelColor(50, 50), paletteEntry(Palette::geColor, 0), 6));
    EXPECT_TRUE(near(shown.pixelColor(350, 150), paletteEntry(Palette::geColor, 255), 6));
    EXPECT_EQ(view.frameText(), "Frame 1/1");
    EXPECT_FALSE(view.showsPlayButton());
}

TEST(PlanarNMView, CeilingLevelAndTheRegionEllipse)
{
    useDefaultPreferences();
    Index index;
    std::vector<float> counts(8, 10);
    PlanarNMView view(seriesOf({frameOf(counts, 1000), frameOf(counts, 300)}), index.binding(), true, std::nullopt,
                      [] {});
    // Half of the first frame's peak of 1000 gives the 500 in the readout; the second frame's 300
    // does not lower it.
    view.setLevel(0.5);
    EXPECT_EQ(view.ceilingReadout(), "500 counts");
    grabAt(view, {400, 200});
    // Drag from the frame's top-left corner to its bottom-right.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseMove(&view, QPoint(200, 100));
    QTest::mouseMove(&view, QPoint(398, 198));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(398, 198));
    ASSERT_TRUE(view.region());
    // All eight pixels count: 8 × 10 = 80. Even a corner pixel's centre, (50, 50), lies inside the
    // ellipse around (200, 100) with half axes 198 and 98, as 0.57 + 0.26 is below 1.
    EXPECT_EQ(view.regionText(), QStringLiteral("ROI \u00b7 Sum 80.0 \u00b7 Mean 10.00 counts"));
    const QImage image = grabAt(view, {400, 200}, 60);
    // The orange ellipse crosses the frame's vertical middle at its left edge.
    EXPECT_GT(count(image, QRect(0, 90, 6, 20), [](QColor c) { return c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 80; }), 1);
}

TEST(PlanarNMView, WheelStepsWithinTheSeries)
{
    useDefaultPreferences();
    Index index;
    std::vector<float> counts(8, 1);
    PlanarNMView view(seriesOf({frameOf(counts, 1), frameOf(counts, 1), frameOf(counts, 1)}), index.binding(), true,
                      std::nullopt, [] {});
    grabAt(view, {200, 100});
    // The distance goes in as the pixel delta and the angle delta stays empty, as from a touchpad.
    // sendEvent delivers at once, so the index can be read right after the call.
    const auto scroll = [&](QPoint pixels) {
        QWheelEvent event(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), pixels, QPoint(), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &event);
    };
    // Three pixels are too little for a step; the five that follow bring the first one.
    scroll({0, 3});
    EXPECT_EQ(index.value, 0);
    scroll({0, 5});
    EXPECT_EQ(index.value, 1);
    scroll({0, 80});
    EXPECT_EQ(index.value, 2); // no wrap past the last frame
    EXPECT_TRUE(view.showsPlayButton());
}

TEST(PlanarNMView, WithoutFramesIsBlackAndOutOfRangeIndexIsClamped)
{
    useDefaultPreferences();
    Index index{7};
    PlanarNMView empty(ReferenceSeries{}, index.binding(), true, std::nullopt, [] {});
    const QImage image = grabAt(empty, {120, 80});
    EXPECT_TRUE(isBlack(image.pixelColor(60, 40)));
    std::vector<float> counts(8, 1);
    // The same index of 7 is now read against two frames, and the view shows the last of them,
    // frame 1.
    PlanarNMView view(seriesOf({frameOf(counts, 1), frameOf(counts, 1)}), index.binding(), false, std::nullopt, [] {});
    EXPECT_EQ(view.frameIndex(), 1);
}

TEST(PlanarNMView, BoundPlaybackIsToggledNotAdvanced)
{
    useDefaultPreferences();
    Index index;
    bool playing = false;
    std::vector<float> counts(8, 1);
    // With a play binding the state lives in the caller's variable. The view writes true into it
    // but does not step the frames itself, so the index is still 0 after the 300 ms wait.
    PlanarNMView view(seriesOf({frameOf(counts, 1), frameOf(counts, 1)}), index.binding(), true,
                      PlanarNMView::Binding<bool>{[&] { return playing; }, [&](bool v) { playing = v; }}, [] {});
    view.show();
    view.togglePlay();
    EXPECT_TRUE(playing);
    settle(300);
    EXPECT_EQ(index.value, 0);
}
