/*
 * Checks the tool list and the context menu of a command through their rows, clicks, actions and
 * grabbed pixels. ListWindow plays the list's owner: one callback tells the list which tool is
 * current, the other records the tool it reports. The two values are not linked, so a test that
 * picks a tool sets the current one itself and calls refresh before it looks at the checkmarks
 * again.
 */
#include "app/ui/ToolList.h"

#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct ListWindow {
    DrawTool current = DrawTool::square;
    // Empty until a row reports a tool, so a click that reports nothing fails the comparison.
    std::optional<DrawTool> chosen;
    std::unique_ptr<ToolList> list;

    explicit ListWindow(WorkCommand command)
    {
        // Both callbacks capture this, so a ListWindow has to stay where it was built; a moved one
        // would leave its list reading the old object.
        list = std::make_unique<ToolList>(
            command, [this] { return current; }, [this](DrawTool tool) { chosen = tool; });
        // Fixed colours keep the pixel counts independent of the system theme: the background has
        // a lightness of 30, well under the limit of 150 that counts as light.
        QPalette palette = list->palette();
        palette.setColor(QPalette::Window, QColor(30, 30, 30));
        palette.setColor(QPalette::WindowText, Qt::white);
        list->setPalette(palette);
        list->setAutoFillBackground(true);
        list->resize(200, list->sizeHint().height());
        list->show();
    }
};

using widgettest::channelDistance;

} // namespace

TEST(ToolList, RoiHasFiveShapesAndMeasureFourCalipers)
{
    widgettest::ensureApplication();
    ListWindow roi(WorkCommand::roi);
    ASSERT_EQ(roi.list->rows().size(), 5u);
    EXPECT_EQ(roi.list->rows()[0]->accessibleName(), "Open Polygon");
    EXPECT_EQ(roi.list->rows()[2]->accessibleName(), "Circle");
    ListWindow measure(WorkCommand::measure);
    ASSERT_EQ(measure.list->rows().size(), 4u);
    EXPECT_EQ(measure.list->rows()[0]->accessibleName(), "Length");
    EXPECT_EQ(measure.list->rows()[3]->accessibleName(), "Perpendicular Lines");
    for (const ToolRow *row : measure.list->rows())
        EXPECT_EQ(row->height(), 22);
    // A command without drawing tools gives an empty list.
    ListWindow none(WorkCommand::fit);
    EXPECT_TRUE(none.list->rows().empty());
}

TEST(ToolList, CheckmarkOnTheCurrentToolAndClicksChoose)
{
    widgettest::ensureApplication();
    ListWindow roi(WorkCommand::roi);
    for (const ToolRow *row : roi.list->rows())
        EXPECT_EQ(row->isCurrent(), row->tool() == DrawTool::square) << row->accessibleName().toStdString();
    QTest::mouseClick(roi.list->rows()[4], Qt::LeftButton);
    EXPECT_EQ(roi.chosen, DrawTool::freehand);
    roi.current = DrawTool::freehand;
    roi.list->refresh();
    // Row 4 is the freehand just chosen and row 3 the square that was current, so the mark has to
    // appear on one and leave the other.
    EXPECT_TRUE(roi.list->rows()[4]->isCurrent());
    EXPECT_FALSE(roi.list->rows()[3]->isCurrent());
}

TEST(ToolList, RowShowsTheIconAndTheAccentCheckmark)
{
    widgettest::ensureApplication();
    ListWindow roi(WorkCommand::roi);
    const QColor accent = currentAccentColor();
    // The tolerance of 30 lets edge pixels slightly blended with the background still count as
    // accent.
    const auto accentIn = [&](ToolRow *row, const QRect &frame) {
        const QImage image = row->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        return widgettest::countPixels(image, frame, [&](QColor p) { return channelDistance(p, accent) <= 30; });
    };
    const auto lightIn = [&](ToolRow *row, const QRect &frame) {
        const QImage image = row->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        return widgettest::countPixels(image, frame, [](QColor p) { return p.lightness() > 150; });
    };
    ToolRow *square = roi.list->rows()[3];
    ToolRow *circle = roi.list->rows()[2];
    EXPECT_GT(accentIn(square, square->checkmarkFrame()), 4);
    // The circle is not current, so its zero shows that the square's count comes from the
    // checkmark and not from the background.
    EXPECT_EQ(accentIn(circle, circle->checkmarkFrame()), 0);
    // The drawn square: its light outline and its two accent corner dots.
    EXPECT_GT(lightIn(square, ToolRow::iconFrame()), 20);
    EXPECT_GT(accentIn(square, ToolRow::iconFrame()), 1);
}

TEST(ToolList, ContextMenuChecksTheCurrentTool)
{
    widgettest::ensureApplication();
    std::optional<DrawTool> chosen;
    std::unique_ptr<QMenu> menu(
        toolMenu(WorkCommand::measure, DrawTool::angle, [&](DrawTool tool) { chosen = tool; }, nullptr));
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[1]->text(), "Angle");
    // Angle, passed in as the current tool, is entry 1, so that entry alone is checked.
    for (int index = 0; index < actions.size(); ++index) {
        EXPECT_TRUE(actions[index]->isCheckable());
        EXPECT_EQ(actions[index]->isChecked(), index == 1);
        EXPECT_FALSE(actions[index]->icon().isNull());
    }
    // Triggering the action stands for picking it, without the menu having to be shown.
    actions[3]->trigger();
    EXPECT_EQ(chosen, DrawTool::perpendicular);
}
