/*
 * Shows a real LinkMenu and checks its texts, which buttons are shown or enabled, and what a click
 * does. MenuFixture gives the menu callbacks that return the test's links and record each action
 * in calls. Changing links alone redraws nothing: refresh() brings the widgets up to date, and a
 * click reads the links again before it acts.
 */
#include "app/ui/LinkMenu.h"

#include "support/WidgetApplication.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A menu over links the test sets, recording every action.
struct MenuFixture {
    // The links action returns a copy of this, so the menu sees a change only when it asks again.
    LinkMenuState::Links links;
    std::vector<QString> calls;
    std::unique_ptr<LinkMenu> menu;

    explicit MenuFixture(LinkMenuState::Links initial) : links(initial)
    {
        LinkMenuActions actions;
        actions.links = [this] { return links; };
        actions.linkMarkedPanes = [this] { calls.push_back("link panes"); };
        actions.unlinkPanes = [this] { calls.push_back("unlink panes"); };
        // The flag is recorded as two different texts, so a test can tell the plain scan button
        // from the landmarks button though both use this one action.
        actions.linkComparisonScans = [this](bool landmarks) {
            calls.push_back(landmarks ? "scans at landmarks" : "scans");
        };
        actions.dismiss = [this] { calls.push_back("dismiss"); };
        menu = std::make_unique<LinkMenu>(actions);
        menu->show();
    }
};

} // namespace

TEST(LinkMenu, ExactTextsInOrder)
{
    widgettest::ensureApplication();
    LinkMenuState::Links links;
    // Brings up "Unlink Windows", which stays hidden in the next test, where this is not set.
    links.hasLinkedSelection = true;
    MenuFixture fixture(links);
    LinkMenu &menu = *fixture.menu;
    EXPECT_EQ(menu.panesCaption()->text(), "Turn off Synchronize and Ctrl-click panes to select them.");
    // A QLabel left to choose could read a text as rich text; plain text shows it exactly as
    // written.
    EXPECT_EQ(menu.panesCaption()->textFormat(), Qt::PlainText);
    EXPECT_EQ(menu.panesCaption()->width(), 210);
    EXPECT_EQ(menu.scansCaption()->text(),
              "Link by patient Z in a shared frame, or by relative scan coverage across different frames.");
    EXPECT_EQ(menu.syncWindows()->text(), "Sync Windows");
    EXPECT_EQ(menu.unlinkWindows()->text(), "Unlink Windows");
    // A button shows "&&" as one "&"; a single one would mark a mnemonic,
    // hide itself and bind Alt with the next key.
    EXPECT_EQ(menu.scanButton()->text(), "Sync Current && Prior Scans");
    // Qt derives a button's shortcut from a single "&" in its text, so an empty shortcut proves
    // the doubling worked.
    EXPECT_TRUE(menu.scanButton()->shortcut().isEmpty());
    EXPECT_EQ(menu.landmarks()->text(), "Link at selected landmarks");
    // Top to bottom as listed.
    EXPECT_LT(menu.panesCaption()->y(), menu.syncWindows()->y());
    EXPECT_LT(menu.syncWindows()->y(), menu.unlinkWindows()->y());
    EXPECT_LT(menu.unlinkWindows()->y(), menu.scansCaption()->y());
    EXPECT_LT(menu.scansCaption()->y(), menu.scanButton()->y());
    EXPECT_LT(menu.scanButton()->y(), menu.landmarks()->y());
}

TEST(LinkMenu, SynchronizeOnDisablesSyncWindowsWhateverIsMarked)
{
    widgettest::ensureApplication();
    LinkMenuState::Links links;
    // Synchronize is left at its default, which is on. Three marked panes would otherwise be
    // enough to enable the button, as the second half shows.
    links.markedPanes = 3;
    MenuFixture fixture(links);
    EXPECT_FALSE(fixture.menu->syncWindows()->isEnabled());
    EXPECT_FALSE(fixture.menu->unlinkWindows()->isVisible());
    fixture.links.synchronized = false;
    fixture.menu->refresh();
    EXPECT_TRUE(fixture.menu->syncWindows()->isEnabled());
    QTest::mouseClick(fixture.menu->syncWindows(), Qt::LeftButton);
    const std::vector<QString> expected{"link panes", "dismiss"};
    EXPECT_EQ(fixture.calls, expected);
}

TEST(LinkMenu, LinkedScansShowUnlinkAndHideLandmarks)
{
    widgettest::ensureApplication();
    LinkMenuState::Links links;
    links.hasComparisonScans = true;
    // A scan offset is what makes the menu treat the scans as linked, so the button offers to
    // unlink them.
    links.hasScanOffset = true;
    MenuFixture fixture(links);
    EXPECT_EQ(fixture.menu->scanButton()->text(), "Unlink Current && Prior Scans");
    EXPECT_FALSE(fixture.menu->landmarks()->isVisible());
    // Unlinking runs the same action as linking, without landmarks, so it is recorded as plain
    // "scans" below.
    QTest::mouseClick(fixture.menu->scanButton(), Qt::LeftButton);

    // Without the offset the scans count as unlinked, and the landmarks button comes back.
    fixture.links.hasScanOffset = false;
    fixture.menu->refresh();
    EXPECT_TRUE(fixture.menu->landmarks()->isVisible());
    QTest::mouseClick(fixture.menu->landmarks(), Qt::LeftButton);
    const std::vector<QString> expected{"scans", "dismiss", "scans at landmarks", "dismiss"};
    EXPECT_EQ(fixture.calls, expected);
}

TEST(LinkMenu, ButtonWhoseStateChangedUnseenDoesNothing)
{
    widgettest::ensureApplication();
    LinkMenuState::Links links;
    links.synchronized = false;
    links.markedPanes = 2;
    MenuFixture fixture(links);
    ASSERT_TRUE(fixture.menu->syncWindows()->isEnabled());
    // Synchronize went on elsewhere; the menu has not redrawn yet.
    fixture.links.synchronized = true;
    // The button still looks enabled, so the click reaches its handler, which must check the
    // current links instead of trusting what was drawn.
    fixture.menu->syncWindows()->click();
    EXPECT_TRUE(fixture.calls.empty());
    // No refresh() was called: the refused click itself brought the button up to date.
    EXPECT_FALSE(fixture.menu->syncWindows()->isEnabled());
}
