/*
 * Checks that SymbolImage offers exactly the symbols listed here and renders each in the tint and
 * pixel size asked for. everySymbol() joins the two lists in file-name order for the comparison
 * with names() and for the drawing test, where coverage() counts the solid pixels and those of a
 * wrong colour. The remaining tests compare the symbols with each other and ask for names, sizes
 * and scales that must give a null image.
 */
#include "platform/ui/SymbolImage.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Every symbol the views name, in the order of their file names.
const QStringList usedSymbols = {
    "arrow.left.arrow.right", "book.closed", "checkmark", "chevron.down", "chevron.left", "chevron.right",
    "circle.dashed", "cube", "cube.transparent", "display", "doc.text", "externaldrive", "gearshape", "house", "info.circle",
    "keyboard", "magnifyingglass", "pause.fill", "photo", "play.fill", "ruler", "slider.horizontal.3",
    "square.and.arrow.up.on.square", "square.dashed", "square.on.square", "square.stack.3d.up", "textformat", "tray",
    "waveform.path.ecg",
    "xmark.circle.fill", "xmark",
};

// The symbols of the menu bar's items.
const QStringList menuSymbols = {
    "arrow.down.right.and.arrow.up.left", "arrow.down.to.line", "arrow.up.left.and.arrow.down.right",
    "arrow.up.to.line", "arrow.uturn.backward", "arrow.uturn.forward", "command", "document.on.clipboard",
    "document.on.document", "equal", "eye", "eye.slash", "macwindow", "macwindow.badge.plus", "minus.rectangle",
    "plus.magnifyingglass", "power", "questionmark.circle", "scissors", "selection.pin.in.out", "square",
    "square.2.layers.3d.top.filled", "trash", "xmark.rectangle",
};

// The joined list is also what the drawing test walks, so a symbol added to either list is checked
// for its pixels too.
QStringList everySymbol()
{
    // In the order of their file names ("eye.slash.svg" before "eye.svg").
    QStringList all = usedSymbols + menuSymbols;
    // The suffix decides where one name begins another: "square" alone would sort before
    // "square.stack.3d.up", but "square.svg" comes after "square.stack.3d.up.svg", because "t" is
    // less than "v".
    std::sort(all.begin(), all.end(),
              [](const QString &a, const QString &b) { return a + QStringLiteral(".svg") < b + QStringLiteral(".svg"); });
    return all;
}

// Pixels drawn at least half opaque, and how many of them are not the tint.
struct Coverage {
    int drawn = 0;
    int offTint = 0;
};

// Looks at physical pixels, so an image of 16 by 16 at a ratio of 2 is scanned as 32 by 32. An
// image without pixels gives 0 and 0.
Coverage coverage(const QImage &image, const QColor &tint)
{
    Coverage result;
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const QColor pixel = plain.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            ++result.drawn;
            // One channel more than 3 levels away is enough to count the pixel as off the tint;
            // smaller differences pass as rounding.
            if (std::abs(pixel.red() - tint.red()) > 3 || std::abs(pixel.green() - tint.green()) > 3
                || std::abs(pixel.blue() - tint.blue()) > 3)
                ++result.offTint;
        }
    return result;
}

} // namespace

TEST(SymbolImage, HasEverySymbolTheViewsName)
{
    widgettest::ensureApplication();
    EXPECT_EQ(SymbolImage::names(), everySymbol());
}

TEST(SymbolImage, EverySymbolDrawsPixelsInTheTint)
{
    widgettest::ensureApplication();
    // Two clearly different colours, so a symbol drawn in a fixed colour of its own cannot match
    // both.
    const QColor tints[] = {QColor(220, 30, 40), QColor(20, 200, 90)};
    for (const QString &name : everySymbol())
        for (const QColor &tint : tints) {
            const QImage image = SymbolImage::image(name, QSizeF(16, 16), tint, 2.0);
            // Checked first, because a null image has no pixels and every check after it would
            // fail for the same reason.
            ASSERT_FALSE(image.isNull()) << name.toStdString();
            EXPECT_EQ(image.size(), QSize(32, 32)) << name.toStdString();
            EXPECT_EQ(image.devicePixelRatio(), 2.0);
            const Coverage drawn = coverage(image, tint);
            EXPECT_GE(drawn.drawn, 20) << name.toStdString();
            EXPECT_EQ(drawn.offTint, 0) << name.toStdString();
            // A filled frame would have 32 * 32 = 1024 solid pixels, so at least one must stay
            // clear.
            EXPECT_LT(drawn.drawn, 32 * 32) << name.toStdString() << " keeps its shape";
        }
}

TEST(SymbolImage, SymbolsAreDistinctPictures)
{
    widgettest::ensureApplication();
    for (qsizetype i = 0; i < usedSymbols.size(); ++i)
        for (qsizetype j = i + 1; j < usedSymbols.size(); ++j)
            EXPECT_NE(SymbolImage::image(usedSymbols[i], QSizeF(16, 16), Qt::black),
                      SymbolImage::image(usedSymbols[j], QSizeF(16, 16), Qt::black))
                << usedSymbols[i].toStdString() << " and " << usedSymbols[j].toStdString();
}

TEST(SymbolImage, UnknownNamesAndUnusableSizesGiveNullImages)
{
    widgettest::ensureApplication();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Close to real names, as the down, left and right chevrons exist, but there is no fallback to
    // a similar symbol.
    EXPECT_TRUE(SymbolImage::image("chevron.up", QSizeF(16, 16), Qt::black).isNull());
    EXPECT_TRUE(SymbolImage::image("", QSizeF(16, 16), Qt::black).isNull());
    EXPECT_TRUE(SymbolImage::image("../icons/tool-slab", QSizeF(16, 16), Qt::black).isNull());
    // From here on the name is a listed one, so the null image comes from the size or the scale
    // alone.
    EXPECT_TRUE(SymbolImage::image("xmark", QSizeF(0, 16), Qt::black).isNull());
    EXPECT_TRUE(SymbolImage::image("xmark", QSizeF(nan, 16), Qt::black).isNull());
    EXPECT_TRUE(SymbolImage::image("xmark", QSizeF(16, 16), Qt::black, nan).isNull());
    // Finite and positive, yet refused: even at one pixel per unit and four bytes per pixel this
    // would take 64 GB.
    EXPECT_TRUE(SymbolImage::image("xmark", QSizeF(1e9, 16), Qt::black).isNull());
}
