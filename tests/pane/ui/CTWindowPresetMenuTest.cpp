/*
 * Checks the preset menu as a real widget: its geometry, painted marks, hover tint and clicks. The
 * fixture sets a known accent colour, builds and shows a menu, and records callbacks as text in
 * calls. Rows are found by title and then grabbed as images, clicked or sent events. Clicks go out
 * through the callbacks and leave the marks alone, while enter and leave events change the hovered
 * name in the menu's model.
 */
#include "pane/ui/CTWindowPresetMenu.h"

#include "preferences/StationPreferences.h"
#include "support/WidgetApplication.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

std::vector<CTWindowPreset> presets(int count)
{
    std::vector<CTWindowPreset> list;
    for (int i = 0; i < count; ++i)
        list.push_back({QStringLiteral("Preset %1").arg(i), {float(100 + i), 10}});
    return list;
}

// A pure blue accent, far from any colour the menu draws otherwise.
void useBlueAccent()
{
    // Starting from the current configuration leaves the settings that are not about the accent as
    // they were.
    StationConfiguration configuration = StationPreferences::current();
    configuration.accent = WorkstationAccent::custom;
    configuration.selectedAccentID.reset();
    configuration.customAccentRGB = {0, 0, 1};
    StationPreferences::shared().setConfiguration(configuration);
}

// Asks for strong blue with little red or green. Smoothed edge pixels that blend into the
// background may fall outside, so the tests want a few matches, not an exact number.
bool isAccent(QColor c)
{
    return c.blue() > 200 && c.red() < 70 && c.green() < 70;
}

class CTWindowPresetMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first widget is made.
        widgettest::ensureApplication();
        useBlueAccent();
    }

    std::unique_ptr<CTWindowPresetMenu> menu(std::optional<QString> selected, int count, bool extraRows)
    {
        // Left empty, these callbacks make the menu omit the Custom and Add Custom rows.
        std::function<void()> custom;
        std::function<void()> manage;
        if (extraRows) {
            custom = [this] { calls.push_back(QStringLiteral("custom")); };
            manage = [this] { calls.push_back(QStringLiteral("manage")); };
        }
        auto made = std::make_unique<CTWindowPresetMenu>(
            selected, presets(count), custom, manage,
            [this](const CTWindowPreset &preset) { calls.push_back(QStringLiteral("select ") + preset.name); });
        made->show();
        return made;
    }

    std::vector<QString> calls;
};

TEST_F(CTWindowPresetMenuTest, SizeFollowsTheRowsUpToTheCap)
{
    auto seven = menu(std::nullopt, 7, true);
    // A margin of 6 on each side adds 12 to the 184 wide rows and to the 255 of content.
    EXPECT_EQ(seven->size(), QSize(196, 255 + 12));
    EXPECT_EQ(seven->scrollArea()->geometry(), QRect(6, 6, 184, 255));
    EXPECT_FALSE(seven->scrollArea()->verticalScrollBar()->isVisible());

    auto twelve = menu(std::nullopt, 12, true);
    EXPECT_EQ(twelve->size(), QSize(196, 360 + 12));
    EXPECT_EQ(twelve->scrollArea()->widget()->height(), 395);
    EXPECT_TRUE(twelve->scrollArea()->verticalScrollBar()->isVisible());
    // The bar travels over what does not fit: 395 - 360 = 35.
    EXPECT_EQ(twelve->scrollArea()->verticalScrollBar()->maximum(), 395 - 360);

    auto plain = menu(std::nullopt, 3, false);
    EXPECT_EQ(plain->size().height(), 3 * 28 + 12);
    EXPECT_FALSE(plain->row(QStringLiteral("Custom")));
    // The third row starts at 2 * 28 = 56 and is 26 high, without the gap of 2 below it.
    EXPECT_EQ(plain->row(QStringLiteral("Preset 2"))->geometry(), QRect(0, 56, 184, 26));
}

TEST_F(CTWindowPresetMenuTest, CheckMarkInTheAccentOnlyOnTheSelectedRow)
{
    auto list = menu(QStringLiteral("Preset 1"), 3, true);
    const QImage selected = list->row(QStringLiteral("Preset 1"))->grab().toImage();
    const QImage other = list->row(QStringLiteral("Preset 0"))->grab().toImage();
    const QImage custom = list->row(QStringLiteral("Custom"))->grab().toImage();
    // Only the leftmost 24 pixels are searched, so accent colour elsewhere in a row does not count
    // as a mark.
    const QRect checkColumn(0, 0, 24, 26);
    EXPECT_GT(widgettest::countPixels(selected, checkColumn, isAccent), 3);
    EXPECT_EQ(widgettest::countPixels(other, checkColumn, isAccent), 0);
    EXPECT_EQ(widgettest::countPixels(custom, checkColumn, isAccent), 0);
    // The selected row's background is the accent, faint; the others' is not.
    const QColor tinted = selected.pixelColor(150, 2);
    const QColor plain = other.pixelColor(150, 2);
    // Blue minus red measures the tint without depending on brightness, since it stays near 0 on a
    // neutral grey.
    EXPECT_GT(tinted.blue() - tinted.red(), 20);
    EXPECT_LT(std::abs(plain.blue() - plain.red()), 8);

    // With no preset in force, "Custom" carries the mark.
    auto none = menu(std::nullopt, 3, true);
    EXPECT_GT(widgettest::countPixels(none->row(QStringLiteral("Custom"))->grab().toImage(), checkColumn, isAccent), 3);
    EXPECT_TRUE(none->row(QStringLiteral("Custom"))->isChecked());
    // This row opens something rather than naming a window, so it can't carry a mark.
    EXPECT_FALSE(none->row(QString::fromUtf8("Add Custom CT Window…"))->isCheckable());
}

TEST_F(CTWindowPresetMenuTest, HoverTintsOnlyTheRowThatHoldsThePointer)
{
    auto list = menu(std::nullopt, 3, false);
    QAbstractButton *a = list->row(QStringLiteral("Preset 0"));
    QAbstractButton *b = list->row(QStringLiteral("Preset 1"));
    // Neither row is selected, so this one colour serves as the reference for both.
    const QColor untouched = b->grab().toImage().pixelColor(150, 2);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    // sendEvent() delivers at once, which fixes the order of the three events; real pointer
    // movement would not let the test choose it.
    QCoreApplication::sendEvent(a, &enter);
    QCoreApplication::sendEvent(b, &enter); // B claims the pointer before A lets go
    QCoreApplication::sendEvent(a, &leave);
    EXPECT_EQ(list->model().hovered(), QStringLiteral("Preset 1"));
    EXPECT_EQ(a->grab().toImage().pixelColor(150, 2), untouched);
    EXPECT_NE(b->grab().toImage().pixelColor(150, 2), untouched);
}

TEST_F(CTWindowPresetMenuTest, ClicksReportTheirRow)
{
    auto list = menu(QStringLiteral("Preset 1"), 3, true);
    // A click on the row already selected must still be reported.
    list->row(QStringLiteral("Preset 1"))->click(); // the selected row again
    list->row(QStringLiteral("Preset 2"))->click();
    list->row(QStringLiteral("Custom"))->click();
    list->row(QString::fromUtf8("Add Custom CT Window…"))->click();
    EXPECT_EQ(calls, (std::vector<QString>{"select Preset 1", "select Preset 2", "custom", "manage"}));
    // Clicks change no marks: selection is the host's.
    EXPECT_TRUE(list->row(QStringLiteral("Preset 1"))->isChecked());
    EXPECT_FALSE(list->row(QStringLiteral("Preset 2"))->isChecked());
}

} // namespace

// A button takes a single & in its text as the mark of a shortcut key, which here would be the
// space after it. The menu has to avoid that and still find and report the preset by its plain
// name.
TEST_F(CTWindowPresetMenuTest, APresetNameWithAnAmpersandIsTextNotAMnemonic)
{
    CTWindowPresetMenu menu(std::nullopt, {{QStringLiteral("Head & Neck"), {40, 400}}}, {}, {},
                            [this](const CTWindowPreset &preset) { calls.push_back(preset.name); });
    QAbstractButton *row = menu.row(QStringLiteral("Head & Neck"));
    // A null row has to end the test here, because the following lines use the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->shortcut().isEmpty()) << "no Alt+Space for the row";
    row->click();
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("Head & Neck")});
}
