// The export tab's preview panes in a real window (Xvfb with Mesa's llvmpipe
// under the test command): the cells and their gaps, the sizes they report,
// the wheel and middle-button input of their surfaces, and the export guides
// drawn over them.

#include "grid/ui/BatchExportView.h"

#include "browser/ui/PaneDropTarget.h"
#include "export/BatchPlan.h"
#include "support/EventLoop.h"
#include "viewport/BatchRangeBox.h"
#include "viewport/ExportTabScene.h"
#include "viewport/ui/ExportGuideLayer.h"
#include "viewport/ui/ExportPanSurface.h"
#include "viewport/ui/Viewport.h"
#include "viewport/ui/ViewportInputView.h"
#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

using namespace viewporttest;

namespace {

// The drawing tests hand this colour to the guide layer and nearAccent measures pixels against it,
// so both sides have to use this one constant.
const QColor guideAccent(255, 159, 10);

// A window showing a CT and a PET of one frame, with its export tab open.
struct ExportScene {
    // The tab is opened in this workspace and reached through a plain pointer that nothing here
    // deletes. A test that dereferences it relies on openExportTab having returned one.
    Workspace window;
    Workspace *tab = nullptr;

    ExportScene()
    {
        // The preferences are reset before the tab is opened. The workspace member already exists
        // by then, because members are built before the constructor body runs.
        useDefaultPreferences();
        tab = openExportTab(window, {40, 40, 40}, {2, 2, 2});
    }
};

int gapGrey()
{
    // Adding 0.5 before the cast rounds to the nearest level: a white of 0.25 gives 63.75 + 0.5 =
    // 64.25 and so 64, where the cast alone would give 63.
    return int(BatchExportView::gapWhite * 255 + 0.5);
}

bool isGap(QColor c)
{
    // Two levels of rounding are allowed in the brightness but none between the channels, so a
    // pixel with the slightest tint does not count as gap.
    return std::abs(c.red() - gapGrey()) <= 2 && c.red() == c.green() && c.green() == c.blue();
}

// A mouse wheel is played with an angle and no pixels, where 120 is one notch by Qt's convention.
// A trackpad is played with pixels as well.
void sendWheel(QWidget *widget, QPoint at, QPoint pixels, QPoint angle, bool inverted = false)
{
    QWheelEvent wheel(QPointF(at), QPointF(widget->mapToGlobal(at)), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, inverted);
    // sendEvent delivers before it returns, and the application's event filters run ahead of the
    // widget's own. Callers can therefore check the plan on the next line without spinning the
    // event loop.
    QApplication::sendEvent(widget, &wheel);
}

// Counts the wheel events that reach a widget past the application's
// filters, and keeps them from the widget's own handling.
struct WheelProbe : QObject {
    int wheels = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Other events return false and go on to the widget, so a probed pane still paints and
        // takes mouse buttons as usual.
        if (event->type() != QEvent::Wheel)
            return false;
        ++wheels;
        return true;
    }
};

// A top-level window holding the view, shown and active.
struct ShownView {
    // Declared before the window so that it is destroyed after it: the view under top is built on
    // this scene's tab and workspace, and goes away with top first.
    ExportScene scene;
    QWidget top;
    // The view and the field are children of top, which deletes them; these pointers only give the
    // tests access.
    BatchExportView *view = nullptr;
    QLineEdit *field = nullptr;

    explicit ShownView(bool overOblique = false)
    {
        auto *layout = new QVBoxLayout(&top);
        // Without margins the view gets the full 601 points of width, which in the four-cell
        // layout is two columns of 300 and the gap of one.
        layout->setContentsMargins(0, 0, 0, 0);
        field = new QLineEdit(&top);
        layout->addWidget(field);
        view = new BatchExportView(*scene.tab, scene.window, overOblique ? &scene.window : nullptr, {}, &top);
        // The stretch factor gives the view the height that the line edit leaves over.
        layout->addWidget(view, 1);
        top.resize(601, 431);
        top.show();
        // The surfaces leave the wheel alone while their window is inactive, so the tests that
        // send input need this window activated first. The wait's result is dropped here; the
        // wheel test asserts the active window itself.
        top.activateWindow();
        (void)QTest::qWaitForWindowActive(&top);
        settle(100);
    }
};

} // namespace

TEST(BatchExportView, FourCellsInOrderWithDarkGapsWhateverTheTarget)
{
    ExportScene scene;
    ASSERT_TRUE(scene.tab);
    for (const Pane target : {Pane::axial, Pane::coronal}) {
        // The target is set before the view is built, and each round builds a fresh view, so the
        // order is checked from construction for both targets.
        scene.tab->tabs().batchPlan->target.set(target);
        BatchExportView view(*scene.tab, scene.window, nullptr);
        // 401 by 301 is 2 × 200 + 1 by 2 × 150 + 1, so both columns and both rows come out equal
        // with one point left for the gap.
        const QImage image = grabAt(view, {401, 301}, 150);
        const std::vector<Pane> expected{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
        // Asserted before the cells are looked up, since the lines below dereference cell() for
        // these four panes.
        ASSERT_EQ(view.panes(), expected);
        const QRect axial = view.cell(Pane::axial)->geometry();
        const QRect sagittal = view.cell(Pane::sagittal)->geometry();
        const QRect coronal = view.cell(Pane::coronal)->geometry();
        const QRect mip = view.cell(Pane::mip)->geometry();
        EXPECT_EQ(axial.topLeft(), QPoint(0, 0));
        // QRect::right() is the last column inside the rectangle. A cell 200 wide at 0 has right()
        // 199, the gap is column 200 and the next cell starts at 201, hence the 2.
        EXPECT_EQ(sagittal.left(), axial.right() + 2) << "one point between the columns";
        EXPECT_EQ(coronal.top(), axial.bottom() + 2) << "one point between the rows";
        EXPECT_EQ(mip.topLeft(), QPoint(sagittal.left(), coronal.top()));
        EXPECT_EQ(axial.size(), mip.size());
        for (const Pane pane : expected) {
            ASSERT_NE(view.viewport(pane), nullptr);
            EXPECT_EQ(view.viewport(pane)->pane(), pane);
            EXPECT_TRUE(view.viewport(pane)->paneCamera().has_value());
        }
        // The gaps show the grey of the background.
        EXPECT_TRUE(isGap(image.pixelColor(axial.right() + 1, axial.center().y()))) << rawValue(target).toStdString();
        EXPECT_TRUE(isGap(image.pixelColor(axial.center().x(), axial.bottom() + 1)));
        // The middle of a cell must differ from the gap's grey; otherwise the two checks above
        // would also pass on a view that painted nothing but its background.
        EXPECT_FALSE(isGap(image.pixelColor(axial.center())));
    }
}

TEST(BatchExportView, OverTheObliqueTabThreeCellsInDropTargets)
{
    ExportScene scene;
    // Passing the workspace as the third argument selects this layout; the other tests pass null
    // there and get four cells.
    BatchExportView view(*scene.tab, scene.window, &scene.window);
    grabAt(view, {400, 200}, 100);
    const std::vector<Pane> expected{Pane::sagittal, Pane::axial, Pane::coronal};
    ASSERT_EQ(view.panes(), expected);
    // Starting at -1 lets a first cell at column 0 pass the strict comparison. Each later cell
    // must then begin further right than the one before, which ties the order of panes() to the
    // order on screen.
    int left = -1;
    for (const Pane pane : expected) {
        PaneDropTarget *target = view.dropTarget(pane);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(view.cell(pane), target);
        EXPECT_TRUE(target->isAncestorOf(view.viewport(pane)));
        EXPECT_GT(target->geometry().left(), left);
        left = target->geometry().left();
    }
    // A pane without a cell in this layout yields null, so callers have to check before they use
    // the viewport.
    EXPECT_EQ(view.viewport(Pane::mip), nullptr);
}

TEST(BatchExportView, CellsStoreTheirSizesAndAHiddenCellKeepsItsLast)
{
    ExportScene scene;
    // The plan belongs to the tab and not to the view, so a size stored there can outlast the
    // hiding of the cell that reported it.
    BatchPlan &plan = *scene.tab->tabs().batchPlan;
    BatchExportView view(*scene.tab, scene.window, nullptr);
    grabAt(view, {401, 301}, 60);
    for (const Pane pane : view.panes())
        EXPECT_EQ(plan.previewSizes().at(pane), QSizeF(view.cell(pane)->size())) << rawValue(pane).toStdString();
    // (401 - 1) / 2 = 200 and (301 - 1) / 2 = 150. The literal pins the value itself, where the
    // loop above only compares the plan with the cells.
    EXPECT_EQ(plan.previewSizes().at(Pane::axial), QSizeF(200, 150));
    view.cell(Pane::coronal)->hide();
    // The second size differs in both directions: (501 - 1) / 2 = 250 and (201 - 1) / 2 = 100. The
    // hidden coronal cell must still report 200 by 150, so a stale size and a fresh one cannot be
    // confused.
    grabAt(view, {501, 201}, 60);
    EXPECT_EQ(plan.previewSizes().at(Pane::axial), QSizeF(250, 100));
    EXPECT_EQ(plan.previewSizes().at(Pane::coronal), QSizeF(200, 150));
    // The cameras follow the stored sizes and the plan.
    EXPECT_EQ(*view.viewport(Pane::axial)->paneCamera(), scene.tab->views().camera(Pane::axial, QSizeF(250, 100)));
}

TEST(BatchExportView, TheWheelStepsTheExportAndTurnsTheProjection)
{
    ShownView shown;
    BatchPlan &plan = *shown.scene.tab->tabs().batchPlan;
    // An inactive window would let the wheel through untouched, and every count below would fail
    // for that reason alone.
    ASSERT_EQ(QApplication::activeWindow(), &shown.top);
    Viewport *mip = shown.view->viewport(Pane::mip);
    ASSERT_TRUE(shown.view->surface(Pane::mip)->filtering());
    sendWheel(mip->inputView(), mip->rect().center(), {}, {0, 120});
    // One notch is one unit and turns the start angle by 4, from 0 to 4. The same event also moves
    // the focus to the pane under the wheel.
    EXPECT_EQ(plan.startAngle(), 4);
    EXPECT_EQ(shown.scene.tab->focusedPane(), Pane::mip);
    // A trackpad's 25 pixels are 2.5 units.
    sendWheel(mip->inputView(), mip->rect().center(), {0, 25}, {0, 25});
    // Ten pixels make a unit, so 25 pixels are 2.5 units of 4 each: 4 + 10 = 14. The fraction
    // counts and is not cut to whole notches.
    EXPECT_EQ(plan.startAngle(), 14);

    Viewport *coronal = shown.view->viewport(Pane::coronal);
    plan.slices.set({{Pane::coronal, 10}});
    sendWheel(coronal->inputView(), coronal->rect().center(), {}, {0, 240});
    // An angle of 240 is two notches and moves two slices. The absolute difference leaves open
    // which way the slices run.
    EXPECT_EQ(std::abs(plan.slices().at(Pane::coronal) - 10), 2);

    // The surface takes the wheel: the pane's own input never sees it.
    WheelProbe probe;
    // Qt asks the application's filters before those of the widget, so the probe counts just the
    // wheels that the surface has let through.
    mip->inputView()->installEventFilter(&probe);
    sendWheel(mip->inputView(), mip->rect().center(), {}, {0, 120});
    EXPECT_EQ(probe.wheels, 0);
    // The notch still took effect, 14 + 4 = 18, so the zero count means that the surface consumed
    // the event and not that it got lost.
    EXPECT_EQ(plan.startAngle(), 18);

    // Under a modal dialog the wheel passes on.
    QDialog dialog(&shown.top);
    // The dialog is a stack object with top as its parent. It is declared after shown and so
    // destroyed before it, which takes it off its parent's list before top deletes its children.
    dialog.setModal(true);
    dialog.show();
    // The wheel is sent only once Qt reports a modal widget; sent earlier, it could still be taken
    // as an ordinary one.
    ASSERT_TRUE(testloop::spinUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
    sendWheel(mip->inputView(), mip->rect().center(), {}, {0, 120});
    EXPECT_EQ(probe.wheels, 1);
    EXPECT_EQ(plan.startAngle(), 18);
    dialog.close();
}

TEST(BatchExportView, AMiddleDragPansAlsoBeyondThePane)
{
    ShownView shown;
    BatchPlan &plan = *shown.scene.tab->tabs().batchPlan;
    Viewport *axial = shown.view->viewport(Pane::axial);
    QWidget *input = axial->inputView();
    // The camera's scale converts points of mouse travel into the units of the pan. It is read
    // before the drag so that both expectations use the same factor.
    const float scale = axial->paneCamera()->scale;
    const QPoint start = input->rect().center();
    QTest::mousePress(input, Qt::MiddleButton, {}, start);
    // The press alone starts the drag, before any movement.
    EXPECT_TRUE(shown.view->surface(Pane::axial)->dragging());
    QTest::mouseMove(input, start + QPoint(10, 0));
    ASSERT_TRUE(plan.pan().contains(Pane::axial));
    // The pan runs against the pointer: 10 points to the right give -10 × scale.
    EXPECT_NEAR(plan.pan().at(Pane::axial).x, -10 * scale, 1e-4);
    // Beyond the pane's right edge it keeps panning.
    QTest::mouseMove(input, QPoint(input->width() + 40, start.y()));
    // The pan covers the whole way from the press, not just the last step. In an input 300 wide
    // the press is at 149 and the pointer ends at 340, so the pan is -191 × scale.
    EXPECT_NEAR(plan.pan().at(Pane::axial).x, -(input->width() + 40 - start.x()) * scale, 1e-3);
    QTest::mouseRelease(input, Qt::MiddleButton, {}, QPoint(input->width() + 40, start.y()));
    // The release also lies outside the pane and must still end the drag, or later moves would go
    // on panning.
    EXPECT_FALSE(shown.view->surface(Pane::axial)->dragging());
}

TEST(BatchExportView, ALeftClickEndsTheFieldsEditingAndReachesThePane)
{
    ShownView shown;
    shown.field->setFocus();
    ASSERT_TRUE(testloop::spinUntil([&] { return shown.field->hasFocus(); }, 5000));
    // Typing gives the field a changed text, on which Qt's editingFinished at focus loss can
    // depend.
    QTest::keyClicks(shown.field, QStringLiteral("7"));
    bool finished = false;
    // Connected after the typing, so the flag can only be set by what follows, which is the click.
    QObject::connect(shown.field, &QLineEdit::editingFinished, [&] { finished = true; });
    // The focus starts on another pane, so finding it on the coronal one at the end proves that
    // the click arrived there as well as ending the edit.
    shown.scene.tab->focus(Pane::axial);
    Viewport *coronal = shown.view->viewport(Pane::coronal);
    QTest::mouseClick(coronal->inputView(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(shown.field->hasFocus());
    EXPECT_TRUE(finished);
    EXPECT_EQ(shown.scene.tab->focusedPane(), Pane::coronal) << "the pane got the click";
}

TEST(BatchExportView, EventsOfAnotherWindowPassOn)
{
    ShownView shown;
    BatchPlan &plan = *shown.scene.tab->tabs().batchPlan;
    QWidget other;
    other.resize(200, 200);
    other.show();
    // Activating the second window makes the one with the view inactive, which is the state the
    // wheel check needs.
    other.activateWindow();
    (void)QTest::qWaitForWindowActive(&other);
    Viewport *mip = shown.view->viewport(Pane::mip);
    // Inactive: the pane's own wheel event is not taken.
    WheelProbe probe;
    mip->inputView()->installEventFilter(&probe);
    sendWheel(mip->inputView(), mip->rect().center(), {}, {0, 120});
    EXPECT_EQ(probe.wheels, 1);
    // The angle is still at its start of 0, so the wheel was not acted on and then passed along as
    // well.
    EXPECT_EQ(plan.startAngle(), 0);
    // A press in the other window at the pane's place is not taken either.
    QTest::mousePress(&other, Qt::MiddleButton, {}, QPoint(50, 50));
    EXPECT_FALSE(shown.view->surface(Pane::mip)->dragging());
    // Pairs the press above, so that no button stays down when the view's window is hidden.
    QTest::mouseRelease(&other, Qt::MiddleButton, {}, QPoint(50, 50));
    // Hidden, the surface stops watching the application.
    shown.top.hide();
    EXPECT_FALSE(shown.view->surface(Pane::mip)->filtering());
}

namespace {

// Equal channels and an opaque image let isGround compare exactly, and any blend with a guide
// colour shows up as a difference.
const QColor ground(100, 100, 100);

// The guide of a pane drawn over grey, at the pane's size.
QImage drawnGuide(const ExportGuideLayer::Scene &scene)
{
    // The image takes its size from the camera, so the view coordinates of a segment can be used
    // directly as pixel positions.
    QImage image(scene.camera.size.toSize(), QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    ExportGuideLayer::draw(painter, scene);
    return image;
}

bool isGround(QColor c)
{
    // There is no tolerance here on purpose: even a faint tint over the ground has to count as
    // drawn.
    return c == ground;
}

// Purple at 0.18 over the grey.
bool isPurpleTint(QColor c)
{
    // At 0.18 the ground keeps 0.82 × 100 = 82 in each channel. The remaining 32, 15 and 40 belong
    // to a solid colour of about (178, 83, 222).
    return std::abs(c.red() - 114) <= 5 && std::abs(c.green() - 97) <= 5 && std::abs(c.blue() - 122) <= 5;
}

// A purple stroke, also where it covers a pixel in part.
bool isPurpleLine(QColor c)
{
    // A pixel half covered by that colour has blue near 161 and green near 92 and passes. The
    // tint, with blue near 122, and the bare ground, with 100, do not.
    return c.blue() > 140 && c.green() < 95;
}

bool purpleNear(const QImage &image, QPoint at)
{
    // Searching the neighbours absorbs the rounding of a fractional line position to a pixel. The
    // bounds test comes first because pixelColor must not be asked for a point outside the image.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.rect().contains(at + QPoint(dx, dy)) && isPurpleLine(image.pixelColor(at + QPoint(dx, dy))))
                return true;
    return false;
}

bool nearAccent(QColor c)
{
    // The accent's blue is 10, so the limit lies below 50 and the ground's 100 is far outside it.
    return std::abs(c.red() - guideAccent.red()) < 40 && std::abs(c.green() - guideAccent.green()) < 40
           && std::abs(c.blue() - guideAccent.blue()) < 40;
}

// An axial export of slices 10…30 (current 20, a central crop), and the
// coronal preview's camera on which its range box stands.
Camera axialRangeSeenCoronally(ExportScene &scene)
{
    BatchPlan &plan = *scene.tab->tabs().batchPlan;
    // No view is built in the drawing tests, so nothing reports a cell size; the plan gets the
    // axial one by hand.
    plan.previewSizes.set({{Pane::axial, QSizeF(300, 300)}});
    plan.ranges.set({{Pane::axial, {10, 30}}});
    plan.slices.set({{Pane::axial, 20}});
    // The crop starts at 0.3 and is 0.4 long, which leaves 0.3 on the far side too. The centre
    // lines therefore fall in the middle of the box.
    plan.crops.set({{Pane::axial, QRectF(0.3, 0.3, 0.4, 0.4)}});
    return scene.tab->views().camera(Pane::coronal, QSizeF(300, 300));
}

} // namespace

TEST(ExportGuideDrawing, RangeBoxTintCurrentSliceAndDashedCentre)
{
    ExportScene scene;
    BatchPlan &plan = *scene.tab->tabs().batchPlan;
    const Camera coronal = axialRangeSeenCoronally(scene);
    const ExportGuideLayer::Scene guide{&plan, ExportTab::Guide::rangeBox, coronal, guideAccent, {}};
    const QImage image = drawnGuide(guide);
    QDir().mkpath(QStringLiteral("artifacts"));
    image.save(QStringLiteral("artifacts/export-range-box.png"));
    // Built from the same plan and camera as the drawing, the box tells the test where to look for
    // each line. Dereferencing the optional relies on the range set up above.
    const BatchRangeBox box = *BatchRangeBox::over(plan, coronal);
    const auto faces = box.faceSegments();
    ASSERT_TRUE(faces[0] && faces[1] && faces[2] && faces[3]);
    // Inside the box the translucent purple; above and below the range the
    // grey untouched.
    const double lowRow = faces[0]->start.y();
    const double highRow = faces[1]->start.y();
    // The order of the two side faces on screen is not assumed; min and max sort them, as they do
    // for the rows below.
    const double leftColumn = std::min(faces[2]->start.x(), faces[3]->start.x());
    const double rightColumn = std::max(faces[2]->start.x(), faces[3]->start.x());
    // Three pixels are taken off each side so that the strokes of the faces stay out of the count.
    const QRect inside = QRectF(QPointF(leftColumn + 3, std::min(lowRow, highRow) + 3),
                                QPointF(rightColumn - 3, std::max(lowRow, highRow) - 3))
                             .toRect();
    int tinted = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            tinted += isPurpleTint(image.pixelColor(x, y)) ? 1 : 0;
    // A third is enough, because the lines drawn inside the box cover part of its tint.
    EXPECT_GT(tinted, inside.width() * inside.height() / 3);
    for (const int y : {int(std::max(lowRow, highRow)) + 6, int(std::min(lowRow, highRow)) - 6})
        for (int x = 0; x < image.width(); x += 7)
            EXPECT_TRUE(isGround(image.pixelColor(x, y))) << x << "," << y;
    // The first slice's line in solid purple.
    EXPECT_TRUE(purpleNear(image, QPoint(int((leftColumn + rightColumn) / 2) + 3, int(std::lround(lowRow)))));

    // The current slice: accent pixels with black just above and below.
    const auto current = box.currentSlice();
    ASSERT_TRUE(current);
    // Ten pixels right of the box the current slice's line lies over plain ground, with no tint
    // mixed into its colours.
    const int column = int(rightColumn) + 10;
    ASSERT_LT(column, image.width());
    // The loop keeps the last match, so if the accent covers two rows this is the lower one. The
    // row above it is then accent too, which is why the halo is looked for one and two rows away.
    std::optional<int> accentRow;
    for (int y = int(current->start.y()) - 2; y <= int(current->start.y()) + 2; ++y)
        if (nearAccent(image.pixelColor(column, y)))
            accentRow = y;
    ASSERT_TRUE(accentRow) << "no accent near row " << current->start.y();
    // The halo darkens the rows beside the accent: without it their blue
    // would mix towards the grey's.
    const auto haloed = [&](int y) {
        const QColor c = image.pixelColor(column, y);
        return c.blue() < 40 && c.red() < 150;
    };
    EXPECT_TRUE(haloed(*accentRow - 2) || haloed(*accentRow - 1));
    EXPECT_TRUE(haloed(*accentRow + 2) || haloed(*accentRow + 1));

    // The dashed centre line down the crop: whitish dashes with gaps.
    const auto centre = box.centreLines();
    // Points into centre, which therefore has to stay alive as long as this is used. It stays null
    // if no line is vertical to within half a pixel.
    const ViewSegment *down = nullptr;
    for (const ViewSegment &line : centre)
        if (std::fabs(line.start.x() - line.end.x()) < 0.5)
            down = &line;
    ASSERT_NE(down, nullptr);
    const int x = int(std::lround(down->start.x()));
    int dashes = 0;
    int gaps = 0;
    // The ends are trimmed by three pixels so that the strokes of the box's faces are not read as
    // dashes.
    const int top = int(std::min(down->start.y(), down->end.y())) + 3;
    const int bottom = int(std::max(down->start.y(), down->end.y())) - 3;
    for (int y = top; y < bottom; ++y) {
        // The line can fall between two columns, so the brightest of three decides for the row. A
        // green above 125 marks a dash: the tint has about 97, the solid purple about 83 and the
        // ground 100.
        int brightest = 0;
        for (int dx = -1; dx <= 1; ++dx)
            brightest = std::max(brightest, image.pixelColor(x + dx, y).green());
        (brightest > 125 ? dashes : gaps) += 1;
    }
    EXPECT_GT(dashes, 4);
    EXPECT_GT(gaps, 4);
}

// The corner texts lie over the guide: where they are, nothing of the guide
// is drawn (its line would show between their words), and the rest of it is.
TEST(ExportGuideDrawing, TheGuideLeavesTheClearAreasOut)
{
    ExportScene scene;
    BatchPlan &plan = *scene.tab->tabs().batchPlan;
    const Camera coronal = axialRangeSeenCoronally(scene);
    const BatchRangeBox box = *BatchRangeBox::over(plan, coronal);
    const auto first = box.faceSegments()[0];
    ASSERT_TRUE(first);
    // A text across the first slice's line, left of its middle.
    const QPointF middle = first->middle();
    // The area runs from 40 to 10 pixels left of the middle and 8 to either side of the line, so
    // the line crosses it and also goes on beyond it.
    const QRectF text(middle - QPointF(40, 8), QSizeF(30, 16));
    ExportGuideLayer::Scene guide{&plan, ExportTab::Guide::rangeBox, coronal, guideAccent, {}};
    ASSERT_TRUE(purpleNear(drawnGuide(guide), QPointF(text.center().x(), middle.y()).toPoint()))
        << "the line runs where the text will be";
    // Only the clear list changes between the two drawings, so a difference at this place can come
    // from nothing else.
    guide.clear = {text};
    const QImage image = drawnGuide(guide);
    int drawn = 0;
    // toAlignedRect grows to whole pixels, so its outermost ones may be covered only in part; one
    // pixel less on each side keeps them out of the count.
    const QRect inside = text.toAlignedRect().adjusted(1, 1, -1, -1);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            drawn += isGround(image.pixelColor(x, y)) ? 0 : 1;
    EXPECT_EQ(drawn, 0) << "nothing of the guide behind the text";
    EXPECT_TRUE(purpleNear(image, QPointF(middle.x() + 10, middle.y()).toPoint())) << "the line beside it stays";
}

TEST(ExportGuideDrawing, WireframeOnTheProjectionAndCropOnTheTarget)
{
    ExportScene scene;
    BatchPlan &plan = *scene.tab->tabs().batchPlan;
    plan.previewSizes.set({{Pane::axial, QSizeF(300, 300)}});
    plan.crops.set({{Pane::axial, QRectF(0.25, 0.25, 0.5, 0.5)}});
    plan.slices.set({{Pane::axial, 20}});
    const Camera mip = scene.tab->views().camera(Pane::mip, QSizeF(300, 300));
    const QImage wire = drawnGuide({&plan, ExportTab::Guide::projection, mip, guideAccent, {}});
    // The wireframe is counted over the whole image, since the test does not work out where its
    // lines fall.
    int purple = 0;
    for (int y = 0; y < wire.height(); ++y)
        for (int x = 0; x < wire.width(); ++x)
            purple += isPurpleLine(wire.pixelColor(x, y)) ? 1 : 0;
    EXPECT_GT(purple, 100);

    const Camera axial = scene.tab->views().camera(Pane::axial, QSizeF(300, 300));
    const QImage crop = drawnGuide({&plan, ExportTab::Guide::cropOutline, axial, guideAccent, {}});
    const QRectF frame = plan.cropFrame();
    EXPECT_TRUE(purpleNear(crop, QPoint(int(frame.center().x()), int(std::lround(frame.top())))));
    EXPECT_TRUE(purpleNear(crop, QPoint(int(std::lround(frame.left())), int(frame.center().y()))));
    // The crop is an outline without a fill, so its centre keeps the exact ground.
    EXPECT_TRUE(isGround(crop.pixelColor(frame.center().toPoint())));
    // No guide, nothing drawn.
    const QImage none = drawnGuide({&plan, ExportTab::Guide::none, axial, guideAccent, {}});
    // This is the point where the crop's top edge was found above, so the guide kind alone decides
    // whether it is drawn.
    EXPECT_FALSE(purpleNear(none, QPoint(int(frame.center().x()), int(std::lround(frame.top())))));
}

TEST(BatchExportView, PreviewPanesShowTheirGuidesAndTheBoxTakesPresses)
{
    ShownView shown;
    BatchPlan &plan = *shown.scene.tab->tabs().batchPlan;
    settle(200);
    for (const Pane pane : {Pane::sagittal, Pane::coronal, Pane::mip, Pane::axial}) {
        ExportGuideLayer *layer = shown.view->viewport(pane)->exportGuide();
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(layer->isVisible()) << rawValue(pane).toStdString();
    }
    EXPECT_EQ(shown.view->viewport(Pane::coronal)->exportGuide()->scene().guide, ExportTab::Guide::rangeBox);
    EXPECT_EQ(shown.view->viewport(Pane::mip)->exportGuide()->scene().guide, ExportTab::Guide::projection);
    EXPECT_EQ(shown.view->viewport(Pane::axial)->exportGuide()->scene().guide, ExportTab::Guide::cropOutline);
    // The range box keeps clear of its pane's corner texts.
    EXPECT_FALSE(shown.view->viewport(Pane::coronal)->exportGuide()->scene().clear.empty());
    // And every preview's guide keeps clear of its orientation letters: the
    // top one sits in the middle of the top edge.
    for (const Pane pane : {Pane::sagittal, Pane::coronal, Pane::mip, Pane::axial}) {
        Viewport *view = shown.view->viewport(pane);
        const std::vector<QRectF> &clear = view->exportGuide()->scene().clear;
        // Half the width and 12 points down is a point inside the top letter; one clear area
        // containing it is enough.
        const QPointF topLetter(view->width() / 2.0, 12);
        EXPECT_TRUE(std::any_of(clear.begin(), clear.end(), [&](const QRectF &area) { return area.contains(topLetter); }))
            << rawValue(pane).toStdString();
    }

    // Dragging the first-slice line on the coronal preview moves the range's
    // lower end and the axial preview's slice.
    Viewport *coronal = shown.view->viewport(Pane::coronal);
    // The box uses the pane's live camera, so the grab point computed from it lies on the line as
    // the pane shows it.
    const BatchRangeBox box = *BatchRangeBox::over(plan, *coronal->paneCamera());
    const auto first = box.faceSegments()[0];
    ASSERT_TRUE(first);
    const QPoint grab = first->middle().toPoint();
    const std::int64_t lowerBefore = plan.range().lower;
    QTest::mousePress(coronal->inputView(), Qt::LeftButton, {}, grab);
    // View rows grow downwards, so -30 drags the line up, which on this preview means towards
    // higher slices.
    QTest::mouseMove(coronal->inputView(), grab + QPoint(0, -30));
    QTest::mouseRelease(coronal->inputView(), Qt::LeftButton, {}, grab + QPoint(0, -30));
    EXPECT_GT(plan.range().lower, lowerBefore);
    // The axial preview follows the end being dragged, so it shows the slice at which the range
    // now begins.
    EXPECT_EQ(plan.slices().at(Pane::axial), plan.range().lower);

    const QImage image = shown.view->grab().toImage();
    QDir().mkpath(QDir::current().filePath(QStringLiteral("artifacts")));
    image.save(QDir::current().filePath(QStringLiteral("artifacts/export-preview-panes.png")));
}

TEST(BatchExportView, AGuideIsDrawnAgainOnlyWhenThePlanOrItsSceneChanges)
{
    ShownView shown;
    BatchPlan &plan = *shown.scene.tab->tabs().batchPlan;
    settle(200);
    ExportGuideLayer *guide = shown.view->viewport(Pane::coronal)->exportGuide();
    const int drawn = guide->drawings();
    // At least one drawing must exist, or an unchanged count would prove nothing about a kept one.
    ASSERT_GE(drawn, 1);
    // Clicks that move the focus between panes repaint their borders over
    // the guide: the kept drawing serves.
    const BatchPlan::Saved before = plan.snapshot();
    for (const Pane pane : {Pane::axial, Pane::coronal, Pane::sagittal, Pane::coronal}) {
        Viewport *viewport = shown.view->viewport(pane);
        // The click goes low and to the left, away from the middle: in a pane of 300 by 200 it
        // lands at (37, 175). A press on the range box could change the plan and force a redraw.
        QTest::mouseClick(viewport->inputView(), Qt::LeftButton, {},
                          QPoint(viewport->width() / 8, viewport->height() * 7 / 8));
        settle(60);
    }
    EXPECT_EQ(shown.scene.tab->focusedPane(), Pane::coronal);
    // Checked before the count, because an altered plan would be a legitimate reason to draw
    // again.
    ASSERT_TRUE(plan.snapshot() == before) << "the clicks left the plan alone";
    EXPECT_EQ(guide->drawings(), drawn);
    // A new range is a new drawing.
    plan.setRangeEnd(plan.range().upper - 2, false);
    settle(100);
    // Exactly one more: a single change to the range must not cause several drawings.
    EXPECT_EQ(guide->drawings(), drawn + 1);
    EXPECT_EQ(BatchRangeBox::over(plan, *shown.view->viewport(Pane::coronal)->paneCamera())->frameLines().size(),
              std::size_t(plan.frameCount()));
}
