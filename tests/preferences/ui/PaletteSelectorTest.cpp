/*
 * Checks the button that displays the current palette and opens a pop-up holding the palette menu.
 * Reads and writes go through callbacks over local variables, which show what was chosen and how
 * often. The path runs from a button click through a menu row to the write callback, then to a
 * closed pop-up with a refreshed value and swatch.
 */
#include "preferences/ui/PaletteSelector.h"

#include "preferences/ui/PaletteMenu.h"
#include "preferences/ui/Swatch.h"
#include "support/WidgetApplication.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(PaletteSelector, ShowsTheRawValueAndOpensTheMenu)
{
    widgettest::ensureApplication();
    Palette chosen = Palette::metal;
    int writes = 0;
    PaletteSelector selector([&] { return chosen; },
                             [&](Palette palette) {
                                 chosen = palette;
                                 ++writes;
                             });
    selector.show();
    EXPECT_EQ(selector.title(), "Fusion LUT");
    EXPECT_EQ(selector.value(), "HotMetal");
    EXPECT_EQ(selector.button()->accessibleName(), "Fusion LUT");
    EXPECT_EQ(selector.button()->accessibleDescription(), "HotMetal");
    EXPECT_FALSE(selector.isOpen());

    selector.button()->click();
    ASSERT_TRUE(selector.isOpen());
    ASSERT_TRUE(selector.menu());
    // The menu sits 6 points inside the pop-up.
    EXPECT_EQ(selector.popup()->size(), QSize(208 + 12, 405 + 12));
    EXPECT_EQ(selector.menu()->pos(), QPoint(6, 6));

    // Closing the pop-up any other way changes nothing.
    selector.popup()->close();
    // Runs events queued by the close before the open state is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(selector.isOpen());
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(chosen, Palette::metal);

    // The selector must open again after a close. No write has happened so far, so the count of 1
    // below belongs to this choice alone.
    selector.open();
    selector.menu()->row(Palette::jet)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, Palette::jet);
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(selector.isOpen());
    EXPECT_EQ(selector.value(), "Jet");
    // The cast is unchecked and holds only while the preview really is a Swatch.
    EXPECT_EQ(static_cast<Swatch *>(selector.preview())->colourMap(), Palette::jet);
}

TEST(PaletteSelector, TakesAnotherCaption)
{
    widgettest::ensureApplication();
    PaletteSelector selector([] { return Palette::pet; }, [](Palette) {}, QStringLiteral("NM LUT"));
    EXPECT_EQ(selector.title(), "NM LUT");
    EXPECT_EQ(selector.value(), "PET");
}

} // namespace
