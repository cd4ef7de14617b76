// The image pane as a person sees it, in a real window (Xvfb with Mesa's
// llvmpipe under the test command).

#include "viewport/ui/Viewport.h"

#include "preferences/ui/StationaryToolbarTip.h"
#include "render/gl/GLEngine.h"
#include "render/ui/CPUProjectionCanvas.h"
#include "render/ui/GLCanvas.h"
#include "support/EventLoop.h"
#include "viewport/ui/FakePaneModel.h"
#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace viewporttest;

namespace {

const QColor accent(48, 209, 88);

struct Pane1 {
    WorkspaceScene scene = petCTScene();
    FakePaneModel model{*scene.model};
};

std::unique_ptr<Viewport> makePane(PaneModel &model, Pane pane, bool selected = false, bool swapHandle = false,
                                   const EngineOutcome *engine = nullptr)
{
    auto view = std::make_unique<Viewport>(model, pane, selected, swapHandle, std::nullopt, engine);
    view->setEnvironment({true, accent});
    return view;
}

QAbstractButton *buttonNamed(QWidget &root, const QString &prefix)
{
    for (auto *button : root.findChildren<QAbstractButton *>())
        if (button->accessibleName().startsWith(prefix))
            return button;
    return nullptr;
}

} // namespace

TEST(Viewport, PaneWithoutVolumeShowsThePlaceholderAndADisabledSlabButton)
{
    useDefaultPreferences();
    Workspace empty;
    FakePaneModel model(empty);
    auto view = makePane(model, Pane::axial);
    const QImage image = grabAt(*view, {240, 200});
    // The grey caption under the symbol, centred; black around it.
    EXPECT_GT(count(image, QRect(60, 100, 120, 30), [](QColor c) { return c.red() > 60 && !isWhitish(c); }), 5);
    EXPECT_TRUE(isBlack(image.pixelColor(20, 60)));
    QAbstractButton *slab = buttonNamed(*view, QStringLiteral("Slab Thickness in "));
    ASSERT_TRUE(slab);
    EXPECT_TRUE(slab->isVisible());
    EXPECT_FALSE(slab->isEnabled());
    // The dark tile of the slab button sits in the bottom-leading corner.
    EXPECT_GT(count(image, QRect(6, 170, 24, 24), [](QColor c) { return !isBlack(c); }), 3);

    // A double click asks for maximising, a click focuses.
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(120, 60));
    EXPECT_EQ(model.maximized, std::vector<Pane>{Pane::axial});
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(120, 60));
    EXPECT_EQ(empty.focusedPane(), Pane::axial);
}

TEST(Viewport, RecordsItsSizeWhenShownAndOnResize)
{
    Pane1 p;
    auto view = makePane(p.model, Pane::anatomy);
    grabAt(*view, {200, 160});
    EXPECT_EQ(p.scene.model->views().viewportSizes.at(Pane::anatomy), QSizeF(200, 160));
    grabAt(*view, {180, 150});
    EXPECT_EQ(p.scene.model->views().viewportSizes.at(Pane::anatomy), QSizeF(180, 150));
}

TEST(Viewport, GPUImageFillsThePane)
{
    Pane1 p;
    auto view = makePane(p.model, Pane::anatomy);
    grabAt(*view, {240, 200}, 300);
    // Slice 3 of the CT, 300 HU under the 800 / 400 window, all over the pane.
    const int grey = greyOf(300);
    EXPECT_TRUE(settleUntil([&] {
        const QImage now = view->grab().toImage();
        return near(now.pixelColor(120, 100), QColor(grey, grey, grey), 12)
            && near(now.pixelColor(200, 60), QColor(grey, grey, grey), 12);
    }));
    // The image number of the slice in the bottom-leading corner.
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(count(image, QRect(38, 170, 80, 24), isWhitish), 5);
    EXPECT_TRUE(view->failure().isEmpty());
}

TEST(Viewport, EngineFailureTextStandsInPlaceOfTheImage)
{
    Pane1 p;
    const EngineOutcome failed(ImportError(QStringLiteral("Metal device or shader resource unavailable")));
    auto view = makePane(p.model, Pane::anatomy, false, false, &failed);
    const QImage image = grabAt(*view, {240, 200});
    EXPECT_GT(count(image, QRect(0, 80, 240, 40), isWhitish), 10);
    auto *text = view->findChild<QLabel *>();
    ASSERT_TRUE(text);
}

TEST(Viewport, ProjectionPanesDrawOnTheCPUOnASoftwareRenderer)
{
    useDefaultPreferences(); // the GPU engine
    for (const bool software : {true, false}) {
        Pane1 p;
        GLEngine::Resources resources = GLEngine::Resources::application();
        resources.renderer = software ? QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")
                                      : QStringLiteral("AMD Radeon RX 6600 (navi23, LLVM 15.0.6)");
        const EngineOutcome engine(GLEngine::create(resources));
        for (const Pane pane : {Pane::mip, Pane::anatomy}) {
            auto view = makePane(p.model, pane, false, false, &engine);
            grabAt(*view, {240, 200});
            // The canvas follows the pane's first frame, however busy the machine.
            EXPECT_TRUE(testloop::spinUntil([&] {
                return view->findChild<CPUProjectionCanvas *>() || view->findChild<GLCanvas *>();
            }));
            // Slices stay on OpenGL on either renderer.
            const bool cpu = software && pane == Pane::mip;
            EXPECT_EQ(view->findChild<CPUProjectionCanvas *>() != nullptr, cpu) << software << " " << int(pane);
            EXPECT_EQ(view->findChild<GLCanvas *>() != nullptr, !cpu) << software << " " << int(pane);
        }
    }
}

// Closing the study lets go of its volumes; the engine deletes their
// textures with them, not when the next study is uploaded.
TEST(Viewport, ClosingTheStudyReleasesItsTextures)
{
    useDefaultPreferences();
    const EngineOutcome engine(GLEngine::create(GLEngine::Resources::application()));
    {
        auto p = std::make_unique<Pane1>();
        auto view = makePane(p->model, Pane::fused, false, false, &engine);
        grabAt(*view, {160, 120}, 100);
        ASSERT_EQ(engine.engine()->cachedTextureCount(), 2u) << "the CT and the PET";
        view.reset();
        p.reset();
    }
    EXPECT_TRUE(testloop::spinUntil([&] { return engine.engine()->cachedTextureCount() == 0; }));
}

TEST(Viewport, CrosshairLinesInTheAccentWithTheirGapAndGrips)
{
    Pane1 p;
    p.model.cursor = Vec3{1.5f, 1.5f, 3.0f}; // the pane's centre
    p.model.limbs = {ReferenceLimb{{1, 0}, {QPointF(200, 100)}}};
    auto view = makePane(p.model, Pane::anatomy);
    const QImage image = grabAt(*view, {240, 200}, 200);
    const auto accentish = isGreenish;
    // The line left of the cursor, beyond the gap …
    EXPECT_GT(count(image, QRect(60, 99, 40, 3), accentish), 10);
    // … and none inside the 2 × gap break around the cursor.
    EXPECT_EQ(count(image, QRect(117, 99, 6, 3), accentish), 0);
    // The grip: a dark disc ringed in the accent.
    EXPECT_TRUE(isBlack(image.pixelColor(200, 100)) || image.pixelColor(200, 100).value() < 60);
    EXPECT_GT(count(image, QRect(194, 94, 13, 13), accentish), 6);
}

TEST(Viewport, PETOnlyPaneHasARedLeftLetter)
{
    Pane1 p;
    // The emission below its window: the letters stand on black.
    p.scene.model->setEmissionRange({10, 20}, Pane::emission, false);
    auto view = makePane(p.model, Pane::emission);
    const QImage image = grabAt(*view, {240, 200}, 200);
    // With the emission window bar at the leading edge, the letter sits at 38.
    EXPECT_GT(count(image, QRect(30, 92, 16, 16), isReddish), 3);
    auto ct = makePane(p.model, Pane::anatomy);
    const QImage ctImage = grabAt(*ct, {240, 200}, 200);
    EXPECT_EQ(count(ctImage, QRect(30, 92, 16, 16), isReddish), 0);
    EXPECT_GT(count(ctImage, QRect(30, 92, 16, 16), [](QColor c) { return c.value() > 150; }), 3);
}

TEST(Viewport, TextsOffLeaveOnlyTheImage)
{
    Pane1 p;
    p.model.otherFrame = true;
    auto view = makePane(p.model, Pane::fused, true);
    p.scene.model->focus(Pane::fused);
    grabAt(*view, {240, 200});
    EXPECT_TRUE(buttonNamed(*view, QStringLiteral("Slab Thickness"))->isVisible());
    EXPECT_TRUE(buttonNamed(*view, QStringLiteral("Unfuse "))->isVisible());
    view->setEnvironment({false, accent});
    const QImage image = grabAt(*view, {240, 200}, 100);
    for (auto *button : view->findChildren<QAbstractButton *>())
        EXPECT_FALSE(button->isVisible()) << button->accessibleName().toStdString();
    for (auto *label : view->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible()) << label->text().toStdString();
    // No border and no letters: the pane's edge shows the image only.
    EXPECT_EQ(count(image, QRect(0, 0, 240, 1), isGreenish), 0);
}

TEST(Viewport, FocusBorderAndFusionAndSlabTiles)
{
    Pane1 p;
    p.scene.model->focus(Pane::fused);
    auto view = makePane(p.model, Pane::fused, true);
    const QImage image = grabAt(*view, {240, 200}, 200);
    // The accent border on the selected, focused pane.
    EXPECT_GT(count(image, QRect(0, 0, 240, 1), isGreenish), 150);
    // The fusion toggle tile (22 × 18) at the top of the window column.
    QAbstractButton *toggle = buttonNamed(*view, QStringLiteral("Unfuse Fused PET/CT"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->size(), QSize(22, 18));
    EXPECT_EQ(toggle->toolTip(), "Remove the emission overlay");
    toggle->click();
    EXPECT_TRUE(p.scene.model->isFusionCleared(Pane::fused));
    EXPECT_EQ(buttonNamed(*view, QStringLiteral("Restore fusion in "))->toolTip(), "Restore the emission overlay");

    QAbstractButton *slab = buttonNamed(*view, QStringLiteral("Slab Thickness in "));
    ASSERT_TRUE(slab);
    EXPECT_EQ(slab->geometry(), QRect(6, 200 - 6 - 24, 24, 24));
    // Its help tip, off while the slab popover is open.
    ASSERT_TRUE(view->slabTip());
    EXPECT_EQ(view->slabTip()->text(), QString::fromUtf8(slabTipText));
    EXPECT_TRUE(view->slabTip()->isEnabled());
    slab->click();
    EXPECT_TRUE(view->slabOpen());
    EXPECT_FALSE(view->slabTip()->isEnabled());
}

TEST(Viewport, PlaneChipCyclesThePlane)
{
    Pane1 p;
    auto view = makePane(p.model, Pane::axial);
    grabAt(*view, {240, 200});
    QAbstractButton *chip = buttonNamed(*view, QStringLiteral("Cycle plane in "));
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_EQ(chip->size(), QSize(26, 22));
    const QImage image = view->grab().toImage();
    const QRect tile = chip->geometry();
    // Its accent border at the tile's edge.
    EXPECT_GT(count(image, tile, isGreenish), 10);
    const Pane before = p.scene.model->plane(Pane::axial);
    chip->click();
    EXPECT_NE(p.scene.model->plane(Pane::axial), before);
}

TEST(Viewport, CineButtonSitsSixteenOrFortyFourFromTheTrailingEdge)
{
    Pane1 p;
    for (const auto &[swap, inset] : {std::pair{false, 16}, std::pair{true, 44}}) {
        auto view = makePane(p.model, Pane::mip, false, swap);
        const QImage image = grabAt(*view, {240, 200});
        QAbstractButton *cine = buttonNamed(*view, QStringLiteral("Cine in "));
        ASSERT_TRUE(cine);
        EXPECT_TRUE(cine->isVisible());
        EXPECT_EQ(cine->geometry(), QRect(240 - inset - 24, 200 - 6 - 22, 24, 22));
        // The white play symbol on its tile.
        EXPECT_GT(count(image, cine->geometry(), isWhitish), 3);
        // Projections have no slab button.
        EXPECT_FALSE(buttonNamed(*view, QStringLiteral("Slab Thickness"))->isVisible());
    }
}

TEST(Viewport, CrosshairWarningMovesInBesideTheSwapHandle)
{
    Pane1 p;
    p.model.otherFrame = true;
    auto plain = makePane(p.model, Pane::anatomy);
    auto swapped = makePane(p.model, Pane::anatomy, false, true);
    grabAt(*plain, {300, 200});
    grabAt(*swapped, {300, 200});
    const auto warning = [](QWidget &view) {
        for (auto *label : view.findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Crosshair \u00b7 unregistered frame"))
                return label;
        return static_cast<QLabel *>(nullptr);
    };
    ASSERT_TRUE(warning(*plain) && warning(*swapped));
    EXPECT_TRUE(warning(*plain)->isVisible());
    EXPECT_EQ(warning(*plain)->geometry().right() - warning(*swapped)->geometry().right(), 30);
    const QImage image = plain->grab().toImage();
    EXPECT_GT(count(image, warning(*plain)->geometry(), isGreenish), 3);
}

TEST(Viewport, MagnifierShowsWhileAMarkIsDraggedOnThePane)
{
    Pane1 p;
    MeasurementDrag drag;
    drag.pane = Pane::anatomy;
    drag.mark.tool = DrawTool::measure;
    drag.mark.a = {0, 0, 3};
    drag.mark.b = {3, 3, 3};
    drag.mark.normal = {0, 0, 1};
    drag.handle = MeasurementHandle::of(MeasurementHandle::Kind::end);
    p.scene.model->marks().measurementDrag.set(drag);
    auto view = makePane(p.model, Pane::anatomy);
    const QImage image = grabAt(*view, {240, 200}, 150);
    const int side = 136;
    // The white border of the loupe at (6, 32).
    EXPECT_GT(count(image, QRect(6 + 20, 32, side - 40, 2), isWhitish), 40);
    EXPECT_GT(count(image, QRect(6, 32 + 20, 2, side - 40), isWhitish), 40);
    EXPECT_EQ(count(image, QRect(6 + 20, 32 + side + 3, side - 40, 2), isWhitish), 0);
    // Its shadow darkens the pane just outside the frame, not further out.
    const auto meanGrey = [&image](QRect area) {
        double sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                sum += qGray(image.pixel(x, y));
        return sum / double(area.width() * area.height());
    };
    const double ring = meanGrey(QRect(6 + 20, 32 + side, side - 40, 2));
    const double outside = meanGrey(QRect(6 + 20, 32 + side + 6, side - 40, 2));
    EXPECT_LT(ring, outside - 20);
}
