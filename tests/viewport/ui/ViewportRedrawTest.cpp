// A pane redraws by what changed: a window change rebuilds the image and the
// window column, a change of marks the layers that draw marks, a change of
// camera what the camera draws; after each, the pane looks as a pane made
// afresh on the same workspace does (real window, Xvfb with llvmpipe).

#include "viewport/ui/Viewport.h"

#include "pane/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "viewport/WorkspacePaneModel.h"
#include "viewport/ui/DICOMCorners.h"
#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace viewporttest;

namespace {

constexpr PaneLayer everyLayer[] = {PaneLayer::image,       PaneLayer::overlay,  PaneLayer::input,
                                    PaneLayer::exportGuide, PaneLayer::callouts, PaneLayer::projectionStatistics,
                                    PaneLayer::column,      PaneLayer::controls, PaneLayer::corners};

std::map<PaneLayer, int> countsOf(const Viewport &view)
{
    std::map<PaneLayer, int> counts;
    for (PaneLayer layer : everyLayer)
        counts[layer] = view.redrawCount(layer);
    return counts;
}

} // namespace

class ViewportRedrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        workspace().views().sliceLocation.set({1.5f, 1.5f, 3.0f});
    }

    Workspace &workspace() { return *scene.model; }

    std::unique_ptr<Viewport> shownPane(Pane pane)
    {
        auto view = std::make_unique<Viewport>(model, pane, false, false);
        view->setEnvironment({true, QColor(48, 209, 88), &library});
        grabAt(*view, {240, 200});
        return view;
    }

    // The layers whose count went up since before.
    std::map<PaneLayer, bool> rebuiltSince(const Viewport &view, const std::map<PaneLayer, int> &before)
    {
        std::map<PaneLayer, bool> rebuilt;
        for (PaneLayer layer : everyLayer)
            rebuilt[layer] = view.redrawCount(layer) > before.at(layer);
        return rebuilt;
    }

    // The pane redrawn after a change looks like one made on the changed
    // workspace, once both have drawn.
    void expectLooksFresh(Viewport &view, Pane pane)
    {
        auto fresh = shownPane(pane);
        EXPECT_EQ(view.facts(), fresh->facts());
        EXPECT_EQ(view.findChild<DICOMCorners *>()->lines().bottom,
                  fresh->findChild<DICOMCorners *>()->lines().bottom);
        // What the pane replaced goes once control is back in an event loop,
        // which the application runs and the test stands in for.
        EXPECT_TRUE(settleUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view.grab().toImage() == fresh->grab().toImage();
        }));
    }

    WorkspaceScene scene = petCTScene();
    WorkspacePaneModel model{*scene.model};
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    CTWindowLibrary library{defaults, [] { return true; }};
};

namespace {

ImageMeasurement lineOnSlice3()
{
    ImageMeasurement mark;
    mark.id = QUuid::createUuid();
    mark.tool = DrawTool::measure;
    mark.a = {0, 0, 3};
    mark.b = {3, 3, 3};
    mark.normal = {0, 0, 1};
    return mark;
}

} // namespace

TEST_F(ViewportRedrawTest, AWindowChangeRebuildsOnlyTheImageAndTheWindowColumn)
{
    auto view = shownPane(Pane::anatomy);
    ASSERT_FALSE(view->windowBars().empty());
    const auto before = countsOf(*view);
    workspace().setAnatomicalWindow(std::nullopt, Pane::anatomy, false, 600, 300);
    const auto rebuilt = rebuiltSince(*view, before);
    EXPECT_TRUE(rebuilt.at(PaneLayer::image));
    EXPECT_TRUE(rebuilt.at(PaneLayer::column));
    for (PaneLayer layer : {PaneLayer::overlay, PaneLayer::input, PaneLayer::exportGuide, PaneLayer::callouts,
                            PaneLayer::projectionStatistics, PaneLayer::controls, PaneLayer::corners})
        EXPECT_FALSE(rebuilt.at(layer)) << int(layer);
    expectLooksFresh(*view, Pane::anatomy);
}

TEST_F(ViewportRedrawTest, AChangeOfMarksRebuildsTheMarkLayersNotTheImageColumnOrTexts)
{
    auto view = shownPane(Pane::anatomy);
    const auto before = countsOf(*view);
    workspace().marks().measurements.set({lineOnSlice3()});
    const auto rebuilt = rebuiltSince(*view, before);
    for (PaneLayer layer : {PaneLayer::overlay, PaneLayer::input, PaneLayer::callouts})
        EXPECT_TRUE(rebuilt.at(layer)) << int(layer);
    for (PaneLayer layer : {PaneLayer::image, PaneLayer::column, PaneLayer::corners, PaneLayer::exportGuide})
        EXPECT_FALSE(rebuilt.at(layer)) << int(layer);
    expectLooksFresh(*view, Pane::anatomy);
}

TEST_F(ViewportRedrawTest, ACameraChangeRebuildsWhatTheCameraDraws)
{
    workspace().marks().measurements.set({lineOnSlice3()});
    auto view = shownPane(Pane::anatomy);
    const QStringList slice3 = view->findChild<DICOMCorners *>()->lines().bottom;
    const auto before = countsOf(*view);
    // Another slice, zoomed in: the image, the marks (now off the slice) and
    // the image number follow; the window column is left alone.
    workspace().views().sliceLocation.set({1.5f, 1.5f, 5.0f});
    workspace().views().zoom.set({{Pane::anatomy, 2.0f}});
    const auto rebuilt = rebuiltSince(*view, before);
    for (PaneLayer layer : {PaneLayer::image, PaneLayer::overlay, PaneLayer::input, PaneLayer::callouts,
                            PaneLayer::projectionStatistics, PaneLayer::controls, PaneLayer::corners})
        EXPECT_TRUE(rebuilt.at(layer)) << int(layer);
    EXPECT_FALSE(rebuilt.at(PaneLayer::column));
    EXPECT_NE(view->findChild<DICOMCorners *>()->lines().bottom, slice3);
    expectLooksFresh(*view, Pane::anatomy);
}

TEST_F(ViewportRedrawTest, AChangeOfFactsRebuildsEveryLayer)
{
    // A view write that turns the pane into a projection changes what the
    // pane is: the window column follows too. (The projection stands still,
    // so that both panes show one angle.)
    workspace().views().projectionPlaying.set({{Pane::fused, false}});
    auto view = shownPane(Pane::fused);
    const auto before = countsOf(*view);
    workspace().views().projectionOverrides.set({{Pane::fused, true}});
    ASSERT_TRUE(view->facts().showsProjection);
    const auto rebuilt = rebuiltSince(*view, before);
    for (PaneLayer layer : everyLayer)
        EXPECT_TRUE(rebuilt.at(layer)) << int(layer);
    expectLooksFresh(*view, Pane::fused);
}
