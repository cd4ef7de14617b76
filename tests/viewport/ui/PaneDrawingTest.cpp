// The overlay's painting, on a plain image: each family of strokes lands
// where its geometry says, in its colour.

#include "viewport/ui/PaneDrawing.h"

#include "measure/MeasureFixture.h"
#include "measure/ViewFixture.h"
#include "measure/ui/MeasurementColor.h"
#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace viewporttest;

namespace {

// A 200 × 200 view of the table plane at 1 mm a point, centred on the origin.
Camera view()
{
    return viewtest::tableCamera();
}

QImage paint(const std::function<void(QPainter &)> &draw)
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image;
}

MarkStyle style()
{
    MarkStyle s;
    s.labels = viewtest::fixedLabels();
    s.lineWidth = 2;
    return s;
}

ImageMeasurement numbered(ImageMeasurement mark, std::int64_t number)
{
    mark.number = number;
    return mark;
}

} // namespace

TEST(PaneDrawing, MarkIsStrokedInItsColourWithALabelBox)
{
    useDefaultPreferences();
    const ImageMeasurement length = numbered(measuretest::mark(DrawTool::measure, {-60, 0, 0}, {60, 0, 0}), 2);
    const QColor colour = measurementColor(length);
    const QImage image = paint([&](QPainter &p) { drawMeasurement(length, view(), p, true, std::nullopt, style()); });
    EXPECT_GT(count(image, QRect(50, 98, 100, 5), [&](QColor c) { return near(c, colour, 30); }), 80);
    const auto label = labelFrame(length, view(), style().labels);
    ASSERT_TRUE(label);
    // The label box: dark grey (black at 0.72 over black stays black), the
    // text inside it in the mark's colour.
    EXPECT_GT(count(image, label->frame.toRect(), [&](QColor c) { return near(c, colour, 60); }), 3);

    // Hidden marks draw nothing at all.
    const ImageMeasurement away = numbered(measuretest::mark(DrawTool::measure, {-60, 0, 30}, {60, 0, 30}), 2);
    const QImage none = paint([&](QPainter &p) { drawMeasurement(away, view(), p, true, std::nullopt, style()); });
    EXPECT_EQ(count(none, none.rect(), [](QColor c) { return !isBlack(c); }), 0);
}

TEST(PaneDrawing, ArrowHeadAndAnnotationColour)
{
    ImageMeasurement arrow = numbered(measuretest::mark(DrawTool::arrow, {-60, 0, 0}, {40, 0, 0}), 3);
    const QColor orange = QColor::fromRgbF(1.0f, 0.65f, 0.19f);
    const QImage image = paint([&](QPainter &p) { drawMeasurement(arrow, view(), p, false, std::nullopt, style()); });
    // The two head strokes run back from the tip (140, 100), 9 points long.
    const auto orangeish = [&](QColor c) { return near(c, orange, 50); };
    EXPECT_GE(count(image, QRect(130, 94, 9, 5), orangeish), 2);
    EXPECT_GE(count(image, QRect(130, 102, 9, 5), orangeish), 2);
    EXPECT_EQ(count(image, QRect(120, 80, 10, 12), orangeish), 0);
}

TEST(PaneDrawing, OverlayDrawsLeadersAndRedMaximumMarkers)
{
    const auto pet = measuretest::uniformVolume({}, 1); // 9³ voxels of 4 mm from the origin
    Camera camera = view();
    camera.center = {16, 16, 16};
    OverlayScene scene;
    scene.camera = camera;
    scene.size = {200, 200};
    scene.accent = Qt::green;
    scene.marksStyle = style();
    scene.emission = pet;
    scene.maximumPoints = {{16, 16, 16}, {16, 16, 40}}; // the second is off the plane
    scene.showsLetters = false;

    ImageMeasurement circle = numbered(measuretest::mark(DrawTool::roi, {16, 16, 16}, {26, 16, 16}), 2);
    StatisticsCard card{circle, QRectF(150, 20, 40, 30), Pane::axial, {}, StatisticsCard::referenceSize, false};
    scene.cards = {card};
    const QImage image = paint([&](QPainter &p) { drawOverlay(p, scene); });
    // The marker at the projected maximum (100, 100), red over black.
    EXPECT_GT(count(image, QRect(96, 96, 9, 9), isRed), 3);
    // Nothing at the off-plane point's place (same x, y): only one marker,
    // and the leader in the mark's colour between the circle and the card.
    // Mark 2 takes the second palette colour, green above red and blue.
    const auto connector = card.connector(camera, Pane::axial, {});
    ASSERT_TRUE(connector);
    const QPointF middle = (connector->start + connector->end) / 2;
    EXPECT_GT(count(image, QRect(middle.toPoint() - QPoint(3, 3), QSize(7, 7)),
                    [](QColor c) { return !isBlack(c) && c.green() > c.red() && c.green() > c.blue(); }),
              1);
}

TEST(PaneDrawing, LettersAreWhiteOrRed)
{
    OverlayScene scene;
    scene.camera = view();
    scene.size = {200, 200};
    scene.marksStyle = style();
    const QImage white = paint([&](QPainter &p) { drawOverlay(p, scene); });
    EXPECT_GT(count(white, QRect(4, 92, 16, 16), isWhitish), 3);
    EXPECT_EQ(count(white, QRect(4, 92, 16, 16), isRed), 0);
    scene.redLetters = true;
    scene.leadingWindowBar = true;
    const QImage red = paint([&](QPainter &p) { drawOverlay(p, scene); });
    EXPECT_GT(count(red, QRect(30, 92, 16, 16), isRed), 3);
    EXPECT_EQ(count(red, QRect(4, 92, 16, 16), isRed), 0);
}
