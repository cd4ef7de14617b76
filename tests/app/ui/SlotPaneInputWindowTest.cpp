// Drawing in the panes that a slot workspace drives, in the real window: the
// extra panes of a 2 × 3 grid and both rows of the Comparative 2 × 4 layout
// with the prior beside the study, each opened through the launcher as a
// reader does. A press, a drag and a release grow the mark; its card reads
// the slot's own volume (the prior's SUV with the prior's dose, weight and
// time); no magnifier is left behind. Escape ends the mark being drawn, and
// with nothing in progress brings back the crosshair tool.

#include "app/ui/StudySession.h"
#include "app/ui/StudyStatusBar.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "app/ui/WorkstationContent.h"
#include "grid/ui/AssignedPane.h"
#include "grid/ui/WorkstationGrid.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "preferences/StationConfiguration.h"
#include "support/PetCtStudy.h"
#include "support/WidgetApplication.h"
#include "viewport/ui/MeasurementCardContent.h"
#include "viewport/ui/RegionCallout.h"
#include "viewport/ui/Viewport.h"
#include "viewport/ui/ViewportInputView.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace slotpaneinput {

QString artifactPath(const QString &name)
{
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);
    return QDir(artifacts).filePath(name);
}

// The SUV (body weight) of a concentration in Bq/ml, decayed from injection
// to the series start, as the fixture's tracer header states it.
double expectedSUV(double concentration, const dicomtest::PetCalibration &calibration)
{
    const double decay = std::exp2(-calibration.uptakeSeconds / calibration.halfLifeSeconds);
    return concentration * calibration.weightKg * 1000.0 / (calibration.doseBq * decay);
}

// A temporary home for the user defaults and the catalogue, made before the
// application that reads them.
struct Home {
    QTemporaryDir folder;
    Home() { widgettest::useTemporaryHome(folder); }
    QString filePath(const QString &name) const { return folder.filePath(name); }
};

// A window of the application with the generated PET/CT study open, and
// with its prior when asked, both read through the launcher.
class SlotPanes : public ::testing::Test
{
protected:
    void TearDown() override { application.quit(); }

    void open(bool withPrior)
    {
        // Study 1 (January) alone, or with study 2 (February), which makes
        // study 1 the prior.
        const QString january = home.filePath(QStringLiteral("PETCT-JAN"));
        const QString february = home.filePath(QStringLiteral("PETCT-FEB"));
        ASSERT_TRUE(QDir().mkpath(january));
        ASSERT_TRUE(dicomtest::writePetCtStudy(january));
        QStringList folders{january};
        if (withPrior) {
            ASSERT_TRUE(QDir().mkpath(february));
            ASSERT_TRUE(dicomtest::writePetCtStudy(february, 2));
            folders << february;
        }
        window = application.newWindow();
        window->resize(1500, 980);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Workstation &station = window->session().workstation();
        auto *launcher = qobject_cast<StudyDatabaseLauncher *>(station.currentScreen());
        ASSERT_NE(launcher, nullptr);
        launcher->importItems(folders);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !launcher->state().status().busy()
                    && launcher->state().listing().selectedRows().size() == std::size_t(folders.size());
            },
            60000));
        launcher->launchSelection();
        ASSERT_TRUE(QTest::qWaitFor([&] { return station.showsScreen() && !station.workspace().studies().loading(); }, 60000));
        content = qobject_cast<WorkstationContent *>(station.currentScreen());
        ASSERT_NE(content, nullptr);
        QTest::qWait(400);
    }

    Workspace &study() { return window->session().workstation().workspace(); }

    // The slot's own workspace, or null.
    Workspace *slot(int index)
    {
        const auto found = study().rows().assignedPanes().find(index);
        return found == study().rows().assignedPanes().end() ? nullptr : found->second.get();
    }

    // The image pane of a slot's cell, or null.
    Viewport *slotPane(int index) const
    {
        GridCellView *cell = content->grid()->cellView(index);
        if (!cell)
            return nullptr;
        auto *assigned = qobject_cast<AssignedPane *>(cell->content());
        return assigned ? qobject_cast<Viewport *>(assigned->content()) : nullptr;
    }

    // A press, a drag in steps and a release, as a hand makes them: through
    // the window, so that each event reaches the widget that is under the
    // pointer (or holds the press) at that moment.
    void drag(QWidget *input, QPoint from, QPoint to)
    {
        QWindow *handle = window->windowHandle();
        const QPoint start = input->mapTo(window, from);
        const QPoint end = input->mapTo(window, to);
        QTest::mouseMove(handle, start);
        QTest::qWait(30);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 8; ++step) {
            QTest::qWait(20);
            QTest::mouseMove(handle, start + (end - start) * step / 8);
        }
        QTest::qWait(20);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
        QTest::qWait(150);
    }

    // A click of the left button through the window, as a person makes it.
    void click(QWidget *input, QPoint at)
    {
        QWindow *handle = window->windowHandle();
        const QPoint point = input->mapTo(window, at);
        QTest::mouseMove(handle, point);
        QTest::qWait(30);
        QTest::mousePress(handle, Qt::LeftButton, {}, point);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, point);
        QTest::qWait(250);
    }

    // The pointer moved over the window with no button held.
    void hover(QWidget *input, QPoint at)
    {
        QTest::mouseMove(window->windowHandle(), input->mapTo(window, at));
        QTest::qWait(50);
    }

    // A key pressed while the window is the active one, as the system delivers it.
    void press(Qt::Key key)
    {
        QTest::keyClick(window->windowHandle(), key);
        QTest::qWait(100);
    }

    // The image pane of the window's own workspace showing a pane, or null.
    Viewport *gridPane(Pane pane) const
    {
        for (Viewport *candidate : content->grid()->findChildren<Viewport *>())
            if (candidate->isVisible() && candidate->pane() == pane && !qobject_cast<AssignedPane *>(candidate->parent()))
                return candidate;
        return nullptr;
    }

    // The status bar's texts now.
    QStringList statusTexts() const
    {
        QStringList texts;
        for (const QLabel *label : content->statusBar()->findChildren<QLabel *>())
            if (label->isVisible())
                texts << label->text();
        return texts;
    }

    // The loupe a pane shows while one of its marks is dragged.
    static bool magnifierShown(const Viewport &pane)
    {
        for (const QWidget *layer : pane.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (layer->accessibleName() == QStringLiteral("Measurement magnifier") && layer->isVisible())
                return true;
        return false;
    }

    // The rows of the first card of a pane, by label.
    static std::map<QString, QString> cardRows(const Viewport &pane)
    {
        std::map<QString, QString> rows;
        for (RegionCallout *callout : pane.regionCallouts())
            for (const StatisticRow &row : callout->content()->metrics())
                rows[row.label] = row.value;
        return rows;
    }

    Home home;
    TarnwellApp application;
    ViewerWindow *window = nullptr;
    WorkstationContent *content = nullptr;
};

// A Length dragged across pane 5 of a 2 × 3 grid (a slot with a workspace of
// its own) grows with the drag and reads the distance dragged.
TEST_F(SlotPanes, ALengthDraggedOnAnExtraPaneOfTwoByThreeReadsTheDistanceDragged)
{
    open(false);
    study().rows().applyPreset(PaneGridPreset{2, 3, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return slotPane(4) != nullptr; }, 5000));
    QTest::qWait(400);
    Workspace *row = slot(4);
    ASSERT_NE(row, nullptr);
    Viewport *pane = slotPane(4);
    const auto camera = pane->paneCamera();
    ASSERT_TRUE(camera);
    study().marks().tool.set(DrawTool::measure);
    ASSERT_EQ(row->marks().tool(), DrawTool::measure) << "the slot follows the window's tool";

    // Across the pane, well clear of the crosshair centre.
    const QPointF cursor = camera->project(row->views().cursorLocation(pane->pane()));
    QWidget *input = pane->inputView();
    const QPoint from = (cursor + QPointF(-70, -50)).toPoint();
    const QPoint to = from + QPoint(140, 0);
    drag(input, from, to);

    EXPECT_FALSE(row->marks().measurementDrag()) << "the release ends the gesture";
    pane = slotPane(4);
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(magnifierShown(*pane)) << "no magnifier is left after the release";
    ASSERT_EQ(row->marks().measurements().size(), 1u);
    const ImageMeasurement mark = row->marks().measurements().front();
    EXPECT_EQ(mark.tool, DrawTool::measure);
    // 140 points of the pane at its scale, within one pixel at either end.
    EXPECT_NEAR(mark.length(), 140 * camera->scale, 2 * camera->scale);
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("slot-pane-length-2x3.png"))));
}

// The hot sphere's centre, in patient millimetres: PET voxel (10, 7, 6) of
// 3 mm pixels and 4 mm slices from the corner (−22.5, −22.5, 1).
constexpr Vec3 lesion{7.5f, -1.5f, 25.0f};

// In the Comparative 2 × 4 layout every pane of both rows is a slot pane: a
// sphere on the prior's PET pane reads the prior's SUV, one on the current
// row's PET pane the current study's (the two differ in weight, activity and
// hot sphere), and a Length on pane 5 the distance.
TEST_F(SlotPanes, MarksInBothRowsOfTheComparisonReadTheirOwnScans)
{
    open(true);
    ASSERT_TRUE(study().rows().comparing());
    ASSERT_EQ(study().rows().preset(), (PaneGridPreset{2, 4, false}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return slotPane(2) && slotPane(4) && slotPane(6); }, 5000));
    QTest::qWait(400);

    // The crosshair on the lesion's slice, away from the lesion itself, so
    // that a press on the lesion does not grab it.
    Workspace *prior = slot(6);
    ASSERT_NE(prior, nullptr);
    ASSERT_EQ(prior->focusedPane(), Pane::emission);
    prior->views().setPaneLocation(Vec3{-12, -12, lesion.z}, Pane::emission);
    slot(2)->views().setPaneLocation(Vec3{-12, -12, lesion.z}, Pane::emission);
    QTest::qWait(300);
    study().marks().tool.set(DrawTool::voi);

    // Study 2 is the later scan: the current row; study 1 is the prior.
    struct Case {
        int slot;
        int study;
    };
    for (const Case &c : {Case{6, 1}, Case{2, 2}}) {
        SCOPED_TRACE(c.slot);
        Workspace *row = slot(c.slot);
        Viewport *pane = slotPane(c.slot);
        ASSERT_TRUE(row && pane);
        const auto camera = pane->paneCamera();
        ASSERT_TRUE(camera);
        const QPoint centre = camera->project(lesion).toPoint();
        // A radius of about 9 mm takes in the whole sphere of 6 mm.
        const int reach = int(std::lround(9 / camera->scale));
        drag(pane->inputView(), centre, centre + QPoint(reach, 0));
        EXPECT_FALSE(row->marks().measurementDrag());
        ASSERT_EQ(row->marks().measurements().size(), 1u);
        EXPECT_GT(row->marks().measurements().front().length(), 6.0f);
        pane = slotPane(c.slot);
        ASSERT_NE(pane, nullptr);
        EXPECT_FALSE(magnifierShown(*pane));

        const double suv = expectedSUV(dicomtest::petCalibration(c.study).hotConcentration,
                                       dicomtest::petCalibration(c.study));
        const QString expected = QString::number(suv, 'f', 2) + QStringLiteral(" SUVbw");
        ASSERT_TRUE(QTest::qWaitFor([&] { return cardRows(*slotPane(c.slot))[QStringLiteral("SUVmax")] == expected; },
                                    20000))
            << "SUVmax " << cardRows(*slotPane(c.slot))[QStringLiteral("SUVmax")].toStdString() << ", expected "
            << expected.toStdString();
    }
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("slot-pane-comparison-spheres.png"))));

    // A Length across pane 5, the prior's CT.
    study().marks().tool.set(DrawTool::measure);
    Workspace *priorCT = slot(4);
    Viewport *pane = slotPane(4);
    ASSERT_TRUE(priorCT && pane);
    const auto camera = pane->paneCamera();
    ASSERT_TRUE(camera);
    const QPointF cursor = camera->project(priorCT->views().cursorLocation(pane->pane()));
    const QPoint from = (cursor + QPointF(20, 30)).toPoint();
    const QPoint to = from + QPoint(0, 90);
    drag(pane->inputView(), from, to);
    EXPECT_FALSE(priorCT->marks().measurementDrag());
    ASSERT_EQ(priorCT->marks().measurements().size(), 1u);
    EXPECT_NEAR(priorCT->marks().measurements().front().length(), 90 * camera->scale, 2 * camera->scale);
    EXPECT_FALSE(magnifierShown(*slotPane(4)));
}

// Escape during a Perpendicular Lines mark being placed, on one of the
// window's own panes and on a slot's pane: the mark goes, nothing else; the
// pointer no longer drags it along, and the next press starts a new one.
TEST_F(SlotPanes, EscapeDuringAPerpendicularLinesMarkLeavesNoMark)
{
    open(false);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // A mark that stays, on the fused pane.
    study().marks().tool.set(DrawTool::measure);
    Viewport *fused = gridPane(Pane::fused);
    ASSERT_NE(fused, nullptr);
    const QPointF fusedCursor = fused->paneCamera()->project(study().views().cursorLocation(Pane::fused));
    drag(fused->inputView(), (fusedCursor + QPointF(30, 40)).toPoint(), (fusedCursor + QPointF(90, 40)).toPoint());
    ASSERT_EQ(study().marks().measurements().size(), 1u);
    const QUuid kept = study().marks().measurements().front().id;

    study().rows().applyPreset(PaneGridPreset{2, 3, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return slotPane(4) != nullptr; }, 5000));
    QTest::qWait(300);
    study().marks().tool.set(DrawTool::perpendicular);

    struct Case {
        const char *where;
        std::function<Viewport *()> pane;
        std::function<Workspace *()> owner;
    };
    const Case cases[] = {
        {"the CT pane", [&] { return gridPane(Pane::anatomy); }, [&] { return &study(); }},
        {"pane 5, a slot", [&] { return slotPane(4); }, [&] { return slot(4); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        Viewport *pane = c.pane();
        Workspace *owner = c.owner();
        ASSERT_TRUE(pane && owner);
        const std::size_t marks = owner->marks().measurements().size();
        const QPointF cursor = pane->paneCamera()->project(owner->views().cursorLocation(pane->pane()));
        const QPoint base = (cursor + QPointF(-60, -50)).toPoint();
        click(pane->inputView(), base);
        click(c.pane()->inputView(), base + QPoint(80, 0));
        ASSERT_TRUE(owner->marks().measurementDrag()) << "two presses of three";
        EXPECT_EQ(owner->marks().measurementDrag()->mark.vertices.size(), 1u);
        hover(c.pane()->inputView(), base + QPoint(40, 30));

        press(Qt::Key_Escape);
        EXPECT_FALSE(owner->marks().measurementDrag()) << "Escape ends the mark being placed";
        EXPECT_EQ(owner->marks().measurements().size(), marks);
        EXPECT_EQ(owner->marks().tool(), DrawTool::perpendicular) << "the tool stays";
        EXPECT_FALSE(magnifierShown(*c.pane()));
        hover(c.pane()->inputView(), base + QPoint(50, 50));
        EXPECT_FALSE(owner->marks().measurementDrag()) << "the pointer draws nothing more";

        // The next press starts a new mark where it is.
        const QPoint fresh = base + QPoint(10, 70);
        click(c.pane()->inputView(), fresh);
        ASSERT_TRUE(owner->marks().measurementDrag());
        EXPECT_TRUE(owner->marks().measurementDrag()->mark.vertices.empty());
        press(Qt::Key_Escape);
        EXPECT_FALSE(owner->marks().measurementDrag());
    }
    ASSERT_EQ(study().marks().measurements().size(), 1u) << "the finished mark stays";
    EXPECT_EQ(study().marks().measurements().front().id, kept);
}

// With nothing in progress Escape brings back the crosshair tool, in the
// window and its slots; a click on the MIP then jumps to the lesion, which a
// drawing tool there does not (the status line says why).
TEST_F(SlotPanes, EscapeWithVOIChosenBringsBackTheCrosshairAndAMIPClickFindsTheLesion)
{
    open(false);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    study().rows().applyPreset(PaneGridPreset{2, 3, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return slotPane(4) != nullptr; }, 5000));
    Viewport *mip = gridPane(Pane::mip);
    ASSERT_NE(mip, nullptr);
    // A still projection, so that the lesion stays where it was aimed at.
    study().views().setPlaying(false, Pane::mip);
    QTest::qWait(300);
    const Vec3 start{-12, -12, 9};
    study().views().setPaneLocation(start, Pane::emission);
    const auto camera = mip->paneCamera();
    ASSERT_TRUE(camera);
    const QPoint onLesion = camera->project(lesion).toPoint();
    const auto cursorNearLesion = [&] {
        const Vec3 at = study().views().cursorLocation(Pane::emission);
        return std::abs(at.x - lesion.x) <= 6.5f && std::abs(at.z - lesion.z) <= 8.5f;
    };

    study().marks().tool.set(DrawTool::voi);
    click(mip->inputView(), onLesion);
    EXPECT_FALSE(study().marks().measurementDrag()) << "the projection takes no sphere";
    EXPECT_TRUE(study().marks().measurements().empty());
    EXPECT_FALSE(cursorNearLesion());
    EXPECT_TRUE(statusTexts().contains(
        QStringLiteral("Sphere is drawn on slice panes, not on a projection: only Arrow marks the MIP")))
        << statusTexts().join(u'|').toStdString();
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("slot-pane-mip-refusal.png"))));

    press(Qt::Key_Escape);
    EXPECT_EQ(study().marks().tool(), DrawTool::cursor);
    EXPECT_EQ(slot(4)->marks().tool(), DrawTool::cursor) << "the slots too";
    click(mip->inputView(), onLesion);
    EXPECT_TRUE(cursorNearLesion()) << "the click on the MIP jumps to the lesion";
}

} // namespace slotpaneinput
