/*
 * Drives the palette menu through a fixture that plays its owner: one callback supplies the chosen
 * palette, and two others log selections and dismissals to an event list. Pinned rows come from
 * the shared station preferences, which the fixture clears around each test. Tests set pins and
 * the chosen palette first, show the menu, and then read its rows, pixels, scroll position or
 * events.
 */
#include "preferences/ui/PaletteMenu.h"

#include "preferences/StationPreferences.h"
#include "support/WidgetApplication.h"

#include <QAbstractButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

class PaletteMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        // Favorites sit in shared preferences, so pins left behind by another test would change
        // the row order.
        pin({});
    }
    void TearDown() override { pin({}); }

    static void pin(const std::set<QString> &favorites)
    {
        // Starts from the current configuration so that settings other than the favorites survive
        // the change.
        StationConfiguration configuration = StationPreferences::current();
        configuration.favorites = favorites;
        StationPreferences::shared().setConfiguration(configuration);
    }

    // The menu's callbacks work on these members through this, so a menu must not outlive its
    // fixture.
    Palette chosen = Palette::metal;
    std::vector<QString> events;

    std::unique_ptr<PaletteMenu> menu()
    {
        return std::make_unique<PaletteMenu>(
            [this] { return chosen; },
            [this](Palette palette) {
                chosen = palette;
                events.push_back(QStringLiteral("select ") + rawValue(palette));
            },
            [this] { events.push_back(QStringLiteral("dismiss")); });
    }
};

TEST_F(PaletteMenuTest, PinnedRowsComeFirstWhenShown)
{
    // The set sorts BW before Jet whatever the order here. Nope matches no palette and adds no
    // row, so the count stays at 28 and inverse, unpinned, follows at index 2.
    pin({"Jet", "BW", "Nope"});
    auto list = menu();
    list->show();
    ASSERT_EQ(list->order().size(), 28u);
    EXPECT_EQ(list->order()[0], Palette::bw);
    EXPECT_EQ(list->order()[1], Palette::jet);
    EXPECT_EQ(list->order()[2], Palette::inverse);
    EXPECT_EQ(list->size(), QSize(208, 405));
    EXPECT_EQ(list->row(Palette::jet)->accessibleName(), "Jet");
    EXPECT_EQ(list->row(Palette::jet)->height(), 25);
    // Only the chosen row carries the selected state.
    EXPECT_TRUE(list->row(Palette::metal)->isChecked());
    EXPECT_FALSE(list->row(Palette::jet)->isChecked());
}

TEST_F(PaletteMenuTest, ChosenRowLooksDifferent)
{
    auto list = menu();
    list->show();
    // Metal is the fixture's initial choice; hotGreen serves as an unchosen row.
    QAbstractButton *selected = list->row(Palette::metal);
    QAbstractButton *other = list->row(Palette::hotGreen);
    const QImage selectedImage = selected->grab().toImage();
    const QImage otherImage = other->grab().toImage();
    // Probe beyond the swatch and the name, in the row's own background.
    const QPoint probe(selectedImage.width() - 40, 2);
    EXPECT_NE(selectedImage.pixelColor(probe), otherImage.pixelColor(probe));
    // The check mark sits at the right end of the chosen row only.
    const QRect checkArea(selectedImage.width() - 30, 0, 30, selectedImage.height());
    const QColor background = selectedImage.pixelColor(probe);
    const auto differs = [&](QColor c) { return c != background; };
    EXPECT_GT(widgettest::countPixels(selectedImage, checkArea, differs), 5);
    // This row is measured against its own background, because the two rows' backgrounds differ.
    EXPECT_EQ(widgettest::countPixels(otherImage, checkArea, [&](QColor c) { return c != otherImage.pixelColor(probe); }),
              0);
}

TEST_F(PaletteMenuTest, ShowingScrollsTheChosenRowIntoView)
{
    chosen = Palette::redVessels; // the last row
    auto list = menu();
    list->show();
    QAbstractButton *last = list->row(Palette::redVessels);
    // The row's own coordinates say nothing about scrolling, so its corner is mapped into the
    // viewport before the containment check.
    const QRect inViewport(last->mapTo(list->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(list->viewport()->rect().contains(inViewport))
        << inViewport.top() << " in " << list->viewport()->height();
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());

    chosen = Palette::bw;
    // Showing again must read the choice afresh: with no pins BW is at the top, so the bar goes
    // from its maximum back to 0.
    list->hide();
    list->show();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

TEST_F(PaletteMenuTest, ChoosingSetsThenDismissesAlsoForTheChosenRow)
{
    auto list = menu();
    list->show();
    list->row(Palette::jet)->click();
    EXPECT_EQ(events, (std::vector<QString>{"select Jet", "dismiss"}));
    EXPECT_EQ(chosen, Palette::jet);
    events.clear();
    // The dismiss callback only logs, so the menu is still up for a second click.
    list->row(Palette::metal)->click(); // the row of the palette chosen when shown
    EXPECT_EQ(events, (std::vector<QString>{"select HotMetal", "dismiss"}));
}

} // namespace
