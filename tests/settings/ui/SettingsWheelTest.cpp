// The settings window as a person scrolls it: on every page, a wheel notch
// over a picker, stepper or slider that the user has not chosen scrolls the
// page and stores nothing; once the control has the focus, the wheel turns
// it. And the sidebar shows one selected page, with the focus frame only
// where the keyboard has moved the focus, drawn unlike the selection.

#include "settings/ui/PreferencesView.h"
#include "settings/ui/SettingsSidebarRow.h"
#include "settings/ui/SettingsWidgets.h"
#include "support/WheelProbe.h"

#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class SettingsWindowWheel : public ::testing::Test
{
protected:
    // The window open and active, on the page.
    PreferencesView *openOn(SettingsPage page)
    {
        settings.store.defaults.setString(QString::fromLatin1(selectedSettingsPageKey), rawValue(page));
        QWidget *window = settings.open();
        if (!window)
            return nullptr;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return nullptr;
        return settings.controller.view();
    }

    SettingsSidebarRow *row(PreferencesView &view, SettingsPage page) { return sidebarRow(view, page); }

    Settings settings;
};

// The pixels of a sidebar row's grab that are drawn in a colour near `colour`.
int pixelsNear(SettingsSidebarRow &row, QColor colour)
{
    const QImage image = widgettest::grab(row, 0);
    return widgettest::countPixels(image, image.rect(), [&](QColor c) { return near(c, colour, 40); });
}

// The pixels of the row's outermost two-pixel band that stand out from the
// sidebar's background: a frame drawn round the row.
int framePixels(SettingsSidebarRow &row, QColor background)
{
    const QImage image = widgettest::grab(row, 0);
    const QRect inner = image.rect().adjusted(3, 3, -3, -3);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!inner.contains(x, y) && widgettest::channelDistance(image.pixelColor(x, y), background) > 45)
                ++count;
    return count;
}

} // namespace

TEST_F(SettingsWindowWheel, OnEveryPageAnUnchosenControlLetsTheWheelScrollAndAChosenOneTurns)
{
    std::size_t checked = 0;
    for (const SettingsPage page : allCases<SettingsPage>()) {
        SCOPED_TRACE(rawValue(page).toStdString());
        PreferencesView *view = openOn(page);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->page(), nullptr);
        ASSERT_EQ(view->page()->page(), page);
        QWidget &column = *view->scrollArea()->viewport();
        const std::function<StationConfiguration()> stored = [this] {
            return settings.store.preferences.configuration();
        };
        wheeltest::expectWheelRuleForAll(*view->page(), column, stored, checked);
        delete settings.controller.window();
        QApplication::processEvents();
    }
    // Theme, accent, the LUTs, the mouse map, the sliders and steppers of
    // every page: far more than a handful.
    EXPECT_GE(checked, 15u);
}

TEST_F(SettingsWindowWheel, TheSidebarShowsOneSelectedPageAndAFocusFrameOnlyAfterTheKeyboardMovesThere)
{
    PreferencesView *view = openOn(SettingsPage::display);
    ASSERT_NE(view, nullptr);
    SettingsSidebarRow *general = row(*view, SettingsPage::general);
    SettingsSidebarRow *display = row(*view, SettingsPage::display);
    SettingsSidebarRow *ctMR = row(*view, SettingsPage::ctMR);
    ASSERT_TRUE(general && display && ctMR);
    const QColor accent = view->palette().color(QPalette::Highlight);
    const QImage plain = widgettest::grab(*general, 0);
    const QColor background = plain.pixelColor(plain.width() - 8, plain.height() / 2);

    // The window gives "General" the focus as it opens: it still looks like
    // any page that is not shown, and only "Display" looks selected.
    ASSERT_TRUE(general->hasFocus());
    for (SettingsSidebarRow *candidate : view->sidebarRows()) {
        SCOPED_TRACE(candidate->text().toStdString());
        if (candidate == display) {
            EXPECT_GT(pixelsNear(*candidate, accent), 20);
            continue;
        }
        EXPECT_EQ(pixelsNear(*candidate, accent), 0);
        EXPECT_EQ(framePixels(*candidate, background), 0);
    }
    widgettest::keepArtifact(widgettest::grab(*view), QStringLiteral("settings-sidebar-opened.png"));

    // Tab, and Tab again: the keyboard moves the focus over "Display" to
    // "CT & MR", which shows a frame in the text colour, never the accent.
    QTest::keyClick(general, Qt::Key_Tab);
    ASSERT_TRUE(display->hasFocus());
    QTest::keyClick(display, Qt::Key_Tab);
    ASSERT_TRUE(ctMR->hasFocus());
    EXPECT_GT(framePixels(*ctMR, background), 40) << "the focused row shows its frame";
    EXPECT_EQ(pixelsNear(*ctMR, accent), 0) << "the frame is not drawn like the selection";
    // The text colour is a grey of the theme: the frame has no hue, the accent has.
    const QImage focused = widgettest::grab(*ctMR, 0);
    const QColor edge = focused.pixelColor(focused.width() / 2, 1);
    EXPECT_LT(edge.hsvSaturation(), 40) << edge.name().toStdString();
    EXPECT_GT(accent.hsvSaturation(), 100);
    EXPECT_EQ(framePixels(*general, background), 0) << "the frame left with the focus";
    EXPECT_TRUE(display->isSelected());
    EXPECT_FALSE(ctMR->isSelected());
    widgettest::keepArtifact(widgettest::grab(*view), QStringLiteral("settings-sidebar-tabbed.png"));
}
