/*
 * Checks an IntensityWindowControl from outside, through the pixels of a grabbed picture,
 * synthetic presses, moves and keys, the popover's rows and the accessibility interfaces. Results
 * are read from the bar's model and from the workspace that the bar writes to. Each test calls
 * show() first, because the bar and its fields do not exist before it. A change made directly to
 * the workspace reaches the fields after events have been processed.
 */
#include "viewport/ui/IntensityWindowControl.h"

#include "pane/CTWindowLibrary.h"
#include "pane/ui/CTWindowPresetMenu.h"
#include "platform/UserDefaults.h"
#include "preferences/ui/PaletteMenu.h"
#include "support/WidgetApplication.h"
#include "viewport/WindowControlsFixture.h"
#include "viewport/ui/ExactWindowField.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace windowcontrolstest;
using Handle = WindowBarModel::Handle;

// The tests share one display with other test processes, whose windows take
// the activation at any moment: an edit here must not end by that.
class IgnoreWindowActivation final : public QObject
{
public:
    using QObject::QObject;

protected:
    // True stops the event here, so an edit in progress sees just the focus changes that have
    // another reason.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        return static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason;
    }
};

// Looks for the pure blue that SetUp() sets as accent, with some room for blending at the edges of
// a mark.
bool isAccent(QColor c)
{
    return c.blue() > 200 && c.red() < 70 && c.green() < 70;
}

// Together with isBlack this leaves a wide gap from 50 to 200, so a mid grey counts as neither.
bool isWhite(QColor c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

bool isBlack(QColor c)
{
    return c.red() < 50 && c.green() < 50 && c.blue() < 50;
}

// A bar over a pane's background (black, or white for a light pane) in a
// window of its own, with a pure blue accent colour and one saved CT window.
class IntensityWindowControlTest : public ::testing::Test
{
protected:
    // The accent is set before a bar is built. Its components run from 0 to 1, so {0, 0, 1} is the
    // full blue that isAccent() expects.
    void SetUp() override
    {
        widgettest::ensureApplication();
        usePreferences([](StationConfiguration &station) {
            station.accent = WorkstationAccent::custom;
            station.selectedAccentID.reset();
            station.customAccentRGB = {0, 0, 1};
        });
        workspace = petCT();
        library.save(QStringLiteral("Wide"), Vec2{400, 40});
    }

    // Builds a new host and bar and destroys the previous host with its children. Pointers to an
    // earlier bar, field or popover are dangling after a second call, so tests fetch them again.
    IntensityWindowControl &show(Pane pane, Palette palette = Palette::bw, bool light = false,
                                 std::optional<bool> anatomical = std::nullopt)
    {
        host = std::make_unique<QWidget>();
        host->setGeometry(200, 100, 120, 340);
        QPalette background = host->palette();
        background.setColor(QPalette::Window, light ? Qt::white : Qt::black);
        host->setPalette(background);
        host->setAutoFillBackground(true);
        // Fixes the decimal point, so that texts such as "240.00" do not depend on the machine's
        // locale.
        host->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        auto *layout = new QHBoxLayout(host.get());
        layout->setContentsMargins(10, 10, 10, 10);
        bar = new IntensityWindowControl(*workspace, library, pane, palette, rawValue(pane), light, anatomical,
                                         host.get());
        layout->addWidget(bar, 0, Qt::AlignLeft);
        host->show();
        host->activateWindow();
        // An ASSERT cannot be used here, since it returns without a value and this method returns
        // a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return *bar;
    }

    bool popoverShown() const { return bar->popover() && bar->popover()->isVisible(); }
    // The views have no meta-object of their own: findChild cannot tell them apart.
    template <typename Content>
    Content *inPopover() const
    {
        // Searches all descendants and gives the first whose dynamic type fits, or null if there
        // is none. The popover must exist, so callers assert that first.
        for (QWidget *found : bar->popover()->findChildren<QWidget *>())
            if (auto *content = dynamic_cast<Content *>(found))
                return content;
        return nullptr;
    }
    QImage picture() const { return host->grab().toImage(); }
    // A point of the column, in the host's and in the bar's coordinates.
    QPoint inHost(QPointF columnPoint) const
    {
        // Rounds to the nearest pixel; a caller that wants the pixel containing a fractional
        // position applies floor first.
        return bar->column()->mapTo(host.get(), columnPoint.toPoint());
    }
    QPoint inBar(QPointF columnPoint) const { return bar->column()->mapTo(bar, columnPoint.toPoint()); }
    QRect fieldInHost(Handle handle) const
    {
        ExactWindowField *field = bar->field(handle);
        return QRect(field->mapTo(host.get(), QPoint(0, 0)), field->size());
    }

    // Goes to the bar itself, so the point must be in the bar's coordinates, as inBar() gives
    // them. The button stays down until the test releases it.
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(bar, button, modifiers, at);
    }
    // The event is built by hand so that it carries the left button as held, which makes the move
    // part of a drag.
    void moveTo(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    }

    // The order of these members matters. The defaults need the folder and the library needs the
    // defaults, so they are built in that order; the host comes after them all and is destroyed
    // first, while the workspace and library its bar refers to still exist.
    Scene workspace;
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    CTWindowLibrary library{defaults, [] { return true; }};
    std::unique_ptr<QWidget> host;
    IntensityWindowControl *bar = nullptr;
};

TEST_F(IntensityWindowControlTest, StackHoldsTheFieldsAroundTheColumn)
{
    show(Pane::anatomy);
    const QRect top = bar->field(Handle::maximum)->geometry();
    const QRect column = bar->column()->geometry();
    const QRect bottom = bar->field(Handle::minimum)->geometry();
    EXPECT_EQ(top.height(), 16);
    EXPECT_GE(top.width(), 40);
    EXPECT_EQ(column.width(), 24);
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row below
    // and 5 is the gap. A field 16 high at y 0 has its bottom at 15 and the column starts at 21.
    EXPECT_EQ(column.top(), top.bottom() + 1 + 5);
    EXPECT_EQ(bottom.top(), column.bottom() + 1 + 5);
    EXPECT_EQ(bottom.bottom(), bar->height() - 1);
    EXPECT_EQ(column.left(), 0);
    EXPECT_EQ(bar->field(Handle::maximum)->text(), QStringLiteral("240.00"));
    // The shown range from -160 to 240 is a window of width 400 around 40.
    EXPECT_EQ(bar->field(Handle::minimum)->text(), QStringLiteral("-160.00"));
}

TEST_F(IntensityWindowControlTest, CTStripRunsFromBlackAtTheBottomToWhiteAtTheTop)
{
    show(Pane::anatomy);
    const QImage image = picture();
    const double h = bar->column()->height();
    // Samples the middle of the 24 pixel wide column, close to its ends, where the ramp has nearly
    // reached its extremes.
    EXPECT_TRUE(isWhite(image.pixelColor(inHost({12, 2}))));
    EXPECT_TRUE(isBlack(image.pixelColor(inHost({12, h - 3}))));
}

TEST_F(IntensityWindowControlTest, EmissionStripShowsTheColourMapFirstEntryAtTheBottom)
{
    show(Pane::emission, Palette::bw);
    const QImage image = picture();
    const double h = bar->column()->height();
    EXPECT_TRUE(isWhite(image.pixelColor(inHost({12, 2}))));
    EXPECT_TRUE(isBlack(image.pixelColor(inHost({12, h - 8}))));

    // Another map redraws the strip: the first entries of "BWInverse" are white.
    bar->setColourMap(Palette::inverse);
    // grab() paints at once, so the new map must show without any events being processed.
    const QImage inverted = picture();
    EXPECT_TRUE(isBlack(inverted.pixelColor(inHost({12, 2}))));
    EXPECT_TRUE(isWhite(inverted.pixelColor(inHost({12, h - 8}))));
}

TEST_F(IntensityWindowControlTest, StripBorderIsLightOnDarkPanesAndDarkOnLightOnes)
{
    for (const bool light : {false, true}) {
        show(Pane::anatomy, Palette::bw, light);
        const QImage image = picture();
        const double middle = bar->column()->height() / 2;
        // Compares the border at x 7 with the strip at x 12 on the same row. The strip is a mid
        // tone at half height, so a border that is lighter or darker by 40 can be told apart on
        // either kind of pane.
        const int edge = image.pixelColor(inHost({7, middle})).lightness();
        const int inside = image.pixelColor(inHost({12, middle})).lightness();
        if (light)
            EXPECT_LT(edge, inside - 40) << "light pane";
        else
            EXPECT_GT(edge, inside + 40) << "dark pane";
    }
}

TEST_F(IntensityWindowControlTest, MarksAreAccentAtTheUpperEdgeAndLightGreyAtTheLower)
{
    show(Pane::anatomy);
    const QImage image = picture();
    const auto upper = bar->model().markCentre(Handle::maximum);
    const auto lower = bar->model().markCentre(Handle::minimum);
    // Either centre can be absent, and both are dereferenced below.
    ASSERT_TRUE(upper && lower);
    // A pixel row covers y up to the next whole number, so a centre at 30.6 lies in row 30.
    // Without floor, inHost() would round it to 31.
    EXPECT_TRUE(isAccent(image.pixelColor(inHost({upper->x(), std::floor(upper->y())}))));
    const QColor grey = image.pixelColor(inHost({lower->x() + 6, std::floor(lower->y())}));
    EXPECT_NEAR(grey.red(), 242, 4);
    EXPECT_NEAR(grey.green(), 242, 4);
    EXPECT_NEAR(grey.blue(), 242, 4);
    // Between the marks the strip shows through.
    EXPECT_FALSE(isAccent(image.pixelColor(inHost({upper->x(), (upper->y() + lower->y()) / 2}))));
}

TEST_F(IntensityWindowControlTest, ValueTextIsWhiteOnDarkPanesBlackOnLightAndAbsentWhenHidden)
{
    show(Pane::anatomy);
    // Measured while the text is visible, so that the later comparison proves the layout did not
    // move.
    const QRect field = fieldInHost(Handle::maximum);
    EXPECT_GT(widgettest::countPixels(picture(), field, isWhite), 5);

    bar->setTextVisible(false);
    EXPECT_EQ(widgettest::countPixels(picture(), field, isWhite), 0);
    // The numbers keep their place and are gone for assistive technology.
    EXPECT_EQ(fieldInHost(Handle::maximum), field);
    QAccessibleInterface *number = QAccessible::queryAccessibleInterface(bar->field(Handle::maximum));
    ASSERT_TRUE(number);
    EXPECT_TRUE(number->state().invisible);
    // A click there edits nothing.
    QTest::mouseClick(host.get(), Qt::LeftButton, {}, field.center());
    EXPECT_FALSE(bar->field(Handle::maximum)->isEditingNumber());

    // A new bar is built here, so the hidden text of the previous one has no effect on this check.
    show(Pane::anatomy, Palette::bw, true);
    EXPECT_GT(widgettest::countPixels(picture(), fieldInHost(Handle::minimum), isBlack), 5);
}

TEST_F(IntensityWindowControlTest, RightClickOrControlClickFocusesAndOpensPlainClickDrags)
{
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    const Case cases[] = {
        {Qt::RightButton, Qt::NoModifier, true},
        {Qt::LeftButton, Qt::ControlModifier, true},
        {Qt::LeftButton, Qt::NoModifier, false},
    };
    for (const Case &c : cases) {
        show(Pane::anatomy);
        // Another pane has the focus first, so finding the anatomy pane focused afterwards is the
        // work of the press.
        workspace->focus(Pane::axial);
        press(inBar({12, 20}), c.button, c.modifiers);
        EXPECT_EQ(workspace->focusedPane(), Pane::anatomy);
        EXPECT_EQ(popoverShown(), c.opens);
        EXPECT_EQ(bar->model().menuOpen(), c.opens);
        // A press does one or the other: it opens the popover or starts a drag, not both.
        EXPECT_EQ(bar->model().dragging().has_value(), !c.opens);
        // Closing the popover must clear menuOpen. In the plain click case there is no popover,
        // and the release is what ends the drag.
        if (popoverShown())
            bar->popover()->close();
        QTest::mouseRelease(bar, c.button, c.modifiers, inBar({12, 20}));
        EXPECT_FALSE(bar->model().menuOpen());
        EXPECT_FALSE(bar->model().dragging());
    }
}

TEST_F(IntensityWindowControlTest, PressesAreTakenAroundTheColumnOnly)
{
    show(Pane::anatomy);
    const double h = bar->column()->height();
    workspace->focus(Pane::axial);
    // Three points below the column still grab; further below nothing does.
    press(inBar({12, h + 2}));
    // Below the column the lower edge is the nearer one, so the press takes the minimum.
    EXPECT_EQ(bar->model().dragging(), Handle::minimum);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, inBar({12, h + 2}));
    // The first press moved the focus to the anatomy pane. It is put back so that the check at the
    // end shows that the second press changed nothing.
    workspace->focus(Pane::axial);
    press(inBar({12, h + 4}));
    EXPECT_FALSE(bar->model().dragging());
    EXPECT_EQ(workspace->focusedPane(), Pane::axial);
}

TEST_F(IntensityWindowControlTest, DragOnTheStripMovesTheNearerEdgeByTheTravel)
{
    show(Pane::anatomy);
    const double h = bar->column()->height();
    // Starts exactly on the upper edge, so the maximum is the nearer handle and the whole travel
    // goes to it.
    const QPoint start = inBar({12, *bar->model().y(240)});
    press(start);
    moveTo(start - QPoint(0, 20));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, start - QPoint(0, 20));
    const ClosedRange window = workspace->intensity(Pane::anatomy).windowRange();
    // The column's height stands for the full range from -1024 to 3071, which is 4095 wide. With a
    // height of 280, moving up by 20 would add 20 / 280 * 4095 = 292.5, giving 532.5.
    EXPECT_NEAR(window.upper, 240 + 20 / h * 4095, 0.01);
    EXPECT_NEAR(window.lower, -160, 0.01);
}

TEST_F(IntensityWindowControlTest, CTPopoverListsTheBuiltInsThenTheSavedAndAppliesAChoice)
{
    show(Pane::anatomy);
    press(inBar({12, 20}), Qt::RightButton);
    ASSERT_TRUE(bar->popover());
    auto *menu = inPopover<CTWindowPresetMenu>();
    ASSERT_TRUE(menu);
    const auto &rows = menu->model().rows();
    // One of the eight is the window saved in SetUp(), which comes last; the other seven are built
    // in.
    ASSERT_EQ(rows.size(), 8u); // no "Custom" nor manage row
    EXPECT_EQ(rows.front().title, QStringLiteral("Soft Tissue"));
    EXPECT_TRUE(rows.front().selected);
    EXPECT_EQ(rows.back().title, QStringLiteral("Wide"));
    // The popover opens beside the column's trailing edge.
    EXPECT_GE(bar->popover()->geometry().left(), bar->column()->mapToGlobal(QPoint(24, 0)).x());

    menu->row(QStringLiteral("Lung"))->click();
    EXPECT_FALSE(popoverShown());
    EXPECT_FALSE(bar->model().menuOpen());
    // The pair is width, then centre: 1500 around -600 covers -1350 to 150. The name is stored
    // along with the numbers.
    EXPECT_EQ(workspace->intensity(Pane::anatomy).anatomicalSetting,
              (AnatomicalWindow{Vec2{1500, -600}, QStringLiteral("Lung")}));
}

TEST_F(IntensityWindowControlTest, EmissionPopoverClearsFusionOnlyWhileFusedAndChoosesColourMaps)
{
    show(Pane::fused);
    press(inBar({12, 20}), Qt::RightButton);
    ASSERT_TRUE(bar->popover());
    // Stays null when no button has this text, which the assertion below turns into a failure
    // before the click.
    QPushButton *clear = nullptr;
    for (QPushButton *button : bar->popover()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Clear Fusion"))
            clear = button;
    ASSERT_TRUE(clear);
    clear->click();
    EXPECT_FALSE(popoverShown());
    EXPECT_TRUE(workspace->isFusionCleared(Pane::fused));

    // The emission pane alone shows no fusion, so its popover must offer the colour maps without
    // the clear button.
    show(Pane::emission);
    press(inBar({12, 20}), Qt::RightButton);
    ASSERT_TRUE(bar->popover());
    for (QPushButton *button : bar->popover()->findChildren<QPushButton *>())
        EXPECT_NE(button->text(), QStringLiteral("Clear Fusion"));
    auto *maps = inPopover<PaletteMenu>();
    ASSERT_TRUE(maps);
    maps->row(Palette::rainbow)->click();
    EXPECT_FALSE(popoverShown());
    EXPECT_EQ(workspace->palette(Pane::emission), Palette::rainbow);
}

TEST_F(IntensityWindowControlTest, ColumnIsTwoSlidersForAssistiveTechnology)
{
    show(Pane::anatomy);
    // Qt keeps and owns the interfaces returned by this query, so the test must not delete them.
    QAccessibleInterface *column = QAccessible::queryAccessibleInterface(bar->column());
    ASSERT_TRUE(column);
    ASSERT_EQ(column->childCount(), 2);
    // The upper value comes first, matching the order on screen from top to bottom.
    QAccessibleInterface *maximum = column->child(0);
    QAccessibleInterface *minimum = column->child(1);
    EXPECT_EQ(maximum->role(), QAccessible::Slider);
    EXPECT_EQ(maximum->text(QAccessible::Name), QStringLiteral("CT Only maximum HU"));
    EXPECT_EQ(minimum->text(QAccessible::Name), QStringLiteral("CT Only minimum HU"));
    EXPECT_EQ(maximum->text(QAccessible::Value), QStringLiteral("240.00"));
    EXPECT_EQ(column->indexOfChild(minimum), 1);
    QAccessibleValueInterface *slider = maximum->valueInterface();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->minimumValue().toDouble(), -1024);
    EXPECT_EQ(slider->maximumValue().toDouble(), 3071);
    EXPECT_EQ(slider->currentValue().toDouble(), 240);
    // Setting the value through the accessibility interface must change the workspace just as a
    // drag does, not merely move the slider.
    slider->setCurrentValue(500.0);
    EXPECT_EQ(workspace->intensity(Pane::anatomy).windowRange().upper, 500);
}

TEST_F(IntensityWindowControlTest, FollowsTheWorkspaceLaterAndEndsAnEditWhenTheVolumeChanges)
{
    show(Pane::anatomy);
    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 1500, -600);
    // The bar follows workspace changes through the event loop, so the field would still show the
    // old text here. The new upper edge is -600 + 1500 / 2 = 150.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->field(Handle::maximum)->text(), QStringLiteral("150.00"));

    ExactWindowField *field = bar->field(Handle::maximum);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 8));
    ASSERT_TRUE(field->isEditingNumber());
    // Replaces the volume while a number is being typed. The edit has to end, or the entry begun
    // for the old volume would be applied to the new one.
    workspace->anatomy.set(ct());
    QCoreApplication::processEvents();
    EXPECT_FALSE(field->isEditingNumber());
}

TEST_F(IntensityWindowControlTest, TypedValueReachesTheWorkspaceThroughTheBar)
{
    show(Pane::emission);
    workspace->focus(Pane::axial);
    ExactWindowField *field = bar->field(Handle::maximum);
    // A lost activation between the click and Return would end the edit and drop the typed digits.
    // The filter is owned by the field.
    field->installEventFilter(new IgnoreWindowActivation(field));
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 8));
    // Clicking the number focuses its pane as well, before anything has been typed.
    EXPECT_EQ(workspace->focusedPane(), Pane::emission);
    QTest::keyClicks(field, QStringLiteral("12.5"));
    QTest::keyClick(field, Qt::Key_Return);
    // Return changes the workspace at once, while the field's own text catches up after the events
    // below, as "12.50" with two decimals.
    EXPECT_DOUBLE_EQ(workspace->intensity(Pane::emission).emission.upper, 12.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("12.50"));
}

} // namespace
