#pragma once

// The press state of a drag source: a press becomes a click when it is
// released inside the source before the pointer has moved 3 points, or a drag
// once it has. The view reads the modifier at the threshold, encodes the
// payload this state chose and reports a started drag back.

#include <QPointF>

#include <optional>

class DragSourceState
{
public:
    // Movement at which a press becomes a drag, in points.
    static constexpr double threshold = 3.0;

    // What the source offers; absent until the view is configured.
    struct Config {
        bool hasClick = false;
        bool hasModifiedItem = false;
    };

    enum class Payload { item, modifiedItem };

    void setConfig(std::optional<Config> config) { config_ = config; }
    bool isPressed() const { return origin_.has_value(); }

    // A left press always counts, also before the source is configured.
    void press(QPointF point);
    // A right press counts only where a modified item exists.
    void rightPress(QPointF point);
    // A move with the button down; modified: Alt held, or the right button.
    // The payload to drag once the threshold is reached and a configuration
    // exists; nothing otherwise. The press stays pending until dragStarted().
    std::optional<Payload> move(QPointF point, bool modified) const;
    // The payload was encoded and the drag began: the press can no longer click.
    void dragStarted() { origin_.reset(); }
    // Whether the release clicks: a pending press released inside the source
    // with a click action. Ends the press in every case.
    bool release(bool inside);
    void rightRelease() { origin_.reset(); }

private:
    std::optional<Config> config_;
    std::optional<QPointF> origin_;
};
