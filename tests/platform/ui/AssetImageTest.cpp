/*
 * Compares the icon names AssetImage offers with the lists below, then looks at the rendered
 * pixels: how many are drawn, in which colour and where in the frame. The lists are joined and
 * sorted into one expected list, while the drawing test walks names() itself, so it follows the
 * set without a list of its own. The last test asks for names and a size that must give a null
 * image.
 */
#include "platform/ui/AssetImage.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The command icons ("tool-" and the command's name; the import command's is
// "tool-import"), the CT window preset menu icons and the launcher's tiles.
const QStringList commandIcons = {
    "tool-layout", "tool-fit", "tool-sync", "tool-link", "tool-lines", "tool-zoom",
    "tool-pan", "tool-rotate", "tool-slices", "tool-flipVertical", "tool-flipHorizontal", "tool-voi",
    "tool-arrow", "tool-reset", "tool-cine", "tool-measure", "tool-roi", "tool-annotate",
    "tool-orthogonal", "tool-oblique", "tool-mip", "tool-slab", "tool-import", "tool-browser",
    "tool-prior", "tool-save", "tool-batchExport", "tool-snapshot", "tool-saveWorkspace",
    "tool-restoreWorkspace",
};
// One preset icon has the "tool-" prefix. The group a name stands in does not matter, as the lists
// are joined and sorted before the comparison.
const QStringList presetIcons = {
    "menu-torso", "menu-lung", "menu-bone", "menu-brain", "tool-liver", "menu-heart", "menu-vessel", "menu-custom",
};
// The launcher's tiles.
const QStringList launcherIcons = {"launcher-delete", "launcher-edit",   "launcher-export", "launcher-filter",   "launcher-help",
                                   "launcher-import", "launcher-launch", "launcher-settings", "launcher-report"};
// The inspector's window/level and overlay-text toggles.
const QStringList inspectorIcons = {"tool-window", "tool-hideText"};
// The workstation menus' items.
const QStringList menuIcons = {"tool-fusion", "tool-crosshair", "tool-ctWindow", "tool-lut", "tool-ct", "menu-gridPlus"};

// Each channel may differ by 3 levels, which leaves room for rounding in blended pixels: against a
// red of 40, 43 passes and 44 does not.
bool isTint(QColor pixel, QColor tint)
{
    return std::abs(pixel.red() - tint.red()) <= 3 && std::abs(pixel.green() - tint.green()) <= 3
           && std::abs(pixel.blue() - tint.blue()) <= 3;
}

} // namespace

TEST(AssetImage, HoldsTheCommandAndPresetIcons)
{
    widgettest::ensureApplication();
    ASSERT_EQ(commandIcons.size(), 30);
    ASSERT_EQ(presetIcons.size(), 8);
    // The list comparison covers order and duplicates as well as content, so names() must return
    // these 55 names sorted, each once.
    QStringList expected = commandIcons + presetIcons + launcherIcons + inspectorIcons + menuIcons;
    expected.sort();
    EXPECT_EQ(AssetImage::names(), expected);
}

TEST(AssetImage, EveryIconDrawsPixelsInTheTint)
{
    widgettest::ensureApplication();
    const QColor tint(40, 110, 230);
    for (const QString &name : AssetImage::names()) {
        const QImage image = AssetImage::image(name, QSizeF(30, 30), tint, 1.0)
                                 .convertToFormat(QImage::Format_ARGB32);
        // Stops the test on a wrong size, because the loops below read fixed coordinates up to 29.
        ASSERT_EQ(image.size(), QSize(30, 30)) << name.toStdString();
        int drawn = 0;
        int offTint = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Fainter pixels are the soft edges of the lines; they count neither as drawn nor
                // as off the tint.
                if (pixel.alpha() < 128)
                    continue;
                ++drawn;
                offTint += isTint(pixel, tint) ? 0 : 1;
            }
        // Line art: clearly drawn, far from a filled square.
        EXPECT_GE(drawn, 40) << name.toStdString();
        EXPECT_LE(drawn, 30 * 30 / 2) << name.toStdString();
        EXPECT_EQ(offTint, 0) << name.toStdString();
    }
}

TEST(AssetImage, KeepsTheSquareAspectInAWiderFrame)
{
    widgettest::ensureApplication();
    const QImage image = AssetImage::image("tool-layout", QSizeF(60, 30), Qt::black, 1.0);
    ASSERT_EQ(image.size(), QSize(60, 30));
    // Counts every pixel that is not fully transparent, so even a faint edge outside the square is
    // noticed.
    const auto opaqueIn = [&](int fromX, int toX) {
        int count = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = fromX; x < toX; ++x)
                count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        return count;
    };
    // A 30 wide square centred in a frame of 60 leaves (60 - 30) / 2 = 15 empty columns on each
    // side, so the icon lies in columns 15 to 44.
    EXPECT_EQ(opaqueIn(0, 15), 0);
    EXPECT_EQ(opaqueIn(45, 60), 0);
    EXPECT_GT(opaqueIn(15, 45), 40);
}

TEST(AssetImage, MissingNamesGiveNullImages)
{
    widgettest::ensureApplication();
    // The privacy toggle's glyph is painted, never loaded.
    EXPECT_TRUE(AssetImage::image("tool-hidePatientData", QSizeF(30, 30), Qt::black).isNull());
    // Names are case-sensitive: "tool-layout" exists, this spelling does not.
    EXPECT_TRUE(AssetImage::image("tool-Layout", QSizeF(30, 30), Qt::black).isNull());
    EXPECT_TRUE(AssetImage::image("../symbols/xmark", QSizeF(30, 30), Qt::black).isNull());
    // The name is a listed one, so it is the negative width alone that gives the null image.
    EXPECT_TRUE(AssetImage::image("tool-slab", QSizeF(-1, 30), Qt::black).isNull());
}
