/*
 * Shows a real LayoutPicker and checks its tiles, rows, comparison section and custom grid editor.
 * PickerFixture hands the picker callbacks that read the test's grid and append a line to calls,
 * so a click is judged by the recorded text and its order. A test that changes the grid afterwards
 * must call refresh() before it looks at the widgets again. The colour checks grab a widget into
 * an image and compare pixels with the accent colour, within a tolerance.
 */
#include "app/ui/LayoutPicker.h"

#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"

#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A picker over a grid the test sets, recording every action.
struct PickerFixture {
    // Read back through the grid action, so a test can change the workspace under a picker that is
    // already open.
    LayoutPickerState::Grid grid;
    std::vector<QString> calls;
    std::unique_ptr<LayoutPicker> picker;

    // The callbacks capture this, so the fixture has to stay where it was built; a moved one would
    // leave them pointing at the old object.
    PickerFixture(bool comparison, bool customGridOnly, LayoutPickerState::Grid initial = {}) : grid(initial)
    {
        LayoutPickerActions actions;
        actions.grid = [this] { return grid; };
        actions.applyPreset = [this](const PaneGridPreset &preset) { calls.push_back("apply " + preset.label()); };
        actions.startComparison = [this](const PaneGridPreset &preset) {
            calls.push_back("compare " + preset.label());
        };
        actions.arrange = [this](GridLayout layout) { calls.push_back("arrange " + rawValue(layout)); };
        actions.dismiss = [this] { calls.push_back("dismiss"); };
        // The callbacks must be set before this line, since the picker takes the actions in its
        // constructor.
        picker = std::make_unique<LayoutPicker>(actions, comparison, customGridOnly);
        picker->show();
    }

    void click(const QString &text)
    {
        QAbstractButton *button = picker->button(text);
        // A missing title ends only this helper, not the calling test, which goes on with its next
        // line and fails there too if it expected a call.
        ASSERT_NE(button, nullptr) << text.toStdString();
        // Presses near the left edge at mid height, which checks that a row reacts outside the
        // middle of its text as well.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
};

using widgettest::channelDistance;

const QString times = QString::fromUtf8("\u00d7");

} // namespace

TEST(LayoutPicker, FourteenTilesInOrderAcross303)
{
    widgettest::ensureApplication();
    PickerFixture fixture(false, false);
    // Four tiles of 72 and three gaps of 5 give 288 + 15 = 303, so the row fills the picker
    // exactly.
    EXPECT_EQ(fixture.picker->width(), 303);
    const auto &tiles = fixture.picker->tiles();
    // Asserted, not just expected, because the loop below uses the tile index to read the list of
    // 14 labels.
    ASSERT_EQ(tiles.size(), 14u);
    const QStringList labels{"1×1", "1×2", "2×1", "2×2", "2+1", "1×3", "2×3",
                             "3×3", "3×1", "3×2", "1×4", "2×4", "2×5", "2×6"};
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        EXPECT_EQ(tiles[index]->accessibleName(), labels[int(index)]);
        EXPECT_EQ(tiles[index]->size(), QSize(72, 59));
    }
    // Four to a row, 5 apart; the last row holds two.
    EXPECT_EQ(tiles[1]->x() - tiles[0]->x(), 77);
    // Tile 4 opens the second row: 59 of height and a gap of 5 make 64.
    EXPECT_EQ(tiles[4]->y() - tiles[0]->y(), 64);
    // Three full rows take indices 0 to 11, so 12 and 13 share the fourth row and 12 starts at the
    // left column.
    EXPECT_EQ(tiles[12]->y(), tiles[13]->y());
    EXPECT_EQ(tiles[12]->x(), tiles[0]->x());
}

TEST(LayoutPicker, CurrentTileIsAccentedWithDarkCells)
{
    widgettest::ensureApplication();
    PickerFixture fixture(false, false, {{2, 3, false}, GridLayout::clinical, false, false});
    // Index 6 is the 2×3 tile in the order checked above, matching the grid of 2 by 3 given to the
    // fixture.
    LayoutTile *current = fixture.picker->tiles()[6];
    LayoutTile *other = fixture.picker->tiles()[0];
    ASSERT_TRUE(current->isCurrent());
    EXPECT_FALSE(other->isCurrent());
    const QColor accent = currentAccentColor();
    const QImage image = current->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // A tile is 59 high, so row 56 lies just above its bottom edge, where the plate shows and no
    // cell is drawn.
    EXPECT_LE(channelDistance(image.pixelColor(4, 56), accent), 6) << "the plate";
    // Inside the drawing: a cell (black at 0.77 over the accent) and a gap.
    const QRectF drawing = current->drawingFrame();
    const QColor cell = image.pixelColor(int(drawing.x() + 6), int(drawing.y() + 6));
    // Black at 0.77 leaves 23 percent of the accent, well under the half tested here.
    EXPECT_LT(cell.lightness(), accent.lightness() / 2);
    const QImage plain = other->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // 0.2 of full scale is 51 in each channel, the plain plate of a tile that is not current.
    EXPECT_LE(channelDistance(plain.pixelColor(4, 56), QColor::fromRgbF(0.2f, 0.2f, 0.2f)), 6);
    // The 1×1 tile has a single cell, so a point well inside the drawing cannot fall into a gap.
    EXPECT_GT(plain.pixelColor(int(drawing.x() + 20), int(drawing.y() + 16)).lightness(), 180)
        << "a light cell on the grey plate";
}

TEST(LayoutPicker, ComparingMarksNoTileAndEnlargedOnlyTheSingle)
{
    widgettest::ensureApplication();
    // The grid is 2×2 and a 2×2 tile exists, yet a running comparison keeps it from being marked.
    PickerFixture fixture(false, false, {PaneGridPreset::quad(), GridLayout::clinical, true, false});
    for (const LayoutTile *tile : fixture.picker->tiles())
        EXPECT_FALSE(tile->isCurrent());
    // The comparison flag stays on, so this also shows that an enlarged pane takes precedence: 1×1
    // becomes current although the preset is still 2×2.
    fixture.grid.enlarged = true;
    fixture.picker->refresh();
    for (const LayoutTile *tile : fixture.picker->tiles())
        EXPECT_EQ(tile->isCurrent(), tile->preset() == PaneGridPreset::single());
}

TEST(LayoutPicker, TilesAndRowsApplyThenDismiss)
{
    widgettest::ensureApplication();
    PickerFixture fixture(false, false);
    QTest::mouseClick(fixture.picker->tiles()[7], Qt::LeftButton);
    fixture.click("Axial / Sagittal / Coronal / MIP");
    // Each action comes before its own dismiss. Comparing the whole list also fails on an extra or
    // repeated call.
    const std::vector<QString> expected{"apply 3" + times + "3", "dismiss", "arrange Axial / Sagittal / Coronal / MIP",
                                        "dismiss"};
    EXPECT_EQ(fixture.calls, expected);
}

TEST(LayoutPicker, ComparisonSectionQuickPresetsAndCustomGrid)
{
    widgettest::ensureApplication();
    PickerFixture fixture(false, false);
    // isVisible() is true only when the parents are shown too, which is why the fixture shows the
    // picker before any test looks.
    EXPECT_FALSE(fixture.picker->comparisonSection()->isVisible());
    fixture.click("Comparative (Prior / Current)");
    EXPECT_TRUE(fixture.picker->comparisonSection()->isVisible());
    EXPECT_FALSE(fixture.picker->customSection()->isVisible());
    EXPECT_TRUE(fixture.calls.empty()) << "opening a section applies nothing";
    // A quick preset applies at once. The fixture's dismiss only records, so the same picker stays
    // open for the custom grid that follows.
    fixture.click("4" + times + "2");
    fixture.click("Custom");
    EXPECT_TRUE(fixture.picker->customSection()->isVisible());
    // 2 × 4 to start; 3 × 4 is 12 panes, even.
    QTest::mouseClick(fixture.picker->stepper("Rows")->incrementButton(), Qt::LeftButton);
    EXPECT_EQ(fixture.picker->stepper("Rows")->title(), "Rows  3");
    fixture.click("Apply comparison");
    // The custom grid is reported through the comparison action, not as a plain preset, with the
    // stepped 3 rows by 4 columns.
    const std::vector<QString> expected{"compare 4" + times + "2", "dismiss", "compare 3" + times + "4", "dismiss"};
    EXPECT_EQ(fixture.calls, expected);
}

TEST(LayoutPicker, ApplyComparisonNeedsAnEvenTotalUpToTwelve)
{
    widgettest::ensureApplication();
    // The first flag opens the picker for a comparison, so the custom editor is there without a
    // click on the section.
    PickerFixture fixture(true, false);
    // Opened for a comparison: the custom editor shows 2 × 4, ready.
    EXPECT_TRUE(fixture.picker->customSection()->isVisible());
    EXPECT_EQ(fixture.picker->stepper("Rows")->title(), "Rows  2");
    EXPECT_EQ(fixture.picker->stepper("Columns")->title(), "Columns  4");
    QAbstractButton *apply = fixture.picker->button("Apply comparison");
    EXPECT_TRUE(apply->isEnabled());
    QAbstractButton *moreColumns = fixture.picker->stepper("Columns")->incrementButton();
    QTest::mouseClick(moreColumns, Qt::LeftButton); // 2 × 5 = 10
    EXPECT_TRUE(apply->isEnabled());
    QTest::mouseClick(moreColumns, Qt::LeftButton); // 2 × 6 = 12
    EXPECT_TRUE(apply->isEnabled());
    QTest::mouseClick(moreColumns, Qt::LeftButton); // 2 × 7 = 14
    // 14 is even, so it is the limit of 12 that disables the button here, not the parity.
    EXPECT_FALSE(apply->isEnabled());
    // The hint stands whether or not the button may run.
    EXPECT_TRUE(fixture.picker->hint()->isVisible());
    EXPECT_EQ(fixture.picker->hint()->text(), QString::fromUtf8("Choose an even total of 2\u201312 panes."));
    // A disabled button drops the mouse click, so neither the comparison nor the dismiss is
    // recorded.
    fixture.click("Apply comparison");
    EXPECT_TRUE(fixture.calls.empty());
}

TEST(LayoutPicker, CustomGridOnlyStartsAtTheWorkspaceGrid)
{
    widgettest::ensureApplication();
    // The second flag leaves only the custom editor, and its steppers take their start from the
    // workspace's 3 by 5 instead of the 2 × 4 used for comparisons.
    PickerFixture fixture(false, true, {{3, 5, false}, GridLayout::clinical, false, false});
    EXPECT_TRUE(fixture.picker->tiles().empty());
    // button() answers null for a title that is absent, so this proves the row was not built.
    EXPECT_EQ(fixture.picker->button("Comparative (Prior / Current)"), nullptr);
    EXPECT_EQ(fixture.picker->stepper("Rows")->title(), "Rows  3");
    EXPECT_EQ(fixture.picker->stepper("Columns")->title(), "Columns  5");
    QAbstractButton *apply = fixture.picker->button("Apply Layout");
    EXPECT_FALSE(apply->isEnabled()) << "15 panes";
    // One column less turns 3 × 5 = 15 into 3 × 4 = 12, the largest total allowed.
    QTest::mouseClick(fixture.picker->stepper("Columns")->decrementButton(), Qt::LeftButton);
    EXPECT_TRUE(apply->isEnabled()) << "12 panes";
    fixture.click("Apply Layout");
    // The same editor reports "apply" here, where the comparison editor reports "compare".
    const std::vector<QString> expected{"apply 3" + times + "4", "dismiss"};
    EXPECT_EQ(fixture.calls, expected);
}

TEST(LayoutPicker, SteppersStopAtTheirBounds)
{
    widgettest::ensureApplication();
    PickerFixture fixture(false, true, {PaneGridPreset::single(), GridLayout::clinical, false, false});
    LayoutStepper *rows = fixture.picker->stepper("Rows");
    // One row is the lower bound, so the stepper cannot go down to zero.
    EXPECT_FALSE(rows->decrementButton()->isEnabled());
    // A total of 1 is odd, so the even rule belongs to comparisons and not to plain layouts.
    EXPECT_TRUE(fixture.picker->button("Apply Layout")->isEnabled()) << "1 × 1 is a layout";
}

TEST(LayoutPicker, LayoutRowAccentFollowsTheWorkspaceAndThePointer)
{
    widgettest::ensureApplication();
    // The arrangement is mpr but the grid is 3 × 3, and both have to match before a row counts as
    // current.
    PickerFixture fixture(false, false, {{3, 3, false}, GridLayout::mpr, false, false});
    QAbstractButton *clinical = fixture.picker->button("CT / PET / Fusion / MIP");
    QAbstractButton *mpr = fixture.picker->button("Axial / Sagittal / Coronal / MIP");
    EXPECT_TRUE(mpr->accessibleDescription().isEmpty()) << "not current at 3 × 3";
    // Enter and leave are sent by hand, so the order is fixed and does not depend on where the
    // real pointer is.
    QEnterEvent enterClinical(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(clinical, &enterClinical);
    QEnterEvent enterMpr(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(mpr, &enterMpr);
    QEvent leave(QEvent::Leave);
    // The old row's leave arrives after the new row's enter. It must not clear the hover, which by
    // now belongs to the other row.
    QApplication::sendEvent(clinical, &leave);
    EXPECT_EQ(fixture.picker->state().hoveredOption(), QString("Axial / Sagittal / Coronal / MIP"));

    const QColor accent = currentAccentColor();
    // Counts the pixels of a row within 40 of the accent; the wide tolerance lets soft text edges
    // count too.
    const auto accented = [&](QAbstractButton *row) {
        const QImage image = row->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        return widgettest::countPixels(image, image.rect(), [&](QColor p) { return channelDistance(p, accent) <= 40; });
    };
    // Hover alone accents this row, since it is not current. A few pixels suffice, as only thin
    // parts of the row need the colour.
    EXPECT_GT(accented(mpr), 5);
    EXPECT_EQ(accented(clinical), 0);

    // With a 2×2 grid the clinical row becomes current. The pointer is still on the other row, so
    // the accent found below comes from the workspace.
    fixture.grid = {PaneGridPreset::quad(), GridLayout::clinical, false, false};
    fixture.picker->refresh();
    EXPECT_EQ(clinical->accessibleDescription(), "Selected");
    EXPECT_GT(accented(clinical), 5);
}
