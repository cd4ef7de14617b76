// The drawn tool icons, the menu glyphs and the privacy glyph, probed by
// their pixels.

#include "app/ui/MenuGlyphs.h"
#include "app/ui/PatientPrivacyGlyph.h"
#include "app/ui/ShapeToolIcon.h"
#include "base/RawValue.h"
#include "pane/CTWindowPreset.h"
#include "support/WidgetApplication.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QColor accent(255, 0, 0);
const QColor stroke(0, 0, 255);

bool isOpaque(QColor pixel)
{
    return pixel.alpha() > 128;
}

bool isAccent(QColor pixel)
{
    return pixel.alpha() > 128 && pixel.red() > 200 && pixel.blue() < 60;
}

bool isStroke(QColor pixel)
{
    return pixel.alpha() > 128 && pixel.blue() > 150 && pixel.red() < 60;
}

int count(const QImage &image, const std::function<bool(QColor)> &matches)
{
    return widgettest::countPixels(image, image.rect(), matches);
}

// How many pixels of the column (or row) are drawn, from first to last.
int runAlongColumn(const QImage &image, int x, const std::function<bool(QColor)> &matches)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        if (matches(image.pixelColor(x, y))) {
            first = first < 0 ? y : first;
            last = y;
        }
    return first < 0 ? 0 : last - first + 1;
}

int runAlongRow(const QImage &image, int y, const std::function<bool(QColor)> &matches)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (matches(image.pixelColor(x, y))) {
            first = first < 0 ? x : first;
            last = x;
        }
    return first < 0 ? 0 : last - first + 1;
}

QImage toolIcon(DrawTool tool, QSizeF size, qreal ratio)
{
    return shapeToolIconImage(tool, size, accent, stroke, ratio).convertToFormat(QImage::Format_ARGB32);
}

// The glyph's pixels as device pixels, without their ratio.
QImage pixels(const QImage &image)
{
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    copy.setDevicePixelRatio(1);
    return copy;
}

} // namespace

TEST(ShapeToolIcon, ToolsWithoutGeometryDrawNothing)
{
    widgettest::ensureApplication();
    for (const DrawTool tool : {DrawTool::zoom, DrawTool::annotate, DrawTool::cursor, DrawTool::arrow,
                                DrawTool::pan, DrawTool::slices}) {
        const QImage image = toolIcon(tool, QSizeF(24, 20), 4);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(count(image, isOpaque), 0) << rawValue(tool).toStdString();
    }
}

TEST(ShapeToolIcon, EveryShapeToolStrokesItsOutlineAndMarksItsHandles)
{
    widgettest::ensureApplication();
    struct Case {
        DrawTool tool;
        int handles;
    };
    const Case cases[] = {
        {DrawTool::measure, 2},     {DrawTool::angle, 3},         {DrawTool::circleAngle, 3},
        {DrawTool::perpendicular, 4}, {DrawTool::openPolygon, 4}, {DrawTool::closedPolygon, 4},
        {DrawTool::voi, 0},         {DrawTool::roi, 1},           {DrawTool::square, 2},
        {DrawTool::freehand, 1},
    };
    // At ten pixels per grid unit a handle dot covers about 25 × 25 × π/4 ≈ 490
    // pixels; dots are drawn over the stroke, so each shows whole.
    for (const Case &c : cases) {
        const QImage image = toolIcon(c.tool, QSizeF(24, 20), 10);
        EXPECT_GT(count(image, isStroke), 500) << rawValue(c.tool).toStdString();
        const int dots = count(image, isAccent);
        EXPECT_NEAR(dots, c.handles * 490, c.handles * 60 + 1) << rawValue(c.tool).toStdString();
    }
}

TEST(ShapeToolIcon, HalfTheSizeHalvesStrokesAndDots)
{
    widgettest::ensureApplication();
    // Perpendicular Lines: a horizontal line at y 10 and a vertical one at
    // x 11, handle dots at the four ends.
    const QImage full = pixels(toolIcon(DrawTool::perpendicular, QSizeF(24, 20), 10));
    const QImage half = pixels(toolIcon(DrawTool::perpendicular, QSizeF(12, 10), 10));
    ASSERT_EQ(full.size(), QSize(240, 200));
    ASSERT_EQ(half.size(), QSize(120, 100));
    // The horizontal line's thickness, away from the dots and the crossing.
    const int fullLine = runAlongColumn(full, 60, isStroke);
    const int halfLine = runAlongColumn(half, 30, isStroke);
    EXPECT_NEAR(fullLine, 12.5, 1.5);
    EXPECT_NEAR(halfLine, 6.25, 1.5);
    // The dots: a quarter of the area, half the diameter.
    const int fullDots = count(full, isAccent);
    const int halfDots = count(half, isAccent);
    EXPECT_NEAR(double(fullDots) / halfDots, 4.0, 0.5);
    // The dot at the line's left end (2, 10).
    EXPECT_NEAR(runAlongColumn(full, 20, isAccent), 25, 1.5);
    EXPECT_NEAR(runAlongColumn(half, 10, isAccent), 12.5, 1.5);
}

TEST(ShapeToolIcon, StretchesEachAxisApart)
{
    widgettest::ensureApplication();
    // Ten pixels per unit across, five down: the horizontal line is 6.25
    // thick, the vertical one 12.5 wide.
    const QImage image = pixels(shapeToolIconImage(DrawTool::perpendicular, QSizeF(240, 100), accent, stroke));
    ASSERT_EQ(image.size(), QSize(240, 100));
    EXPECT_NEAR(runAlongColumn(image, 60, isStroke), 6.25, 1.5);
    EXPECT_NEAR(runAlongRow(image, 30, isStroke), 12.5, 1.5);
}

TEST(ShapeToolIcon, UnusableFramesDrawNothing)
{
    widgettest::ensureApplication();
    EXPECT_TRUE(shapeToolIconImage(DrawTool::roi, QSizeF(0, 20), accent, stroke).isNull());
    EXPECT_TRUE(shapeToolIconImage(DrawTool::roi, QSizeF(NAN, 20), accent, stroke).isNull());
    EXPECT_TRUE(shapeToolIconImage(DrawTool::roi, QSizeF(1e9, 20), accent, stroke).isNull());
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawShapeToolIcon(painter, QRectF(0, 0, INFINITY, 10), DrawTool::roi, accent, stroke);
    painter.end();
    EXPECT_EQ(count(image.convertToFormat(QImage::Format_ARGB32), isOpaque), 0);
}

TEST(MenuGlyphs, WindowAssetsByExactPresetName)
{
    widgettest::ensureApplication();
    const std::pair<const char *, const char *> cases[] = {
        {"Soft Tissue", "menu-torso"}, {"Lung", "menu-lung"},     {"Bone", "menu-bone"},
        {"Brain", "menu-brain"},       {"Liver", "tool-liver"},   {"Mediastinum", "menu-heart"},
        {"Vascular", "menu-vessel"},   {"soft tissue", "menu-custom"}, {"My Window", "menu-custom"},
        {"", "menu-custom"},
    };
    for (const auto &[name, asset] : cases)
        EXPECT_EQ(MenuGlyphs::windowAsset(QString::fromUtf8(name)), asset) << name;
    // Every built-in preset has its own icon.
    for (const CTWindowPreset &preset : CTWindowPreset::standard())
        EXPECT_NE(MenuGlyphs::windowAsset(preset.name), "menu-custom") << preset.name.toStdString();
}

TEST(MenuGlyphs, ThicknessBarHeights)
{
    widgettest::ensureApplication();
    const std::pair<int, double> cases[] = {{1, 0.7}, {3, 1.6}, {5, 2.6}, {10, 4.3}, {20, 7.0},
                                            {2, 1.0}, {15, 1.0}, {0, 1.0}, {-5, 1.0}};
    for (const auto &[millimetres, height] : cases)
        EXPECT_DOUBLE_EQ(MenuGlyphs::thicknessBarHeight(millimetres), height) << millimetres;

    // Drawn: a bar 12 wide centred on y 7, as high as its table entry.
    const auto barHeight = [](int millimetres) {
        const QImage image = pixels(MenuGlyphs::thicknessGlyph(millimetres, 10));
        EXPECT_EQ(image.size(), QSize(140, 140));
        EXPECT_EQ(runAlongRow(image, 70, isOpaque), 120);
        return runAlongColumn(image, 70, isOpaque);
    };
    EXPECT_NEAR(barHeight(20), 70, 2);
    EXPECT_NEAR(barHeight(1), 7, 2);
    EXPECT_EQ(barHeight(2), barHeight(15));
    EXPECT_NEAR(barHeight(2), 10, 2);
    // A template: black only.
    const QImage bar = pixels(MenuGlyphs::thicknessGlyph(10));
    EXPECT_EQ(count(bar, [](QColor p) { return p.alpha() > 0 && (p.red() > 0 || p.green() > 0 || p.blue() > 0); }),
              0);
}

TEST(MenuGlyphs, GridGlyphOutlinesEveryCell)
{
    widgettest::ensureApplication();
    // Cells are outlines: count the separate outlines crossed along lines
    // through the glyph at ten pixels per point.
    const auto crossings = [](const QImage &image, bool alongRow, int at) {
        int runs = 0;
        bool inside = false;
        const int length = alongRow ? image.width() : image.height();
        for (int i = 0; i < length; ++i) {
            const bool drawn = isOpaque(alongRow ? image.pixelColor(i, at) : image.pixelColor(at, i));
            runs += drawn && !inside ? 1 : 0;
            inside = drawn;
        }
        return runs;
    };
    const QImage split = pixels(MenuGlyphs::gridGlyph(2, 2, true, 10));
    ASSERT_EQ(split.size(), QSize(140, 140));
    // Left half: two stacked cells (four horizontal edges); right half: one
    // tall cell (two).
    EXPECT_EQ(crossings(split, false, 35), 4);
    EXPECT_EQ(crossings(split, false, 105), 2);
    const QImage quad = pixels(MenuGlyphs::gridGlyph(2, 2, false, 10));
    EXPECT_EQ(crossings(quad, false, 105), 4);
    const QImage wide = pixels(MenuGlyphs::gridGlyph(1, 3, false, 10));
    EXPECT_EQ(crossings(wide, true, 70), 6);
    // Nothing for grids without cells or beyond any grid offered.
    for (const auto &[rows, columns] :
         {std::pair<std::int64_t, std::int64_t>{0, 3}, {-2, 3}, {3, 0}, {13, 12}, {INT64_MAX, INT64_MAX}}) {
        const QImage none = MenuGlyphs::gridGlyph(rows, columns, false);
        ASSERT_EQ(none.size(), QSize(14, 14));
        EXPECT_EQ(count(pixels(none), isOpaque), 0) << rows << "x" << columns;
    }
}

TEST(MenuGlyphs, PaletteSwatchStretchesTheGradient)
{
    widgettest::ensureApplication();
    const QImage swatch = pixels(MenuGlyphs::paletteSwatch(Palette::bw, 10));
    ASSERT_EQ(swatch.size(), QSize(140, 140));
    // Dark at the left, light at the right, inside the rounded frame.
    EXPECT_LT(swatch.pixelColor(25, 70).lightness(), 60);
    EXPECT_GT(swatch.pixelColor(115, 70).lightness(), 200);
    // Above and below the frame nothing is drawn.
    EXPECT_EQ(swatch.pixelColor(70, 10).alpha(), 0);
    EXPECT_EQ(swatch.pixelColor(70, 130).alpha(), 0);
}

TEST(MenuGlyphs, TintingKeepsTheCoverage)
{
    widgettest::ensureApplication();
    const QImage bar = MenuGlyphs::thicknessGlyph(20, 2);
    const QImage tinted = pixels(MenuGlyphs::tinted(bar, QColor(200, 220, 240)));
    EXPECT_EQ(count(tinted, isOpaque), count(pixels(bar), isOpaque));
    EXPECT_EQ(tinted.pixelColor(14, 14), QColor(200, 220, 240));
    EXPECT_TRUE(MenuGlyphs::tinted(QImage(), Qt::white).isNull());
}

TEST(PatientPrivacyGlyph, DrawsHeadShouldersAndSlash)
{
    widgettest::ensureApplication();
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawPatientPrivacyGlyph(painter, QRectF(0, 0, 300, 300), stroke);
    painter.end();
    const QImage drawn = image.convertToFormat(QImage::Format_ARGB32);
    // The head's top (its circle spans y 48 … 137 at x 146.5), a point of
    // the slash, the shoulders' start points; the head's centre is empty.
    EXPECT_TRUE(isStroke(drawn.pixelColor(146, 49)));
    EXPECT_TRUE(isStroke(drawn.pixelColor(150, 153)));
    EXPECT_TRUE(isStroke(drawn.pixelColor(41, 229)));
    EXPECT_TRUE(isStroke(drawn.pixelColor(253, 249)));
    EXPECT_FALSE(isOpaque(drawn.pixelColor(120, 92)));
    // One thin stroke: far from filled.
    const int strokePixels = count(drawn, isStroke);
    // About 870 long and 8.5 wide.
    EXPECT_GT(strokePixels, 5000);
    EXPECT_LT(strokePixels, 10000);
}
