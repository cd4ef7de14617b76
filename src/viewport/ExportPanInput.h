#pragma once

// What the pointer events of the application do to one preview pane of the
// export tab, before any widget sees them: the wheel over the pane gives a
// scroll step, a middle-button drag that began on the pane gives pan
// movements (also once the pointer has left it), a left press on the pane
// ends the editing of a text field. Events of another window, of an inactive
// window or under a modal dialog pass untouched; so does everything else.

#include <QPointF>

#include <functional>
#include <optional>

class ExportPanInput
{
public:
    enum class Kind { leftPress, wheel, middlePress, middleMove, middleRelease, other };

    struct Event {
        Kind kind = Kind::other;
        QPointF position; // in the pane's points, origin top left
        bool inside = false; // the position lies within the pane
        // Wheel: the vertical pixel delta of a precise device (trackpads),
        // else the angle delta in eighths of a degree (120 a notch).
        double pixelDelta = 0;
        double angleDelta = 0;
        bool inverted = false;
    };

    // Where the event stands: the pane's window holds the event, is the
    // active window, and no modal dialog is up.
    struct Setting {
        bool sameWindow = false;
        bool activeWindow = false;
        bool modalUp = false;
        bool textFieldFocused = false;
        bool natural = true; // the station's Natural Scroll, read at each event
    };

    struct Outcome {
        bool consumed = false;
        bool clearTextFocus = false;
    };

    std::function<void(float)> scroll;
    std::function<void(double dx, double dy)> pan;

    Outcome handle(const Event &event, const Setting &setting);
    // The pane left its window: a drag in progress ends.
    void reset() { previous_.reset(); }
    bool dragging() const { return previous_.has_value(); }

private:
    std::optional<QPointF> previous_;
};
