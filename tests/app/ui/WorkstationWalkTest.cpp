// A seeded random walk through the whole workstation in a real window (xcb
// under the test command's Xvfb, drawing with OpenGL): the buttons of the
// command column, the layout popover, drops on the grid, pointer gestures on
// the panes, tabs, windows and imports, in the order a seed picks. A step
// that releases a workspace while a view still follows it, or a deferred call
// that outlives its target, crashes here.
//
// Each seed runs in a child process (this executable run again with --walk),
// so that a crash fails the test with the seed and the step that caused it.
// The first two crashes found this way are replayed as fixed scripts
// (--script).

#include "TestPaths.h"
#include "app/ui/CommandButton.h"
#include "app/ui/CommandIcon.h"
#include "app/ui/CommandPopover.h"
#include "app/ui/CommandToolbar.h"
#include "app/ui/LayoutPicker.h"
#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "app/ui/WorkstationContent.h"
#include "browser/BrowserSeries.h"
#include "browser/DragPayload.h"
#include "browser/PaneDrag.h"
#include "browser/ui/PaneDropTarget.h"
#include "platform/FolderChooser.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/gl/OpenGLSetup.h"
#include "support/LauncherRoad.h"
#include "support/PetCtStudy.h"
#include "grid/ui/AssignedPane.h"
#include "grid/ui/BatchExportView.h"
#include "viewport/ui/Viewport.h"
#include "viewport/ui/ViewportInputView.h"
#include "grid/ui/WorkstationGrid.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <random>

namespace {

constexpr int stepsPerSeed = 300;
constexpr std::array<unsigned, 5> walkSeeds{11, 23, 37, 41, 59};
// A seed takes up to about 260 s under the sanitizers on two busy cores; a
// child still running well past that hangs, and is ended with its last step
// named rather than left to the test command's longer limit.
constexpr int childLimitMs = 600000;
// No import of these small studies takes this long, not even under the
// sanitizers on a loaded machine: past it the window counts as frozen.
constexpr int importLimitMs = 120000;

// --- The child: one walk in the real application ------------------------------------

class ScriptedChooser final : public FolderChooser
{
public:
    std::optional<QString> answer;
    std::optional<QString> choose(const Request &) override { return answer; }
};

// The folders and archives the walk imports, written once per child.
struct Studies {
    QString petCt;  // the PET/CT study
    QString prior;  // the same patient a month later
    QString zip;    // the PET/CT study in a ZIP archive
    QString planar; // four static NM detector images
    QString broken; // a truncated ZIP archive
    QString empty;  // a folder without DICOM files

    bool write(const QDir &home)
    {
        const auto folder = [&home](const char *name) {
            const QString path = home.filePath(QLatin1String(name));
            QDir().mkpath(path);
            return path;
        };
        petCt = folder("PETCT");
        prior = folder("PRIOR");
        planar = folder("BONE");
        empty = folder("NOTES");
        const QString packed = folder("PACKED");
        zip = home.filePath(QStringLiteral("PETCT.zip"));
        broken = home.filePath(QStringLiteral("broken.zip"));
        if (!dicomtest::writePetCtStudy(petCt) || !dicomtest::writePetCtStudy(prior, 2) ||
            !dicomtest::writePlanarNMStudy(planar, 4) || !dicomtest::writePetCtStudy(packed))
            return false;
        QFile notes(QDir(empty).filePath(QStringLiteral("readme.txt")));
        if (!notes.open(QIODevice::WriteOnly) || notes.write("not an image\n") < 0)
            return false;
        notes.close();
        QProcess packer;
        packer.setWorkingDirectory(packed);
        packer.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zip, QStringLiteral(".")});
        if (!packer.waitForFinished(60000) || packer.exitCode() != 0)
            return false;
        // The archive cut after its first kilobytes: its central directory is gone.
        QFile whole(zip);
        if (!whole.open(QIODevice::ReadOnly))
            return false;
        const QByteArray start = whole.read(3000);
        QFile cut(broken);
        return cut.open(QIODevice::WriteOnly) && cut.write(start) == start.size();
    }
};

class Walk
{
public:
    Walk(TarnwellApp &application, const Studies &studies, std::shared_ptr<ScriptedChooser> chooser,
         unsigned seed)
        : application_(application), studies_(studies), chooser_(std::move(chooser)), random_(seed)
    {
        clock_.start();
        window_ = application_.newWindow();
        atSmallestSize(window_);
        window_->show();
        exposed_ = QTest::qWaitForWindowExposed(window_);
    }

    // Whether the first window came on screen.
    bool exposed() const { return exposed_; }

    // What the step about to run does; printed before it runs, so that the
    // last line of a crashed child names the step that crashed.
    void announce(int step, const QString &what)
    {
        std::printf("step %d: %s [%.1f s]\n", step, qPrintable(what), double(clock_.elapsed()) / 1000);
        std::fflush(stdout);
    }

    // One step chosen by the seed among those the screen offers now.
    void randomStep(int step)
    {
        struct Choice {
            int weight;
            std::function<bool()> applies;
            std::function<void(int)> run;
        };
        const auto onScreen = [this] { return screen() != nullptr; };
        const auto withStudy = [this] { return screen() && windowWorkspace().primaryVolume(); };
        const std::vector<Choice> choices{
            {6, onScreen, [this](int s) { importStudy(s, pick(importChoices())); }},
            {2, [this] { return !screen(); }, [this](int s) { openFromLauncher(s); }},
            {2, withStudy, [this](int s) { priorComparison(s); }},
            {8, onScreen, [this](int s) { chooseLayout(s); }},
            {2, onScreen, [this](int s) { arrange(s); }},
            {3, withStudy, [this](int s) { startComparison(s); }},
            {3, withStudy, [this](int s) { command(s, WorkCommand::orthogonal); }},
            {4, withStudy, [this](int s) { command(s, WorkCommand::oblique); }},
            {4, [this] { return screen() && screen()->tabBar()->isVisible(); }, [this](int s) { clickTab(s); }},
            {6, withStudy, [this](int s) { dropSeries(s); }},
            {2, withStudy, [this](int s) { swapPanes(s); }},
            {2, withStudy, [this](int s) { command(s, WorkCommand::saveWorkspace); }},
            {2, withStudy, [this](int s) { command(s, WorkCommand::restoreWorkspace); }},
            {2, onScreen, [this](int s) { closeStudy(s); }},
            {1, [this] { return application_.windows().size() < 3; }, [this](int s) { newWindow(s); }},
            {2, [this] { return application_.windows().size() > 1; }, [this](int s) { switchWindow(s); }},
            {1, [this] { return application_.windows().size() > 1; }, [this](int s) { closeWindow(s); }},
            {5, withStudy, [this](int s) { chooseTool(s); }},
            {10, withStudy, [this](int s) { drawOnPane(s); }},
            {3, withStudy, [this](int s) { deleteMarks(s); }},
            {5, withStudy, [this](int s) { clickPane(s); }},
            {4, withStudy, [this](int s) { wheelPane(s); }},
            {2, withStudy, [this](int s) { doubleClickPane(s); }},
            {3, withStudy, [this](int s) { command(s, WorkCommand::cine); }},
            {5, withStudy, [this](int s) { command(s, pick(viewCommands())); }},
            {2, onScreen, [this](int s) { stepPlanarSlot(s); }},
            {2, onScreen, [this](int s) { assignFromPopover(s); }},
            {2, onScreen, [this](int s) { dismissDialogs(s); }},
        };
        int total = 0;
        for (const Choice &choice : choices)
            total += choice.applies() ? choice.weight : 0;
        int roll = std::uniform_int_distribution<int>(0, total - 1)(random_);
        for (const Choice &choice : choices) {
            if (!choice.applies())
                continue;
            roll -= choice.weight;
            if (roll < 0) {
                choice.run(step);
                break;
            }
        }
        settle();
    }

    // --- Steps -------------------------------------------------------------------

    void importStudy(int step, const QString &path)
    {
        announce(step, QStringLiteral("Import DICOM %1").arg(QFileInfo(path).fileName()));
        chooser_->answer = path;
        press(WorkCommand::importStudy);
        waitForImports();
    }

    void openFromLauncher(int step, std::optional<QString> chosen = std::nullopt)
    {
        const QString path = chosen.value_or(pick(std::vector<QString>{studies_.petCt, studies_.planar, studies_.zip}));
        announce(step, QStringLiteral("open %1 from the launcher").arg(QFileInfo(path).fileName()));
        // On the launcher: imported and launched from the worklist, as a user
        // opens a study; on the workstation: imported into the open study.
        if (qobject_cast<StudyDatabaseLauncher *>(station().currentScreen()))
            widgettest::openThroughLauncher(station(), path);
        else
            station().workspace().studies().loadFolder(path, false);
        waitForImports();
    }

    void priorComparison(int step)
    {
        announce(step, QStringLiteral("Prior Comparison"));
        chooser_->answer = studies_.prior;
        press(WorkCommand::prior);
        waitForImports();
    }

    void chooseLayout(int step)
    {
        const std::vector<PaneGridPreset> &presets = PaneGridPreset::all();
        const PaneGridPreset preset = presets[std::size_t(below(int(presets.size())))];
        chooseLayout(step, preset);
    }

    void chooseLayout(int step, const PaneGridPreset &preset)
    {
        announce(step, QStringLiteral("layout %1").arg(preset.label()));
        CommandToolbar *toolbar = toolbarOf(WorkCommand::layout);
        CommandButton *button = toolbar ? toolbar->button(WorkCommand::layout) : nullptr;
        if (!button || !button->icon()->isEnabled())
            return;
        QTest::mouseClick(button->icon(), Qt::LeftButton);
        CommandPopover *popover = toolbar->popover();
        auto *picker = popover ? qobject_cast<LayoutPicker *>(popover->content()) : nullptr;
        if (!picker)
            return;
        for (LayoutTile *tile : picker->tiles())
            if (tile->preset() == preset && tile->isEnabled()) {
                QTest::mouseClick(tile, Qt::LeftButton);
                return;
            }
        popover->hide();
    }

    void arrange(int step)
    {
        const GridLayout layout = below(2) == 0 ? GridLayout::clinical : GridLayout::mpr;
        announce(step, QStringLiteral("arrange %1").arg(rawValue(layout)));
        if (CommandToolbar *toolbar = toolbarOf(WorkCommand::layout))
            toolbar->dispatch().arrange(layout);
    }

    void startComparison(int step)
    {
        std::vector<PaneGridPreset> even;
        for (const PaneGridPreset &preset : PaneGridPreset::all())
            if (preset.paneCount() >= 2 && preset.paneCount() % 2 == 0)
                even.push_back(preset);
        const PaneGridPreset preset = pick(even);
        announce(step, QStringLiteral("comparison %1").arg(preset.label()));
        CommandToolbar *toolbar = toolbarOf(WorkCommand::layout);
        if (toolbar && toolbar->dispatch().canStartComparison())
            toolbar->dispatch().startComparison(preset);
    }

    void command(int step, WorkCommand command)
    {
        announce(step, rawValue(command));
        press(command);
    }

    void clickTab(int step)
    {
        const QList<QPushButton *> buttons = screen()->tabBar()->findChildren<QPushButton *>();
        if (buttons.isEmpty())
            return;
        QPushButton *button = buttons[below(int(buttons.size()))];
        announce(step, QStringLiteral("tab button \"%1\"").arg(button->accessibleName()));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void dropSeries(int step)
    {
        const std::vector<BrowserSeries> series = browserSeries();
        const std::vector<int> slots = shownSlots();
        if (series.empty() || slots.empty())
            return;
        const BrowserSeries dropped = pick(series);
        const int slot = pick(slots);
        announce(step, QStringLiteral("drop %1 on slot %2").arg(QString::fromUtf8(dropped.payload())).arg(slot));
        QMimeData data;
        data.setData(WorkstationType::series, dropped.payload());
        if (PaneDropTarget *target = screen()->grid() ? screen()->grid()->cell(slot) : nullptr) {
            target->dragEntered(data);
            target->dropped(data);
        }
    }

    void swapPanes(int step)
    {
        const std::vector<int> slots = shownSlots();
        if (slots.size() < 2)
            return;
        const int from = pick(slots);
        const int to = pick(slots);
        announce(step, QStringLiteral("swap pane %1 onto %2").arg(from).arg(to));
        QMimeData data;
        data.setData(WorkstationType::pane, PaneDrag{windowWorkspace().studies().browserSession, from}.payload());
        if (PaneDropTarget *target = screen()->grid() ? screen()->grid()->cell(to) : nullptr) {
            target->dragEntered(data);
            target->dropped(data);
        }
    }

    void closeStudy(int step)
    {
        announce(step, QStringLiteral("Close Study"));
        for (QPushButton *button : screen()->statusBar()->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Close Study")) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
    }

    void newWindow(int step)
    {
        announce(step, QStringLiteral("New Window"));
        for (QAction *action : window_->findChildren<QAction *>())
            if (action->text() == QStringLiteral("New Window")) {
                action->trigger();
                break;
            }
        const std::vector<ViewerWindow *> windows = application_.windows();
        window_ = windows.back();
        atSmallestSize(window_);
        if (!QTest::qWaitForWindowExposed(window_))
            std::printf("  the new window was not exposed\n");
    }

    void switchWindow(int step)
    {
        const std::vector<ViewerWindow *> windows = application_.windows();
        window_ = windows[std::size_t(below(int(windows.size())))];
        announce(step, QStringLiteral("switch to window %1").arg(QString::number(quintptr(window_.data()), 16)));
    }

    void closeWindow(int step)
    {
        announce(step, QStringLiteral("close window"));
        // A window with a study open closes its study first, then itself.
        window_->close();
        settle();
        if (window_ && !station().showsScreen())
            window_->close();
        settle();
        const std::vector<ViewerWindow *> windows = application_.windows();
        for (ViewerWindow *open : windows)
            if (open->isVisible())
                window_ = open;
    }

    void chooseTool(int step)
    {
        // One array of the cases: its begin and end must belong to the same object.
        const auto tools = allCases<DrawTool>();
        const DrawTool tool = pick(std::vector<DrawTool>(tools.begin(), tools.end()));
        announce(step, QStringLiteral("tool %1").arg(rawValue(tool)));
        if (CommandToolbar *toolbar = toolbarOf(WorkCommand::measure))
            toolbar->dispatch().chooseTool(tool);
    }

    void drawOnPane(int step)
    {
        ViewportInputView *view = someInputView();
        if (!view)
            return;
        const QPoint from = pointIn(view);
        const QPoint to = pointIn(view);
        const int extra = below(3);
        announce(step, QStringLiteral("draw on %1 from (%2, %3) to (%4, %5), %6 more presses")
                           .arg(paneName(view))
                           .arg(from.x())
                           .arg(from.y())
                           .arg(to.x())
                           .arg(to.y())
                           .arg(extra));
        const QPointer<ViewportInputView> guard(view);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4 && guard; ++i)
            QTest::mouseMove(view, from + (to - from) * i / 4);
        if (guard)
            QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        // Vertex tools take more presses; a double click ends them.
        for (int i = 0; i < extra && guard; ++i) {
            const QPoint at = pointIn(view);
            QTest::mousePress(view, Qt::LeftButton, {}, at);
            if (guard)
                QTest::mouseRelease(view, Qt::LeftButton, {}, at);
        }
        if (extra == 2 && guard)
            QTest::mouseDClick(view, Qt::LeftButton, {}, to);
    }

    void deleteMarks(int step)
    {
        announce(step, QStringLiteral("delete the marks of the focused pane"));
        // The deletion the Delete key and the mark menu will reach.
        Workspace &workspace = screen()->visibleWorkspace().activeWorkspace();
        workspace.selectAllMeasurements(workspace.focusedPane());
        windowWorkspace().marks().removeSelectedMeasurements();
    }

    void clickPane(int step)
    {
        ViewportInputView *view = someInputView();
        if (!view)
            return;
        const QPoint at = pointIn(view);
        announce(step, QStringLiteral("click %1 at (%2, %3)").arg(paneName(view)).arg(at.x()).arg(at.y()));
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
    }

    void doubleClickPane(int step)
    {
        ViewportInputView *view = someInputView();
        if (!view)
            return;
        announce(step, QStringLiteral("double-click %1").arg(paneName(view)));
        QTest::mouseDClick(view, Qt::LeftButton, {}, pointIn(view));
    }

    void wheelPane(int step)
    {
        ViewportInputView *view = someInputView();
        if (!view)
            return;
        const QPoint at = pointIn(view);
        const int notches = below(7) - 3;
        announce(step, QStringLiteral("wheel %1 by %2").arg(paneName(view)).arg(notches));
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    }

    void stepPlanarSlot(int step)
    {
        const std::vector<AssignedPane *> panes = slotPanesShowing(&AssignedPane::nextButton);
        announce(step, QStringLiteral("step the frames of a slot (%1 with frames)").arg(panes.size()));
        if (panes.empty())
            return;
        AssignedPane *pane = pick(panes);
        QTest::mouseClick(below(2) ? pane->nextButton() : pane->previousButton(), Qt::LeftButton);
    }

    void assignFromPopover(int step)
    {
        const std::vector<AssignedPane *> panes = slotPanesShowing(&AssignedPane::assignButton);
        announce(step, QStringLiteral("assign a series from a slot's popover (%1 slots)").arg(panes.size()));
        if (panes.empty())
            return;
        AssignedPane *pane = pick(panes);
        const QPointer<AssignedPane> guard(pane);
        QTest::mouseClick(pane->assignButton(), Qt::LeftButton);
        if (!guard || !pane->popover())
            return;
        const std::vector<QAbstractButton *> choices = pane->popover()->choices();
        if (choices.empty())
            pane->popover()->close();
        else
            QTest::mouseClick(pick(choices), Qt::LeftButton);
    }

    void dismissDialogs(int step)
    {
        announce(step, QStringLiteral("dismiss the open sheets and alerts"));
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->reject();
    }

    // --- Reading the screen -------------------------------------------------------

    Workstation &station() const { return window_->session().workstation(); }
    Workspace &windowWorkspace() const { return station().workspace(); }
    WorkstationContent *screen() const
    {
        return window_ ? qobject_cast<WorkstationContent *>(station().currentScreen()) : nullptr;
    }

    // After a step the screen shows the tab the window's workspace names, and
    // the grid has a visible cell for every slot it lists. Empty when it does.
    QString inconsistency() const
    {
        WorkstationContent *content = screen();
        if (!content)
            return {};
        Workspace &main = windowWorkspace();
        Workspace *expected = &main;
        if (main.tabs().showingExport() && main.tabs().exportTab())
            expected = main.tabs().exportTab().get();
        else if (!main.tabs().showingExport() && main.tabs().showingObliqueTab() && main.tabs().obliqueTab())
            expected = main.tabs().obliqueTab().get();
        if (&content->visibleWorkspace() != expected)
            return QStringLiteral("the screen shows another workspace than the selected tab");
        // An export shows its preview panes in the grid's place.
        const bool exporting =
            (main.tabs().showingExport() && main.tabs().exportTab()) || content->visibleWorkspace().tabs().exportOverOblique();
        if (exporting) {
            if (!content->exportView() || !content->exportView()->isVisible())
                return QStringLiteral("the export shows no preview panes");
            return {};
        }
        WorkstationGrid *grid = content->grid();
        if (!grid)
            return QStringLiteral("the screen has no grid");
        for (const int slot : grid->cells().slots) {
            PaneDropTarget *cell = grid->cell(slot);
            if (!cell || !cell->isVisible())
                return QStringLiteral("slot %1 has no visible cell").arg(slot);
        }
        return {};
    }

    // Runs what the step posted: queued calls, deferred deletes, timers of
    // no delay and the redraws.
    void settle()
    {
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }

    // Every window's import finishes; false when one is still loading past the limit.
    bool waitForImports()
    {
        QElapsedTimer waited;
        waited.start();
        const auto loading = [this] {
            for (ViewerWindow *window : application_.windows())
                if (window->session().workstation().workspace().studies().loading())
                    return true;
            return false;
        };
        while (loading()) {
            if (waited.elapsed() > importLimitMs)
                return false;
            QTest::qWait(20);
        }
        std::printf("  loaded [%.1f s]\n", double(clock_.elapsed()) / 1000);
        settle();
        std::printf("  settled [%.1f s]\n", double(clock_.elapsed()) / 1000);
        return true;
    }

    std::vector<QString> importChoices() const
    {
        return {studies_.petCt, studies_.petCt, studies_.zip, studies_.planar, studies_.prior, studies_.broken,
                studies_.empty};
    }

    static std::vector<WorkCommand> viewCommands()
    {
        return {WorkCommand::fit,          WorkCommand::sync,           WorkCommand::lines,
                WorkCommand::flipVertical, WorkCommand::flipHorizontal, WorkCommand::reset,
                WorkCommand::mip,          WorkCommand::browser,        WorkCommand::link,
                WorkCommand::slab};
    }

    void saveGrab(const QString &name) const
    {
        if (!window_)
            return;
        const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
        QDir().mkpath(artifacts);
        window_->grab().save(QDir(artifacts).filePath(name));
    }

private:
    // Every window of the walk at the smallest size it declares: the panes are
    // drawn by software OpenGL under the test command, where most of a step's
    // time goes into filling their pixels and composing the window, and no
    // step depends on the size. The whole window must work at this size too.
    static void atSmallestSize(ViewerWindow *window)
    {
        if (window)
            window->resize(window->minimumSize());
    }

    // The toolbar of the screen that holds the command's button.
    CommandToolbar *toolbarOf(WorkCommand command) const
    {
        WorkstationContent *content = screen();
        if (!content)
            return nullptr;
        for (CommandToolbar *toolbar : {content->studyToolbar(), content->viewToolbar()})
            if (toolbar && toolbar->button(command))
                return toolbar;
        return content->viewToolbar();
    }

    // A click on the command's button, as the user gives it; a command whose
    // section is folded is performed as its button would.
    void press(WorkCommand command)
    {
        CommandToolbar *toolbar = toolbarOf(command);
        if (!toolbar)
            return;
        CommandButton *button = toolbar->button(command);
        if (!button) {
            toolbar->perform(command);
            return;
        }
        if (button->icon()->isEnabled())
            QTest::mouseClick(button->icon(), Qt::LeftButton);
    }

    // The slot panes of the grid whose given button is on screen.
    template <typename Button>
    std::vector<AssignedPane *> slotPanesShowing(Button *(AssignedPane::*button)() const) const
    {
        std::vector<AssignedPane *> panes;
        if (!screen()->grid())
            return panes;
        for (AssignedPane *pane : screen()->grid()->findChildren<AssignedPane *>())
            if ((pane->*button)()->isVisible())
                panes.push_back(pane);
        return panes;
    }

    std::vector<BrowserSeries> browserSeries() const
    {
        std::vector<BrowserSeries> series;
        for (const BrowserStudy &study : windowWorkspace().studies().browserStudies()) {
            for (const auto &volume : study.volumes)
                if (volume)
                    series.push_back({windowWorkspace().studies().browserSession, BrowserSeries::Volume{volume->id}, below(4) == 0});
            for (const ReferenceSeries &reference : study.references)
                series.push_back({windowWorkspace().studies().browserSession, BrowserSeries::Reference{reference.id}, false});
        }
        return series;
    }

    std::vector<int> shownSlots() const
    {
        WorkstationContent *content = screen();
        return content && content->grid() ? content->grid()->cells().slots : std::vector<int>{};
    }

    ViewportInputView *someInputView()
    {
        WorkstationContent *content = screen();
        if (!content || !content->grid())
            return nullptr;
        std::vector<ViewportInputView *> views;
        for (Viewport *pane : content->grid()->findChildren<Viewport *>())
            if (pane->isVisible() && pane->inputView() && pane->inputView()->isVisible() &&
                pane->inputView()->width() > 8 && pane->inputView()->height() > 8)
                views.push_back(pane->inputView());
        return views.empty() ? nullptr : pick(views);
    }

    static QString paneName(ViewportInputView *view)
    {
        auto *pane = qobject_cast<Viewport *>(view->parentWidget());
        return pane ? QStringLiteral("pane %1").arg(rawValue(pane->pane())) : QStringLiteral("a pane");
    }

    QPoint pointIn(const QWidget *widget)
    {
        return {std::uniform_int_distribution<int>(2, std::max(2, widget->width() - 3))(random_),
                std::uniform_int_distribution<int>(2, std::max(2, widget->height() - 3))(random_)};
    }

    int below(int count) const { return std::uniform_int_distribution<int>(0, std::max(0, count - 1))(random_); }

    template <typename Item>
    Item pick(const std::vector<Item> &items) const
    {
        return items[std::size_t(below(int(items.size())))];
    }

    TarnwellApp &application_;
    Studies studies_;
    std::shared_ptr<ScriptedChooser> chooser_;
    mutable std::mt19937 random_;
    QPointer<ViewerWindow> window_;
    QElapsedTimer clock_;
    bool exposed_ = false;
};

// The child's fresh home: user defaults and catalogue in a temporary folder,
// archives imported like folders.
struct ChildHome {
    QTemporaryDir folder;
    bool prepare()
    {
        if (!folder.isValid())
            return false;
        UserDefaults::useFileForStandard(folder.filePath(QStringLiteral("defaults.ini")));
        StationConfiguration configuration = StationPreferences::current();
        configuration.databasePath = folder.filePath(QStringLiteral("Database"));
        configuration.archives = true;
        StationPreferences::shared().setConfiguration(configuration);
        return true;
    }
};

// A fixed sequence of steps, or the seeded walk; 0 when every step ran and
// the screen stayed consistent.
int runChild(const QString &mode, const QString &argument)
{
    ChildHome home;
    if (!home.prepare())
        return 10;
    Studies studies;
    if (!studies.write(QDir(home.folder.path()))) {
        std::fprintf(stderr, "the studies could not be written\n");
        return 10;
    }
    TarnwellApp application;
    auto chooser = std::make_shared<ScriptedChooser>();
    application.setFolderChooser(chooser);
    const unsigned seed = mode == QLatin1String("--walk") ? argument.toUInt() : 1;
    Walk walk(application, studies, chooser, seed);
    if (!walk.exposed()) {
        std::fprintf(stderr, "the window did not come on screen\n");
        return 10;
    }
    walk.settle();

    const auto check = [&walk](int step) {
        const QString fault = walk.inconsistency();
        if (fault.isEmpty())
            return true;
        std::printf("after step %d: %s\n", step, qPrintable(fault));
        std::fflush(stdout);
        return false;
    };

    if (mode == QLatin1String("--walk")) {
        // Every walk starts from an open study.
        walk.openFromLauncher(0);
        for (int step = 1; step <= stepsPerSeed; ++step) {
            walk.randomStep(step);
            if (!check(step))
                return 3;
        }
        walk.saveGrab(QStringLiteral("walk-seed-%1.png").arg(seed));
        std::printf("walk of seed %u done\n", seed);
        return 0;
    }

    if (argument == QLatin1String("layout-then-import")) {
        walk.openFromLauncher(0, studies.petCt);
        walk.importStudy(1, studies.petCt);
        walk.chooseLayout(2, PaneGridPreset{2, 3, false});
        walk.settle();
        if (walk.windowWorkspace().rows().preset() != PaneGridPreset{2, 3, false} || walk.windowWorkspace().rows().assignedPanes().empty()) {
            std::printf("the 2 x 3 layout did not give slots of their own: %s, %d slots\n",
                        qPrintable(walk.windowWorkspace().rows().preset().label()), int(walk.windowWorkspace().rows().assignedPanes().size()));
            return 4;
        }
        walk.importStudy(3, studies.petCt);
        walk.saveGrab(QStringLiteral("walk-layout-then-import.png"));
        return check(3) && walk.windowWorkspace().primaryVolume() ? 0 : 3;
    }
    if (argument == QLatin1String("oblique")) {
        walk.openFromLauncher(0, studies.petCt);
        walk.importStudy(1, studies.petCt);
        walk.command(2, WorkCommand::oblique);
        walk.settle();
        if (!check(2))
            return 3;
        if (!walk.screen() || &walk.screen()->visibleWorkspace() != walk.windowWorkspace().tabs().obliqueTab().get()) {
            std::printf("the oblique tab is not shown\n");
            return 4;
        }
        walk.saveGrab(QStringLiteral("walk-oblique.png"));
        walk.clickTab(3);
        walk.settle();
        return check(3) ? 0 : 3;
    }
    std::fprintf(stderr, "unknown script %s\n", qPrintable(argument));
    return 10;
}

// --- The parent: one child per seed or script -------------------------------------

struct ChildOutcome {
    bool passed = false;
    QString report;
};

ChildOutcome runInChild(const QStringList &arguments, const QString &name)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(arguments);
    // Freed memory filled with a pattern: a view that reads an object already
    // released then fails at once, not only under the sanitizers.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("MALLOC_PERTURB_")))
        environment.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    child.setProcessEnvironment(environment);
    // The steps are passed on as they come, so the log names the last step
    // taken even when the test itself is ended.
    QByteArray output;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&child, &output] {
        const QByteArray read = child.readAllStandardOutput();
        output += read;
        std::fwrite(read.constData(), 1, std::size_t(read.size()), stdout);
        std::fflush(stdout);
    });
    child.start();
    ChildOutcome outcome;
    if (!child.waitForStarted(60000)) {
        outcome.report = name + QStringLiteral(" did not start");
        return outcome;
    }
    const bool finished = child.waitForFinished(childLimitMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(10000);
    }
    output += child.readAllStandardOutput();
    const QString out = QString::fromLocal8Bit(output);
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    outcome.passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (outcome.passed)
        return outcome;

    QString lastStep = QStringLiteral("before the first step");
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(QLatin1String("step ")))
            lastStep = line;
    QString ending = QStringLiteral("failed with exit code %1").arg(child.exitCode());
    if (!finished)
        ending = QStringLiteral("did not finish within %1 s").arg(childLimitMs / 1000);
    else if (child.exitStatus() == QProcess::CrashExit)
        ending = QStringLiteral("crashed");
    // A sanitizer's report is shown from its first line (the frames that
    // matter); anything else by its last lines.
    const QStringList errors = err.split(QLatin1Char('\n'));
    qsizetype firstError = std::max<qsizetype>(0, errors.size() - 60);
    for (qsizetype line = 0; line < errors.size(); ++line)
        if (errors[line].contains(QLatin1String("==ERROR:")) || errors[line].contains(QLatin1String("runtime error:"))) {
            firstError = std::max<qsizetype>(0, line - 2);
            break;
        }
    outcome.report = QStringLiteral("%1 %2 at %3\n--- last output ---\n%4\n--- errors ---\n%5")
                         .arg(name, ending, lastStep, out.right(1500), errors.mid(firstError, 80).join(QLatin1Char('\n')));
    return outcome;
}

class WorkstationWalk : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(WorkstationWalk, ThreeHundredStepsOfTheSeedLeaveTheWorkstationStanding)
{
    const unsigned seed = GetParam();
    const ChildOutcome outcome =
        runInChild({QStringLiteral("--walk"), QString::number(seed)}, QStringLiteral("seed %1").arg(seed));
    EXPECT_TRUE(outcome.passed) << outcome.report.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, WorkstationWalk, ::testing::ValuesIn(walkSeeds));

class WorkstationScript : public ::testing::TestWithParam<const char *>
{
};

TEST_P(WorkstationScript, TheScriptRunsToItsEnd)
{
    const QString script = QString::fromLatin1(GetParam());
    const ChildOutcome outcome =
        runInChild({QStringLiteral("--script"), script}, QStringLiteral("script %1").arg(script));
    EXPECT_TRUE(outcome.passed) << outcome.report.toStdString();
}

// A 2 × 3 layout gives slots workspaces of their own, which the next import
// releases; "Oblique / 3D MPR" rebuilds the column whose button was pressed.
INSTANTIATE_TEST_SUITE_P(KnownCrashes, WorkstationScript, ::testing::Values("layout-then-import", "oblique"));

} // namespace

// The parent runs the tests without a display of its own; a child, started
// with --walk <seed> or --script <name>, prepares the shared OpenGL contexts
// before its application object exists, as the program's main does.
int main(int argc, char *argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc >= 3 && (qstrcmp(argv[1], "--walk") == 0 || qstrcmp(argv[1], "--script") == 0)) {
        prepareOpenGL();
        QApplication application(argc, argv);
        return runChild(QString::fromLatin1(argv[1]), QString::fromLatin1(argv[2]));
    }
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
