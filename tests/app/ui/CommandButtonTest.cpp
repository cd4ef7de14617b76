/*
 * Drives a toolbar button with synthetic mouse and context menu events and counts the signals it
 * emits. A short click on the face triggers the command, while the options button or a long press
 * asks for its choices. The two outcomes exclude each other within one press, which the timing
 * tests check on both sides of the half second. Commands without choices have no options button
 * and emit no context menu request.
 */
#include "app/ui/CommandButton.h"

#include "app/ui/CommandIcon.h"
#include "preferences/ui/StationaryToolbarTip.h"
#include "support/WidgetApplication.h"

#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The caller owns the button and must keep the pointer for as long as it uses the icon or options
// button taken from it.
std::unique_ptr<CommandButton> shownButton(WorkCommand command)
{
    auto button = std::make_unique<CommandButton>(command);
    button->show();
    return button;
}

} // namespace

TEST(CommandButton, FaceNamedByTheTitleWithTheHelpAsTip)
{
    widgettest::ensureApplication();
    const auto button = shownButton(WorkCommand::link);
    EXPECT_EQ(button->icon()->accessibleName(), "Sync");
    EXPECT_EQ(button->icon()->asset(), "tool-link");
    EXPECT_EQ(button->tip()->text(), help(WorkCommand::link));
    EXPECT_EQ(button->optionsButton(), nullptr);
    QSignalSpy triggered(button.get(), &CommandButton::triggered);
    QTest::mouseClick(button->icon(), Qt::LeftButton);
    ASSERT_EQ(triggered.count(), 1);
    // The signal carries the command itself, so one slot can serve many buttons.
    EXPECT_EQ(triggered.front().front().value<WorkCommand>(), WorkCommand::link);
}

TEST(CommandButton, OnlyMeasureAndRoiHaveOptions)
{
    widgettest::ensureApplication();
    // Walks every command, so a newly added one is expected to have no options unless it is added
    // to the condition below.
    for (const WorkCommand command : allCases<WorkCommand>()) {
        CommandButton button(command);
        const bool choices = command == WorkCommand::measure || command == WorkCommand::roi;
        EXPECT_EQ(button.optionsButton() != nullptr, choices) << rawValue(command).toStdString();
    }
    const auto roi = shownButton(WorkCommand::roi);
    EXPECT_EQ(roi->optionsButton()->accessibleName(), "ROI options");
    // 39 is the width of the face, so the options button starts exactly where the face ends.
    EXPECT_EQ(roi->optionsButton()->x(), roi->icon()->x() + 39) << "beside the face, no spacing";
    QSignalSpy choices(roi.get(), &CommandButton::choicesRequested);
    QTest::mouseClick(roi->optionsButton(), Qt::LeftButton);
    EXPECT_EQ(choices.count(), 1);
}

TEST(CommandButton, LongPressAskedForTheChoicesAfterHalfASecond)
{
    widgettest::ensureApplication();
    const auto measure = shownButton(WorkCommand::measure);
    QSignalSpy choices(measure.get(), &CommandButton::choicesRequested);
    QSignalSpy triggered(measure.get(), &CommandButton::triggered);
    QTest::mousePress(measure->icon(), Qt::LeftButton, {}, QPoint(10, 10));
    // 300 ms is short of the half second, so nothing may have been asked yet. The wait after it
    // allows up to another 1000 ms for the signal.
    QTest::qWait(300);
    EXPECT_EQ(choices.count(), 0);
    EXPECT_TRUE(choices.wait(1000));
    EXPECT_EQ(choices.count(), 1);
    // The release after it is no click that would choose the tool.
    QTest::mouseRelease(measure->icon(), Qt::LeftButton, {}, QPoint(10, 10));
    // The release is sent at the same point as the press and would count as a click if the long
    // press had not consumed it.
    EXPECT_EQ(triggered.count(), 0);
}

TEST(CommandButton, PressThatMovesOrEndsEarlyIsAClick)
{
    widgettest::ensureApplication();
    const auto measure = shownButton(WorkCommand::measure);
    QSignalSpy choices(measure.get(), &CommandButton::choicesRequested);
    QSignalSpy triggered(measure.get(), &CommandButton::triggered);
    QTest::mousePress(measure->icon(), Qt::LeftButton, {}, QPoint(5, 5));
    // From (5, 5) to (5, 17) is far enough to call off the long press, yet still inside the 35
    // high face, so the release counts as a click.
    QTest::mouseMove(measure->icon(), QPoint(5, 17)); // 12 away
    // 650 ms is past the half second, so a timer still running would have fired by now.
    QTest::qWait(650);
    EXPECT_EQ(choices.count(), 0);
    QTest::mouseRelease(measure->icon(), Qt::LeftButton, {}, QPoint(5, 17));

    QTest::mouseClick(measure->icon(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::qWait(650);
    EXPECT_EQ(choices.count(), 0);
    // Two clicks are expected: the press that moved and the quick click after it. The second wait
    // shows that the quick click left no timer behind.
    EXPECT_EQ(triggered.count(), 2);
}

TEST(CommandButton, ContextMenuOnlyWhereThereAreChoices)
{
    widgettest::ensureApplication();
    const auto roi = shownButton(WorkCommand::roi);
    QSignalSpy menu(roi.get(), &CommandButton::contextMenuRequested);
    // The event is built by hand and delivered synchronously, so the signal can be counted on the
    // next line without running the event loop.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), roi->icon()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(roi->icon(), &event);
    EXPECT_EQ(menu.count(), 1);

    // The same event on a command without choices is the counter-check.
    const auto fit = shownButton(WorkCommand::fit);
    QSignalSpy none(fit.get(), &CommandButton::contextMenuRequested);
    QContextMenuEvent other(QContextMenuEvent::Mouse, QPoint(5, 5), fit->icon()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(fit->icon(), &other);
    EXPECT_EQ(none.count(), 0);
}

TEST(CommandButton, UnavailableCommandIsDisabled)
{
    widgettest::ensureApplication();
    const auto roi = shownButton(WorkCommand::roi);
    roi->setAvailable(false);
    QSignalSpy triggered(roi.get(), &CommandButton::triggered);
    QSignalSpy choices(roi.get(), &CommandButton::choicesRequested);
    QTest::mouseClick(roi->icon(), Qt::LeftButton);
    // Both the face and the options button must go dead, since either could otherwise start the
    // command's work.
    QTest::mouseClick(roi->optionsButton(), Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_EQ(choices.count(), 0);
    roi->setAvailable(true);
    roi->setSelected(true);
    roi->setAccessibleValue("5.0 mm · MIP");
    // The description joins the selected state and the value with a comma, in that order.
    EXPECT_EQ(roi->icon()->accessibleDescription(), "Selected, 5.0 mm · MIP");
}
