/*
 * Checks which layers of a pane are redrawn for each kind of change. layersFor gives the layers
 * that belong to a change; layersToRedraw starts from them and widens the set when facts about the
 * pane changed (second argument) or the camera moved (third argument). Many checks go through
 * layersIn, which turns a set into an ordered list.
 */
#include "viewport/PaneRedraw.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// layersIn reports layers in this order, so the expected lists in the cases must follow it. A
// layer missing here would go unnoticed by the checks that use layersIn.
constexpr PaneLayer everyLayer[] = {PaneLayer::image,     PaneLayer::overlay,     PaneLayer::input,
                                    PaneLayer::exportGuide, PaneLayer::callouts, PaneLayer::projectionStatistics,
                                    PaneLayer::column,    PaneLayer::controls,    PaneLayer::corners};

std::vector<PaneLayer> layersIn(PaneLayers layers)
{
    std::vector<PaneLayer> found;
    for (PaneLayer layer : everyLayer)
        if (layers.contains(layer))
            found.push_back(layer);
    return found;
}

} // namespace

TEST(PaneRedraw, EachChangeRedrawsOnlyItsOwnLayers)
{
    using L = PaneLayer;
    struct Case {
        const char *name;
        PaneChange change;
        std::vector<PaneLayer> layers;
    };
    const std::vector<Case> cases{
        {"everything", PaneChange::everything,
         {L::image, L::overlay, L::input, L::exportGuide, L::callouts, L::projectionStatistics, L::column,
          L::controls, L::corners}},
        {"a window: the image and the window column", PaneChange::window, {L::image, L::column}},
        {"marks: no image, no column, no corner texts", PaneChange::marks,
         {L::overlay, L::input, L::callouts, L::projectionStatistics, L::controls}},
        {"the camera: all it draws, not the window column", PaneChange::camera,
         {L::image, L::overlay, L::input, L::exportGuide, L::callouts, L::projectionStatistics, L::controls,
          L::corners}},
        {"texts: the corner texts alone", PaneChange::texts, {L::corners}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(layersIn(layersFor(c.change)), c.layers) << c.name;
        // Nothing else about the pane moved: the change's own layers.
        EXPECT_EQ(layersToRedraw(c.change, false, false), layersFor(c.change)) << c.name;
    }
}

TEST(PaneRedraw, ChangedFactsRedrawEverythingAndAMovedCameraWhatItDraws)
{
    // Changed facts outrank the camera flag: the result is the full set whether or not the camera
    // moved too.
    for (const PaneChange change :
         {PaneChange::window, PaneChange::marks, PaneChange::camera, PaneChange::texts, PaneChange::everything}) {
        EXPECT_EQ(layersToRedraw(change, true, false), PaneLayers::all());
        EXPECT_EQ(layersToRedraw(change, true, true), PaneLayers::all());
        // A moved camera adds its layers to those of the change and takes none away, so the result
        // must contain both sets.
        const PaneLayers moved = layersToRedraw(change, false, true);
        for (PaneLayer layer : layersIn(layersFor(PaneChange::camera)))
            EXPECT_TRUE(moved.contains(layer));
        for (PaneLayer layer : layersIn(layersFor(change)))
            EXPECT_TRUE(moved.contains(layer));
    }
    // A window change that moved the camera redraws the corner texts too,
    // and keeps the column.
    const PaneLayers windowMoved = layersToRedraw(PaneChange::window, false, true);
    EXPECT_TRUE(windowMoved.contains(PaneLayer::corners));
    EXPECT_TRUE(windowMoved.contains(PaneLayer::column));
    // Neither marks nor the camera includes the column, so their union leaves it out. This catches
    // a moved camera that redraws everything, which the loops above would accept.
    EXPECT_FALSE(layersToRedraw(PaneChange::marks, false, true).contains(PaneLayer::column));
}
