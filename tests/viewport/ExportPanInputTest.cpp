/*
 * Feeds made-up mouse events and window states to an input handler and checks what it consumes and
 * what it reports. A wheel event inside the pane becomes one scroll call, while a middle press
 * inside the pane opens a drag whose moves become pan calls until a release or reset. That open
 * drag is the state carried from one handle call to the next, so the order of events matters. A
 * left press is never consumed here; it can only ask for the text focus to be cleared.
 */
#include "viewport/ExportPanInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Kind = ExportPanInput::Kind;

// An input that records its reactions.
struct Recorded {
    ExportPanInput input;
    std::vector<float> scrolls;
    std::vector<QPointF> pans;

    Recorded()
    {
        // The callbacks write into this very object, so a recorder is used in place and not
        // copied.
        input.scroll = [this](float v) { scrolls.push_back(v); };
        input.pan = [this](double dx, double dy) { pans.emplace_back(dx, dy); };
    }
};

// The base state in which events are handled. Tests change single fields of it, so a different
// result can be put down to that field.
ExportPanInput::Setting active()
{
    ExportPanInput::Setting setting;
    setting.sameWindow = true;
    setting.activeWindow = true;
    return setting;
}

ExportPanInput::Event at(Kind kind, QPointF position, bool inside = true)
{
    ExportPanInput::Event event;
    event.kind = kind;
    event.position = position;
    event.inside = inside;
    return event;
}

TEST(ExportPanInput, WheelStepsFromPixelAndAngleDeltas)
{
    struct Case {
        const char *name;
        double pixels;
        double angle;
        bool inverted;
        bool natural;
        float expected;
    };
    // Pixels are divided by 10 and angles by 120, so 25 pixels give 2.5 and an angle of -240 gives
    // -2. The sign flips only when the device is inverted and natural is off; the other three
    // combinations keep it.
    const Case cases[] = {
        {"a trackpad gives a tenth of its pixels", 25, 0, false, true, 2.5f},
        {"a notch of 120 is one", 0, 120, false, true, 1},
        {"a notch downwards", 0, -240, false, true, -2},
        {"natural off undoes an inverted device", 0, 120, true, false, -1},
        {"natural on keeps an inverted device", 0, 120, true, true, 1},
        {"natural off leaves a plain device", 0, 120, false, false, 1},
    };
    for (const Case &c : cases) {
        Recorded recorded;
        ExportPanInput::Event event = at(Kind::wheel, {5, 5});
        event.pixelDelta = c.pixels;
        event.angleDelta = c.angle;
        event.inverted = c.inverted;
        ExportPanInput::Setting setting = active();
        setting.natural = c.natural;
        EXPECT_TRUE(recorded.input.handle(event, setting).consumed) << c.name;
        ASSERT_EQ(recorded.scrolls.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(recorded.scrolls[0], c.expected) << c.name;
    }
}

TEST(ExportPanInput, EventsOfOtherWindowsOrUnderADialogPass)
{
    ExportPanInput::Setting other = active();
    other.sameWindow = false;
    ExportPanInput::Setting inactive = active();
    inactive.activeWindow = false;
    ExportPanInput::Setting modal = active();
    modal.modalUp = true;
    // Each setting breaks exactly one condition, which shows that any one of them is enough to let
    // the event pass.
    for (const ExportPanInput::Setting &setting : {other, inactive, modal}) {
        Recorded recorded;
        ExportPanInput::Event wheel = at(Kind::wheel, {5, 5});
        wheel.angleDelta = 120;
        EXPECT_FALSE(recorded.input.handle(wheel, setting).consumed);
        EXPECT_FALSE(recorded.input.handle(at(Kind::middlePress, {5, 5}), setting).consumed);
        // A press that passes must not open a drag either, or later moves would pan.
        EXPECT_FALSE(recorded.input.dragging());
        EXPECT_TRUE(recorded.scrolls.empty());
    }
    // A wheel outside the pane passes too, and is not a step.
    Recorded recorded;
    ExportPanInput::Event outside = at(Kind::wheel, {-5, 5}, false);
    outside.angleDelta = 120;
    EXPECT_FALSE(recorded.input.handle(outside, active()).consumed);
    EXPECT_TRUE(recorded.scrolls.empty());
}

TEST(ExportPanInput, AMiddleDragPansAlsoOutsideThePane)
{
    Recorded recorded;
    EXPECT_TRUE(recorded.input.handle(at(Kind::middlePress, {10, 10}), active()).consumed);
    EXPECT_TRUE(recorded.input.handle(at(Kind::middleMove, {14, 7}), active()).consumed);
    EXPECT_TRUE(recorded.input.handle(at(Kind::middleMove, {-30, 50}, false), active()).consumed);
    EXPECT_TRUE(recorded.input.handle(at(Kind::middleRelease, {-30, 50}, false), active()).consumed);
    // y grows downwards: a move down pans with a positive dy.
    ASSERT_EQ(recorded.pans.size(), 2u);
    // Each pan is the step since the previous event, not since the press: (14, 7) - (10, 10) = (4,
    // -3), then (-30, 50) - (14, 7) = (-44, 43). The release is consumed but adds no pan of its
    // own.
    EXPECT_EQ(recorded.pans[0], QPointF(4, -3));
    EXPECT_EQ(recorded.pans[1], QPointF(-44, 43));
    // After the release moves and releases pass again.
    EXPECT_FALSE(recorded.input.handle(at(Kind::middleMove, {0, 0}), active()).consumed);
    EXPECT_FALSE(recorded.input.handle(at(Kind::middleRelease, {0, 0}), active()).consumed);
    // A press outside the pane starts nothing.
    EXPECT_FALSE(recorded.input.handle(at(Kind::middlePress, {-1, 0}, false), active()).consumed);
    // This move lies inside the pane, so it passes only because the press outside opened no drag.
    EXPECT_FALSE(recorded.input.handle(at(Kind::middleMove, {5, 5}), active()).consumed);
    EXPECT_EQ(recorded.pans.size(), 2u);
    // Leaving the window ends a drag.
    recorded.input.handle(at(Kind::middlePress, {10, 10}), active());
    // No release has come at this point, so reset alone has to close the drag.
    recorded.input.reset();
    EXPECT_FALSE(recorded.input.handle(at(Kind::middleMove, {12, 10}), active()).consumed);
}

TEST(ExportPanInput, ALeftPressEndsTextEditingAndGoesOnToThePane)
{
    Recorded recorded;
    ExportPanInput::Setting editing = active();
    editing.textFieldFocused = true;
    // The request to clear the focus is separate from consumed, so the same press can end the
    // editing and still reach the pane.
    const auto inside = recorded.input.handle(at(Kind::leftPress, {3, 3}), editing);
    EXPECT_FALSE(inside.consumed);
    EXPECT_TRUE(inside.clearTextFocus);
    EXPECT_FALSE(recorded.input.handle(at(Kind::leftPress, {-3, 3}, false), editing).clearTextFocus);
    EXPECT_FALSE(recorded.input.handle(at(Kind::leftPress, {3, 3}), active()).clearTextFocus);
    // The request needs a press inside the pane, a focused text field and an active window; the
    // three checks from the outside press on drop one of these each.
    ExportPanInput::Setting inactive = editing;
    inactive.activeWindow = false;
    EXPECT_FALSE(recorded.input.handle(at(Kind::leftPress, {3, 3}), inactive).clearTextFocus);
    // Other kinds pass untouched.
    EXPECT_FALSE(recorded.input.handle(at(Kind::other, {3, 3}), active()).consumed);
}

} // namespace
