#pragma once

// Which layers of a pane a change redraws. The pane hears coarse signals of
// its workspace; it tells apart a change of window (the image and the window
// column), of marks (the overlay of lines and marks, the pointer input, the
// statistics callouts, the projection's region statistics and the controls
// that show the crosshair's state), of camera (every layer drawn through the
// camera, which leaves out only the window column) and of texts (the corner
// texts). Anything else, and any change that turns out to alter the pane's
// facts, redraws every layer; a change that turns out to move the camera
// redraws what the camera draws. The placement of the layers follows every
// redraw.

#include <cstdint>

enum class PaneChange { everything, window, marks, camera, texts };

enum class PaneLayer : std::uint16_t {
    image = 1 << 0,
    overlay = 1 << 1, // lines, marks, maximum markers, letters and the magnifier
    input = 1 << 2,
    exportGuide = 1 << 3,
    callouts = 1 << 4,
    projectionStatistics = 1 << 5,
    column = 1 << 6,
    controls = 1 << 7, // crosshair warning, slab and cine buttons, border
    corners = 1 << 8,
};

class PaneLayers
{
public:
    constexpr PaneLayers() = default;
    constexpr PaneLayers(PaneLayer layer) : bits_(std::uint16_t(layer)) {}
    static constexpr PaneLayers all() { return PaneLayers(std::uint16_t((1 << 9) - 1)); }

    constexpr bool contains(PaneLayer layer) const { return bits_ & std::uint16_t(layer); }
    constexpr PaneLayers operator|(PaneLayers other) const { return PaneLayers(std::uint16_t(bits_ | other.bits_)); }
    constexpr bool operator==(const PaneLayers &) const = default;

private:
    constexpr explicit PaneLayers(std::uint16_t bits) : bits_(bits) {}
    std::uint16_t bits_ = 0;
};

constexpr PaneLayers operator|(PaneLayer a, PaneLayer b)
{
    return PaneLayers(a) | PaneLayers(b);
}

// The layers a change of this kind redraws by itself.
PaneLayers layersFor(PaneChange change);
// The layers to redraw for a change, given whether the pane's facts or its
// camera differ from those of the last redraw.
PaneLayers layersToRedraw(PaneChange change, bool factsChanged, bool cameraChanged);
