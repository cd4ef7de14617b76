// The views an image pane hosts over its image: the pointer-input layer, the
// window bars in the window column, the statistics callouts of slice panes,
// the region cards of an emission projection, the loupe's image and the
// export-orientation button (a real window under Xvfb with llvmpipe).

#include "viewport/ui/Viewport.h"

#include "pane/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "viewport/ui/FakePaneModel.h"
#include "viewport/ui/IntensityWindowControl.h"
#include "viewport/ui/MIPRegionStatistics.h"
#include "viewport/ui/PaneTile.h"
#include "viewport/ui/RegionCallout.h"
#include "viewport/ui/ViewportInputView.h"
#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace viewporttest;

namespace {

const QColor accent(48, 209, 88);

class ViewportHostingTest : public ::testing::Test
{
protected:
    std::unique_ptr<Viewport> makePane(Pane pane, std::optional<Camera> batchCamera = std::nullopt)
    {
        auto view = std::make_unique<Viewport>(model, pane, false, false, batchCamera);
        view->setEnvironment({true, accent, &library});
        return view;
    }
    Workspace &workspace() { return *scene.model; }

    // A circle of 0.5 mm about the middle of the CT's slice 3.
    ImageMeasurement circle() const
    {
        ImageMeasurement mark;
        mark.tool = DrawTool::roi;
        mark.normal = {0, 0, 1};
        mark.a = {1.5f, 1.5f, 3};
        mark.b = {2.0f, 1.5f, 3};
        mark.number = 1;
        mark.seriesNumber = 1;
        return mark;
    }

    static void press(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    WorkspaceScene scene = petCTScene();
    FakePaneModel model{*scene.model};
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    CTWindowLibrary library{defaults, [] { return true; }};
};

TEST_F(ViewportHostingTest, InputLayerTakesThePointerBelowThePaneControls)
{
    workspace().marks().tool.set(DrawTool::window);
    auto view = makePane(Pane::anatomy);
    grabAt(*view, {300, 240});
    ViewportInputView *input = view->inputView();
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->isVisible());
    EXPECT_EQ(input->geometry(), view->rect());
    // The pane's controls stand above it; the texts and border let it through.
    EXPECT_EQ(view->childAt(150, 120), input);
    EXPECT_NE(view->childAt(6 + 12, 240 - 6 - 12), input); // the slab button

    // A window drag on the image reaches the workspace through the layer.
    const Vec2 before = workspace().intensity(Pane::anatomy).window();
    press(input, QEvent::MouseButtonPress, {150, 120}, Qt::LeftButton, Qt::LeftButton);
    press(input, QEvent::MouseMove, {170, 120}, Qt::NoButton, Qt::LeftButton);
    press(input, QEvent::MouseButtonRelease, {170, 120}, Qt::LeftButton, Qt::NoButton);
    EXPECT_NE(workspace().intensity(Pane::anatomy).window(), before);
    EXPECT_EQ(workspace().focusedPane(), Pane::anatomy);
}

TEST_F(ViewportHostingTest, PaneWithoutImageKeepsItsOwnClicks)
{
    Workspace empty;
    FakePaneModel emptyModel(empty);
    Viewport view(emptyModel, Pane::axial, false, false);
    view.setEnvironment({true, accent, &library});
    grabAt(view, {240, 200});
    EXPECT_FALSE(view.inputView()->isVisible());
    EXPECT_TRUE(view.windowBars().empty());
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(120, 60));
    EXPECT_EQ(emptyModel.maximized, std::vector<Pane>{Pane::axial});
}

TEST_F(ViewportHostingTest, WindowBarsStandInTheColumnAtTheLeadingEdge)
{
    struct Case {
        Pane pane;
        bool exportPreview;
        std::vector<Palette> maps; // the bars' colour maps, in order
    };
    const Case cases[] = {
        {Pane::fused, false, {workspace().palette(Pane::fused)}},
        {Pane::anatomy, false, {workspace().palette(Pane::anatomy)}},
        {Pane::emission, false, {workspace().palette(Pane::emission)}},
        // An export preview slice of a CT with emission: the CT bar first.
        {Pane::fused, true, {Palette::bw, workspace().palette(Pane::fused)}},
    };
    for (const Case &c : cases) {
        auto view = c.exportPreview ? makePane(c.pane, sliceCamera(300, 400)) : makePane(c.pane);
        const QImage image = grabAt(*view, {300, 400}, 120);
        const auto bars = view->windowBars();
        ASSERT_EQ(bars.size(), c.maps.size()) << rawValue(c.pane).toStdString();
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i]->colourMap(), c.maps[i]);
            EXPECT_TRUE(bars[i]->isVisible());
            const QRect frame(bars[i]->mapTo(view.get(), QPoint(0, 0)), bars[i]->size());
            EXPECT_GE(frame.left(), 6);
            EXPECT_LT(frame.left(), 6 + 70 * int(i + 1));
            // Centred on the column, which is centred on the pane.
            EXPECT_NEAR(frame.center().y(), 200, 30);
        }
        // The strip of the first bar is drawn (not the black pane).
        const QRect first(bars[0]->mapTo(view.get(), QPoint(0, 0)), bars[0]->size());
        EXPECT_GT(count(image, first, [](QColor c) { return !isBlack(c); }), 40);
    }
}

TEST_F(ViewportHostingTest, ANewVolumeGetsAFreshBarAndNoLibraryNoBars)
{
    auto view = makePane(Pane::emission);
    grabAt(*view, {300, 400});
    ASSERT_EQ(view->windowBars().size(), 1u);
    QPointer<IntensityWindowControl> first = view->windowBars().front();
    view->refresh();
    EXPECT_EQ(view->windowBars().front(), first.data());

    workspace().nuclear.set(gltest::makeVolume({.size = {4, 4, 8}, .modality = QStringLiteral("PT")},
                                               [](int, int, int) { return 2.0f; }));
    settle();
    ASSERT_EQ(view->windowBars().size(), 1u);
    EXPECT_NE(view->windowBars().front(), first.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    view->setEnvironment({true, accent, nullptr});
    EXPECT_TRUE(view->windowBars().empty());
}

TEST_F(ViewportHostingTest, RegionCalloutsSitOnTheirCardsAndLetClicksThrough)
{
    workspace().marks().measurements.set({circle()});
    auto view = makePane(Pane::anatomy);
    // Wide enough for the expanded card beside the circle.
    const QImage image = grabAt(*view, {640, 300}, 150);
    const auto cards = view->statisticsCards();
    ASSERT_EQ(cards.size(), 1u);
    const auto callouts = view->regionCallouts();
    ASSERT_EQ(callouts.size(), 1u);
    RegionCallout *callout = callouts.front();
    EXPECT_TRUE(callout->isVisible());
    EXPECT_TRUE(callout->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QRectF frame = cards.front().frame();
    EXPECT_NEAR(callout->geometry().x(), frame.x(), 1);
    EXPECT_NEAR(callout->geometry().y(), frame.y(), 1);
    EXPECT_NEAR(callout->geometry().width(), frame.width(), 1);
    EXPECT_EQ(callout->whatsThis(), QStringLiteral("Collapse statistics"));
    // The card's border in the mark's orange.
    const auto orange = [](QColor c) { return near(c, QColor::fromRgbF(1.0f, 0.65f, 0.19f), 60); };
    EXPECT_GT(count(image, callout->geometry(), orange), 20);
    // The pointer reaches the input layer through the card.
    EXPECT_EQ(view->childAt(callout->geometry().center()), view->inputView());

    // The CT computes its statistics; the callout keeps its identity meanwhile.
    EXPECT_TRUE(settleUntil([&] { return callout->values().has_value(); }));
    view->refresh();
    EXPECT_EQ(view->regionCallouts().front(), callout);

    workspace().marks().measurements.set({});
    EXPECT_TRUE(view->regionCallouts().empty());
    workspace().marks().measurements.set({circle()});
    EXPECT_EQ(view->regionCallouts().size(), 1u);
    view->setEnvironment({false, accent, &library});
    EXPECT_TRUE(view->regionCallouts().empty());
}

TEST_F(ViewportHostingTest, ProjectionShowsTheRegionCardsOfTheEmissionVolume)
{
    ImageMeasurement mark = circle();
    mark.tool = DrawTool::voi;
    mark.targetVolume = scene.pet;
    mark.emissionSourceID = scene.pet->id;
    RegionStatistics distribution;
    distribution.count = 8;
    distribution.mean = 2;
    distribution.maximum = 12.3;
    mark.stats.distribution = distribution;
    workspace().marks().patientNotes->setEntries({{mark.id, PatientNotes::Entry{&workspace(), mark, 0}}});
    auto view = makePane(Pane::mip);
    grabAt(*view, {400, 300}, 120);
    MIPRegionStatistics *layer = view->projectionStatistics();
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->isVisible());
    ASSERT_EQ(layer->cards().size(), 1u);
    ASSERT_EQ(layer->callouts().size(), 1u);
    EXPECT_TRUE(layer->callouts().front()->isVisible());
    // Projections have no region callouts of their own.
    EXPECT_TRUE(view->regionCallouts().empty());

    view->setEnvironment({false, accent, &library});
    EXPECT_FALSE(layer->isVisible());
    for (MIPCallout *callout : layer->callouts())
        EXPECT_FALSE(callout->isVisible());
}

TEST_F(ViewportHostingTest, MagnifierShowsThePaneImageUnderTheGrabPoint)
{
    MeasurementDrag drag;
    drag.pane = Pane::anatomy;
    drag.mark.tool = DrawTool::measure;
    drag.mark.a = {0, 0, 3};
    drag.mark.b = {2, 2, 3};
    drag.mark.normal = {0, 0, 1};
    drag.handle = MeasurementHandle::of(MeasurementHandle::Kind::end);
    workspace().marks().measurementDrag.set(drag);
    auto view = makePane(Pane::anatomy);
    grabAt(*view, {240, 200}, 200);
    // Off the mark and the reticle, the loupe shows slice 3 of the CT.
    const int grey = greyOf(300);
    const QPoint centre(6 + 68, 32 + 68);
    EXPECT_TRUE(settleUntil([&] {
        const QImage now = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return count(now, QRect(centre + QPoint(25, -35), QSize(8, 8)),
                     [&](QColor c) { return near(c, QColor(grey, grey, grey), 14); }) > 40;
    }));
}

TEST_F(ViewportHostingTest, ExportPreviewPanesCarryTheOrientationButton)
{
    // The projection is the target: neither pane's button is in the accent.
    workspace().tabs().batchPlan->target.set(Pane::mip);
    for (const Pane pane : {Pane::axial, Pane::coronal}) {
        auto view = makePane(pane, sliceCamera(300, 240));
        const QImage image = grabAt(*view, {300, 240});
        PaneTile *button = view->exportOrientationButton();
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(button->accessibleName().startsWith(QStringLiteral("Export ")));
        EXPECT_TRUE(button->accessibleName().endsWith(QStringLiteral(" orientation")));
        // White text on its dark tile at the top-trailing corner.
        EXPECT_GT(button->geometry().left(), 150);
        EXPECT_GT(count(image, button->geometry(), isWhitish), 2);
        button->click();
        EXPECT_EQ(workspace().focusedPane(), pane);
        EXPECT_EQ(workspace().tabs().batchPlan->target(), pane) << "the button chooses the export target";
        workspace().tabs().batchPlan->target.set(Pane::mip);
    }
    // A pane of the workstation has the plane chip instead.
    auto plain = makePane(Pane::axial);
    grabAt(*plain, {300, 240});
    EXPECT_FALSE(plain->exportOrientationButton());
}

} // namespace
