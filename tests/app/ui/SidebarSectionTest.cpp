/*
 * Drives SidebarSection and SidebarIconGrid as live widgets, through clicks, setExpanded and
 * rendered pixels, and checks what a user or a second window would then see. A section's expanded
 * state lives in UserDefaults under a key made from its id, or from its title when no id is given,
 * so sections with the same key share it within the process. Tests therefore use titles of their
 * own, to keep one test's collapse from reaching another. The application has to exist before the
 * first widget, so each test begins by ensuring it.
 */
#include "app/ui/SidebarSection.h"

#include "app/SidebarExpansion.h"
#include "app/ui/SidebarIconGrid.h"
#include "platform/UserDefaults.h"
#include "support/WidgetApplication.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A section in a window of its own, counting how often its content is built.
struct SectionWindow {
    int builds = 0;
    // Declared after the counter so that it is destroyed first. The builder captures this and
    // writes to builds, so a SectionWindow must stay where it was constructed.
    std::unique_ptr<SidebarSection> section;

    SectionWindow(const QString &title, const std::optional<QString> &id = std::nullopt,
                  SidebarSection::Builder accessory = {})
    {
        section = std::make_unique<SidebarSection>(
            title, id, 15,
            [this] {
                ++builds;
                return new QLabel(QStringLiteral("content"));
            },
            std::move(accessory));
        section->resize(220, 120);
        // Without this, isVisible() would be false for the children too, since Qt counts a widget
        // as visible only when its ancestors are shown.
        section->show();
    }
};

QColor pixelAt(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// HSL lightness from 0 to 255, which lets the drawing test ask for "darker than the background"
// without fixing the exact line colour.
int lightness(QColor color)
{
    return color.lightness();
}

} // namespace

TEST(SidebarSection, FirstShownExpandedWithItsContent)
{
    widgettest::ensureApplication();
    SectionWindow window("First Launch Section");
    EXPECT_TRUE(window.section->isExpanded());
    EXPECT_EQ(window.builds, 1);
    ASSERT_NE(window.section->content(), nullptr);
    EXPECT_EQ(window.section->toggleButton()->accessibleName(), "First Launch Section");
    EXPECT_EQ(window.section->toggleButton()->accessibleDescription(), "Expanded");
}

TEST(SidebarSection, AnAmpersandInTheTitleIsTextNotAMnemonic)
{
    widgettest::ensureApplication();
    SectionWindow window("View & Layout");
    EXPECT_EQ(window.section->toggleButton()->text(), "View & Layout");
    EXPECT_TRUE(window.section->toggleButton()->shortcut().isEmpty()) << "no Alt+Space for the section";
}

TEST(SidebarSection, SectionsOfOneKeyFollowEachOtherInEveryWindow)
{
    widgettest::ensureApplication();
    SectionWindow first("Image Display");
    SectionWindow second("Image Display");
    SectionWindow other("Other Section");

    QTest::mouseClick(first.section->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(first.section->isExpanded());
    EXPECT_FALSE(second.section->isExpanded());
    // Collapsing drops the content instead of hiding it, even in a section that was not clicked
    // itself.
    EXPECT_EQ(second.section->content(), nullptr);
    EXPECT_EQ(second.section->toggleButton()->accessibleDescription(), "Collapsed");
    EXPECT_TRUE(other.section->isExpanded());
    EXPECT_EQ(UserDefaults::standard().boolValue("workstation.sidebar.expanded.Image Display"), false);

    // A section made later starts collapsed, as after a relaunch.
    SectionWindow later("Image Display");
    EXPECT_FALSE(later.section->isExpanded());
    EXPECT_EQ(later.builds, 0);

    QTest::mouseClick(second.section->toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(first.section->isExpanded());
    EXPECT_TRUE(later.section->isExpanded());
    // One build at construction and one on reopening; collapsing adds none.
    EXPECT_EQ(first.builds, 2) << "the content is built afresh on opening";
    EXPECT_NE(first.section->content(), nullptr);
}

TEST(SidebarSection, TheIdIsTheKeyWhenGiven)
{
    widgettest::ensureApplication();
    SectionWindow byId("Reconstructions & 3D MPR", QStringLiteral("Reconstruction & MPR"));
    EXPECT_EQ(byId.section->key(), "workstation.sidebar.expanded.Reconstruction & MPR");
    byId.section->setExpanded(false);
    EXPECT_EQ(UserDefaults::standard().boolValue("workstation.sidebar.expanded.Reconstruction & MPR"), false);
    EXPECT_FALSE(UserDefaults::standard().contains("workstation.sidebar.expanded.Reconstructions & 3D MPR"));
    // Puts the shared state back, so a later section with this id would not start collapsed.
    byId.section->setExpanded(true);
}

TEST(SidebarSection, AccessoryOnlyWhileExpanded)
{
    widgettest::ensureApplication();
    SectionWindow window("Accessory Section", std::nullopt, [] { return new QLabel(QStringLiteral("+")); });
    ASSERT_NE(window.section->accessory(), nullptr);
    EXPECT_TRUE(window.section->accessory()->isVisible());
    window.section->setExpanded(false);
    EXPECT_EQ(window.section->accessory(), nullptr);
    window.section->setExpanded(true);
    EXPECT_NE(window.section->accessory(), nullptr);
}

TEST(SidebarSection, TabIsTheTitleAdvancePlusThirty)
{
    widgettest::ensureApplication();
    SectionWindow shortTitle("View");
    SectionWindow longTitle("Navigation & Orientation");
    EXPECT_GT(shortTitle.section->tabWidth(), 30);
    EXPECT_GT(longTitle.section->tabWidth(), shortTitle.section->tabWidth() + 40);
}

TEST(SidebarSection, DrawsTheFolderOutline)
{
    widgettest::ensureApplication();
    SectionWindow window("Tab");
    window.section->resize(200, 100);
    const QImage image = window.section->grab().toImage();
    // The samples below are raw pixel positions, so they hold only if the grab is one image pixel
    // per widget unit. A scaled grab stops here.
    ASSERT_EQ(image.size(), QSize(200, 100));
    const int tabEnd = int(window.section->tabWidth());
    // Keeps the samples at tabEnd + 30 clear of the right side: tabEnd is at most 159, so they
    // reach x = 189 at most, ten short of the edge at 199.
    ASSERT_LT(tabEnd + 20, 180);
    const QColor background = window.section->palette().color(QPalette::Window);

    // The tab's top edge runs along the first row up to the tab's end, the
    // body's top edge 7 lower beyond the slant.
    EXPECT_LT(lightness(pixelAt(image, tabEnd / 2, 0)), lightness(background) - 20);
    EXPECT_EQ(pixelAt(image, tabEnd + 30, 0), background);
    EXPECT_EQ(pixelAt(image, tabEnd + 30, 3), background);
    EXPECT_LT(lightness(pixelAt(image, tabEnd + 30, 7)), lightness(background) - 20);
    // The sides and the bottom.
    EXPECT_LT(lightness(pixelAt(image, 0, 50)), lightness(background) - 20);
    EXPECT_LT(lightness(pixelAt(image, 199, 50)), lightness(background) - 20);
    EXPECT_LT(lightness(pixelAt(image, 100, 99)), lightness(background) - 20);
    // A faint fill inside, nothing outside the rounded corner.
    EXPECT_LT(lightness(pixelAt(image, 150, 90)), lightness(background));
    EXPECT_EQ(pixelAt(image, 199, 0), background);
}

TEST(SidebarIconGrid, PlacesItemsInFourColumns)
{
    widgettest::ensureApplication();
    SidebarIconGrid grid;
    std::vector<QWidget *> items;
    for (int i = 0; i < 6; ++i) {
        auto *item = new QWidget;
        item->setFixedSize(39, 35);
        grid.addItem(item);
        items.push_back(item);
    }
    // Four items and three gaps take 156 + 6 = 162, leaving 20 spare. That slack may widen the
    // gaps, so the column check below accepts 2 or more.
    grid.resize(4 * 39 + 3 * 2 + 20, 200);
    grid.show();
    // Lets pending layout events run before positions are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.count(), 6);
    EXPECT_EQ(items[0]->y(), 5) << "5 above the first row";
    EXPECT_EQ(items[0]->x(), 0);
    for (int column = 1; column < 4; ++column) {
        EXPECT_EQ(items[std::size_t(column)]->y(), items[0]->y());
        EXPECT_GE(items[std::size_t(column)]->x(), items[std::size_t(column - 1)]->x() + 39 + 2);
    }
    EXPECT_EQ(items[4]->x(), 0) << "the fifth item starts the second row";
    EXPECT_EQ(items[4]->y(), 5 + 35 + 4);
    // Two rows with 5 above, 4 between and 5 below, 84 in all; the height follows from the six
    // items, not from the 200 set above.
    EXPECT_EQ(grid.sizeHint().height(), 5 + 35 + 4 + 35 + 5);
}
