// The whole workstation as a user starts it: the application made as main
// makes it, a generated PET/CT study read from a folder, the screen grabbed
// and kept as artifacts/workstation-window.png in the build folder.

#include "TestPaths.h"
#include "app/WorkstationShortcutBus.h"
#include "app/WorkstationMenuTree.h"
#include "app/ui/ApplicationTheme.h"
#include "app/ui/CommandButton.h"
#include "app/ui/CommandIcon.h"
#include "database/StudyDatabase.h"
#include "app/ui/CommandPopover.h"
#include "app/ui/CommandToolbar.h"
#include "app/ui/Inspector.h"
#include "app/ui/MARControls.h"
#include "mar/MetalReduction.h"
#include "app/ui/MeasurementRows.h"
#include "app/ui/SidebarSection.h"
#include "app/ui/LinkMenu.h"
#include "app/ui/LayoutPicker.h"
#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "guide/ui/ClinicalGuideWindow.h"
#include "app/ui/WorkstationContent.h"
#include "app/ui/WorkstationKeyView.h"
#include "app/ui/WorkstationMenus.h"
#include "launcher/ui/ImportNoticesSheet.h"
#include "launcher/ui/LauncherSheets.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "pane/ui/CustomWindowEditor.h"
#include "pane/ui/SlabOptions.h"
#include "platform/FolderChooser.h"
#include "platform/PlatformText.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "render/ui/GLCanvas.h"
#include "support/DicomTools.h"
#include "support/FileOpens.h"
#include "support/LauncherRoad.h"
#include "support/MARPhantom.h"
#include "support/PetCtStudy.h"
#include "support/WidgetApplication.h"
#include "measure/MeasurementHandles.h"
#include "viewport/OverlayGeometry.h"
#include "viewport/PaneFacts.h"
#include "viewport/ui/DICOMCorners.h"
#include "grid/ui/AssignedPane.h"
#include "viewport/ui/ExactWindowField.h"
#include "viewport/ui/IntensityWindowControl.h"
#include "viewport/ui/MIPRegionStatistics.h"
#include "viewport/ui/MeasurementCardContent.h"
#include "viewport/ui/PlanarNMView.h"
#include "viewport/ui/RegionCallout.h"
#include "viewport/ui/SnapshotAnchor.h"
#include "app/ui/ScanBadge.h"
#include "browser/ui/SeriesBrowserPanel.h"
#include "app/ui/TracerStrip.h"
#include "viewport/ui/Viewport.h"
#include "viewport/ui/ViewportInputView.h"
#include "grid/ui/WorkstationGrid.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>
#include <QDialog>
#include <QGroupBox>
#include <QProgressBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace {

// Share of pixels further than 24 from the commonest colour of the image.
double variedShare(const QImage &image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    QRgb common = 0;
    int most = -1;
    for (const auto &[colour, count] : counts)
        if (count > most) {
            most = count;
            common = colour;
        }
    int varied = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(common)), std::abs(qGreen(p) - qGreen(common)),
                                    std::abs(qBlue(p) - qBlue(common))});
            varied += d > 24 ? 1 : 0;
        }
    return image.width() * image.height() > 0 ? double(varied) / (image.width() * image.height()) : 0;
}

// Waits until the window's study is open and drawn (for at most 60 s) and
// gives the window's grab.
QImage grabWhenDrawn(ViewerWindow &window)
{
    Workstation &station = window.session().workstation();
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer shown;
    QImage previous;
    QImage grabbed;
    // Every grid cell of the grab shows something.
    const auto cellsDrawn = [&](const QImage &image) {
        auto *screen = qobject_cast<WorkstationContent *>(station.currentScreen());
        if (!screen || !screen->grid())
            return false;
        const std::int64_t count = station.workspace().rows().preset().paneCount();
        for (int slot = 0; slot < count; ++slot) {
            QWidget *cell = screen->grid()->cellView(station.workspace().rows().paneOrder()[std::size_t(slot)]);
            if (!cell || variedShare(image.copy(QRect(cell->mapTo(&window, QPoint(0, 0)), cell->size()))) < 0.02)
                return false;
        }
        return true;
    };
    while (waited.elapsed() < 60000) {
        QTest::qWait(250);
        if (!station.showsScreen() || station.workspace().studies().loading())
            continue;
        if (!shown.isValid())
            shown.start();
        grabbed = window.grab().toImage();
        // Two equal grabs: everything is drawn. A turning projection never
        // holds still, so a screen shown for 3 s whose cells all show
        // something counts as drawn as well (a loaded machine may need longer).
        if ((!previous.isNull() && grabbed == previous) || (shown.elapsed() > 3000 && cellsDrawn(grabbed)))
            break;
        previous = grabbed;
    }
    return grabbed;
}

QString artifactPath(const QString &name)
{
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);
    return QDir(artifacts).filePath(name);
}

// A temporary home for the user defaults and the catalogue.
struct Home {
    QTemporaryDir folder;
    Home()
    {
        widgettest::ensureApplication();
        UserDefaults::useFileForStandard(folder.filePath(QStringLiteral("defaults.ini")));
        StationConfiguration configuration = StationPreferences::current();
        configuration.databasePath = folder.filePath(QStringLiteral("Database"));
        StationPreferences::shared().setConfiguration(configuration);
    }
};

// Shows the screen of the window's study without reading a folder.
WorkstationContent *showScreen(ViewerWindow &window)
{
    Workstation &station = window.session().workstation();
    station.workspace().studies().databaseVisible.set(false);
    QTest::qWait(50);
    return qobject_cast<WorkstationContent *>(station.currentScreen());
}

// Shows the windows, each with its screen; whether all are shown.
bool showScreens(std::initializer_list<ViewerWindow *> windows)
{
    for (ViewerWindow *window : windows) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
    }
    for (ViewerWindow *window : windows)
        if (!showScreen(*window))
            return false;
    return true;
}

bool nearColour(QColor colour, QColor expected, int tolerance)
{
    return std::abs(colour.red() - expected.red()) <= tolerance
           && std::abs(colour.green() - expected.green()) <= tolerance
           && std::abs(colour.blue() - expected.blue()) <= tolerance;
}

// One window of the application, showing its workstation screen without a study.
class WorkstationScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = application.newWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        content = showScreen(*window);
        ASSERT_NE(content, nullptr);
    }

    void TearDown() override { application.quit(); }

    Workspace &windowWorkspace() { return window->session().workstation().workspace(); }

    Home home;
    TarnwellApp application;
    ViewerWindow *window = nullptr;
    WorkstationContent *content = nullptr;
};

} // namespace

TEST(WorkstationWindowTest, APetCtFolderOpensIntoTheScreenAndIsGrabbed)
{
    widgettest::ensureApplication();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    widgettest::useTemporaryHome(home);
    const QString folder = home.filePath(QStringLiteral("PETCT"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dicomtest::writePetCtStudy(folder));

    TarnwellApp application;
    ViewerWindow *window = application.newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workstation &station = window->session().workstation();
    ASSERT_FALSE(station.showsScreen());
    ASSERT_NE(qobject_cast<StudyDatabaseLauncher *>(station.currentScreen()), nullptr);

    // Imported and launched from the launcher, as a user opens a study.
    ASSERT_TRUE(widgettest::openThroughLauncher(station, folder));
    const QImage grabbed = grabWhenDrawn(*window);
    ASSERT_TRUE(station.showsScreen()) << "the study did not open within 60 s";
    EXPECT_TRUE(grabbed.save(artifactPath(QStringLiteral("workstation-window.png"))));

    EXPECT_EQ(window->size(), QSize(1380, 860));
    auto *content = qobject_cast<WorkstationContent *>(station.currentScreen());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->commandColumn()->width(), WorkstationContent::columnWidth);
    EXPECT_EQ(content->browserPanel()->width(), WorkstationContent::browserWidth);
    EXPECT_EQ(content->statusBar()->height(), WorkstationContent::statusBarHeight);

    // Every cell of the grid shows something.
    WorkstationGrid *grid = content->grid();
    ASSERT_NE(grid, nullptr);
    const std::int64_t panes = station.workspace().rows().preset().paneCount();
    EXPECT_GT(panes, 0);
    for (int slot = 0; slot < panes; ++slot) {
        const int id = station.workspace().rows().paneOrder()[std::size_t(slot)];
        QWidget *cell = grid->cellView(id);
        ASSERT_NE(cell, nullptr) << "slot " << id;
        const QImage image = grabbed.copy(QRect(cell->mapTo(window, QPoint(0, 0)), cell->size()));
        EXPECT_GE(variedShare(image), 0.02) << "slot " << id;
        // An image pane takes the pointer over its image and carries the
        // window bar its role calls for.
        auto *pane = cell->findChild<Viewport *>();
        if (!pane)
            pane = qobject_cast<Viewport *>(cell);
        ASSERT_NE(pane, nullptr) << "slot " << id;
        ASSERT_NE(pane->inputView(), nullptr);
        EXPECT_TRUE(pane->inputView()->isVisible()) << "slot " << id;
        EXPECT_EQ(pane->windowBars().size(), std::size_t(windowBarCount(pane->facts()))) << "slot " << id;
        for (IntensityWindowControl *bar : pane->windowBars())
            EXPECT_TRUE(bar->isVisible()) << "slot " << id;
    }
    // The divider left of the grid is the screen's grey.
    const QPoint divider = content->gridArea()->mapTo(window, QPoint(-1, content->gridArea()->height() / 2));
    const QRgb line = grabbed.pixel(divider);
    EXPECT_NEAR(qRed(line), 56, 2);
    EXPECT_NEAR(qGreen(line), 56, 2);
    EXPECT_NEAR(qBlue(line), 56, 2);

    // The command column and the series browser show their content.
    const auto regionOf = [&](QWidget *widget) {
        return grabbed.copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
    };
    EXPECT_GE(variedShare(regionOf(content->commandColumn())), 0.02);
    EXPECT_GE(variedShare(regionOf(content->browserPanel())), 0.02);
    ASSERT_NE(content->studyToolbar(), nullptr);
    ASSERT_NE(content->viewToolbar(), nullptr);
    for (const WorkCommand command : commands(ToolSection::study))
        EXPECT_NE(content->studyToolbar()->button(command), nullptr) << rawValue(command).toStdString();
    // The status bar carries the PET's radiopharmaceutical strip with its editors.
    auto *strip = content->statusBar()->findChild<TracerStrip *>();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->shownRows().isEmpty());
    EXPECT_EQ(strip->editors().size(), 3u);
    auto *browser = qobject_cast<SeriesBrowserPanel *>(content->browserPanel());
    ASSERT_NE(browser, nullptr);
    EXPECT_FALSE(browser->model().items.empty()) << "the study's series are listed";

    // A layout preset from the toolbar changes the grid.
    CommandButton *layout = content->viewToolbar()->button(WorkCommand::layout);
    ASSERT_NE(layout, nullptr);
    QTest::mouseClick(layout->icon(), Qt::LeftButton);
    ASSERT_NE(content->viewToolbar()->popover(), nullptr);
    auto *picker = qobject_cast<LayoutPicker *>(content->viewToolbar()->popover()->content());
    ASSERT_NE(picker, nullptr);
    const PaneGridPreset sixPanes{2, 3, false};
    LayoutTile *six = nullptr;
    for (LayoutTile *tile : picker->tiles())
        if (tile->preset() == sixPanes)
            six = tile;
    ASSERT_NE(six, nullptr);
    QTest::mouseClick(six, Qt::LeftButton);
    QElapsedTimer regrid;
    regrid.start();
    do
        QTest::qWait(100);
    while (grid->cells().slots.size() != 6u && regrid.elapsed() < 5000);
    EXPECT_EQ(station.workspace().rows().preset(), sixPanes);
    EXPECT_EQ(grid->cells().slots.size(), 6u);
    for (const int slot : grid->cells().slots) {
        ASSERT_NE(grid->cellView(slot), nullptr) << "slot " << slot;
        EXPECT_TRUE(grid->cellView(slot)->isVisible()) << "slot " << slot;
    }

    // The overlay-text toggle reaches every pane: texts and window bars go.
    station.workspace().viewportTextVisible.set(false);
    QTest::qWait(100);
    for (Viewport *pane : grid->findChildren<Viewport *>()) {
        EXPECT_FALSE(pane->environment().textVisible);
        EXPECT_TRUE(pane->windowBars().empty());
    }
    station.workspace().viewportTextVisible.set(true);
    QTest::qWait(100);
    for (Viewport *pane : grid->findChildren<Viewport *>())
        EXPECT_TRUE(pane->environment().textVisible);

    // "Close Study" returns to the launcher with a new workspace: the old one
    // is gone (the new one may be allocated at the same address).
    const QPointer<Workspace> before(&station.workspace());
    window->session().renew();
    EXPECT_FALSE(window->session().workstation().showsScreen());
    EXPECT_TRUE(before.isNull());
}

TEST(WorkstationWindowTest, SnapshotStoresTheFusedPaneAsAKeyImagePixelForPixel)
{
    Home home;
    const QString folder = home.folder.filePath(QStringLiteral("PETCT"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dicomtest::writePetCtStudy(folder));
    TarnwellApp application;
    ViewerWindow *window = application.newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workstation &station = window->session().workstation();
    ASSERT_TRUE(widgettest::openThroughLauncher(station, folder));
    grabWhenDrawn(*window);
    ASSERT_TRUE(station.showsScreen()) << "the study did not open within 60 s";
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *content = qobject_cast<WorkstationContent *>(station.currentScreen());
    ASSERT_NE(content, nullptr);
    Workspace &windowWorkspace = station.workspace();
    windowWorkspace.snapshotMessageLifetime = std::chrono::milliseconds(3000);

    // Click the fused pane, and wait until it is drawn anew and holds still.
    Viewport *fused = nullptr;
    for (Viewport *pane : content->grid()->findChildren<Viewport *>())
        if (pane->pane() == Pane::fused && pane->isVisible())
            fused = pane;
    ASSERT_NE(fused, nullptr);
    QTest::mouseClick(fused->inputView(), Qt::LeftButton, {}, fused->inputView()->rect().center());
    EXPECT_EQ(windowWorkspace.activeWorkspace().focusedPane(), Pane::fused);
    const qreal scale = window->devicePixelRatioF();
    const QRect paneInWindow(fused->mapTo(window, QPoint(0, 0)) * scale, fused->size() * scale);
    QImage before;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage now = window->grab().toImage().copy(paneInWindow);
            const bool still = now == before;
            before = now;
            return still;
        },
        20000));

    // "Snapshot" in the command column.
    CommandButton *snapshot = content->studyToolbar()->button(WorkCommand::snapshot);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_TRUE(snapshot->icon()->isEnabled());
    QTest::mouseClick(snapshot->icon(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowWorkspace.snapshotMessage() == u"Key image 1 saved"; }, 20000))
        << "message: " << windowWorkspace.snapshotMessage().toStdString() << ", database error: "
        << application.database().error().value_or(QString()).toStdString();
    const QImage windowAfter = window->grab().toImage();
    ASSERT_TRUE(windowWorkspace.lastSnapshot());
    const QString file = *windowWorkspace.lastSnapshot();

    // The status bar: the message and "Save Copy…".
    QLabel *message = nullptr;
    for (QLabel *label : content->statusBar()->findChildren<QLabel *>())
        if (label->text() == u"Key image 1 saved")
            message = label;
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    QPushButton *saveCopy = nullptr;
    for (QPushButton *button : content->statusBar()->findChildren<QPushButton *>())
        if (button->text() == u"Save Copy\u2026")
            saveCopy = button;
    ASSERT_NE(saveCopy, nullptr);
    EXPECT_TRUE(saveCopy->isVisible());

    // The series browser lists the key-image series with its one image.
    auto *browser = qobject_cast<SeriesBrowserPanel *>(content->browserPanel());
    ASSERT_NE(browser, nullptr);
    const auto keyImageFrames = [&]() -> std::size_t {
        for (const SeriesBrowserItem &item : browser->model().items)
            if (item.reference && item.reference->name == u"Key Images / Film Print")
                return item.reference->frames.size();
        return 0;
    };
    // The browser takes the new series on its next refresh.
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyImageFrames() > 0; }, 10000))
        << "references of the workspace: " << windowWorkspace.studies().references().size();
    EXPECT_EQ(keyImageFrames(), 1u);
    // The study is listed once, and its modality stays that of its scans.
    QTest::qWait(1500);
    const auto studyHeaders = [&] {
        int headers = 0;
        for (const SeriesBrowserItem &item : browser->model().items)
            headers += item.kind == SeriesBrowserItem::Kind::header && item.acquisitionID.isEmpty() ? 1 : 0;
        return headers;
    };
    EXPECT_EQ(studyHeaders(), 1);
    // The key image stands with the acquisition it was taken of: no second
    // heading titled like the study.
    int titledLikeTheStudy = 0;
    for (const SeriesBrowserItem &item : browser->model().items)
        titledLikeTheStudy += item.kind == SeriesBrowserItem::Kind::header && item.title == u"PETCT" ? 1 : 0;
    EXPECT_EQ(titledLikeTheStudy, 1);
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("key-image-browser.png"))));
    EXPECT_EQ(windowWorkspace.studies().browserStudies().size(), 1u);
    ASSERT_EQ(application.database().records().size(), 1u);
    EXPECT_EQ(application.database().records().front().modalityText(), QStringLiteral("PTCT"));

    // dcmtk's rendering of the file is the window's own drawing of the pane,
    // corner texts and marks included, nothing of the neighbours or the
    // frame, pixel for pixel, but for the pane's buttons and its focus
    // border: those are left out.
    const QImage paneDrawn = windowAfter.copy(paneInWindow).convertToFormat(QImage::Format_RGB888);
    EXPECT_TRUE(paneDrawn.save(artifactPath(QStringLiteral("key-image-window.png"))));
    const std::optional<dicomtest::PngPixels> stored =
        dicomtest::renderedByDcmtk(file, artifactPath(QStringLiteral("key-image-dcm2pnm.png")));
    ASSERT_TRUE(stored);
    ASSERT_EQ(QSize(stored->width, stored->height), paneDrawn.size());
    const auto storedAt = [&](int x, int y) {
        const std::uint8_t *p = stored->rgb.data() + (std::size_t(y) * std::size_t(stored->width) + std::size_t(x)) * 3;
        return QColor(p[0], p[1], p[2]);
    };
    std::vector<QRect> buttons; // in the pane's pixels
    for (QWidget *widget : window->findChildren<QWidget *>())
        if (SnapshotAnchor::isChrome(widget) && widget->isVisible() && widget->width() < fused->width() / 2) {
            const QRect inWindow(widget->mapTo(window, QPoint(0, 0)) * scale, widget->size() * scale);
            if (inWindow.intersects(paneInWindow))
                buttons.push_back(inWindow.intersected(paneInWindow).translated(-paneInWindow.topLeft()));
        }
    ASSERT_GE(buttons.size(), 2u) << "the slab button and the fusion toggle at least";
    const int edge = int(std::ceil(3 * scale));
    const QRect inside = QRect(QPoint(0, 0), paneDrawn.size()).adjusted(edge, edge, -edge, -edge);
    int differing = 0;
    for (int y = 0; y < paneDrawn.height(); ++y)
        for (int x = 0; x < paneDrawn.width(); ++x) {
            const QPoint at(x, y);
            const bool onButton =
                std::any_of(buttons.begin(), buttons.end(), [&](const QRect &r) { return r.contains(at); });
            if (!onButton && inside.contains(at))
                differing += paneDrawn.pixelColor(at) != storedAt(x, y) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0) << "pixels that differ outside the buttons and the border";
    for (const QRect &button : buttons) {
        int changed = 0;
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x)
                changed += paneDrawn.pixelColor(x, y) != storedAt(x, y) ? 1 : 0;
        EXPECT_GE(changed, 8) << "a button left in the key image";
    }
    // The window draws the focused pane's border in the accent; the key image does not.
    const QColor accent = fused->environment().accent;
    int windowBorder = 0;
    int storedBorder = 0;
    for (int x = 0; x < paneDrawn.width(); ++x) {
        windowBorder += nearColour(paneDrawn.pixelColor(x, 0), accent, 40) ? 1 : 0;
        storedBorder += nearColour(storedAt(x, 0), accent, 40) ? 1 : 0;
    }
    EXPECT_GT(windowBorder, paneDrawn.width() / 2);
    EXPECT_LT(storedBorder, paneDrawn.width() / 10);
    EXPECT_GE(variedShare(paneDrawn), 0.02) << "the pane shows its image";
    EXPECT_EQ(dicomtest::dciodvfyErrors(file), QStringList());

    // After its lifetime the message and the link are gone; the file stays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message->isVisible() && !saveCopy->isVisible(); }, 20000));
    EXPECT_EQ(windowWorkspace.snapshotMessage(), QString());
    EXPECT_TRUE(QFileInfo::exists(file));

    // The study taken out of the catalogue while it is open: the alert, nothing written.
    const QString keyImageFolder = QFileInfo(file).absolutePath();
    const QString study = windowWorkspace.studies().browserStudies().front().id;
    application.database().remove({study});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !application.database().saving(); }, 20000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(snapshot->icon(), Qt::LeftButton);
    QMessageBox *alert = widgettest::shownMessageBox(*window, QStringLiteral("Study database"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("The selected study is missing from the database."));
    EXPECT_EQ(QDir(keyImageFolder).entryList({QStringLiteral("*.dcm")}, QDir::Files).size(), 1);
    EXPECT_EQ(windowWorkspace.snapshotMessage(), QString());
    alert->close();

    // "Save Workspace" refuses it in the same alert and writes no file.
    const QString saved = windowWorkspace.marks().patientNotes->annotationFiles.workspaceURL(study);
    CommandButton *saveWorkspace = content->studyToolbar()->button(WorkCommand::saveWorkspace);
    ASSERT_NE(saveWorkspace, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !application.database().error(); }, 20000));
    ASSERT_TRUE(saveWorkspace->icon()->isEnabled());
    QTest::mouseClick(saveWorkspace->icon(), Qt::LeftButton);
    QMessageBox *refusal = widgettest::shownMessageBox(*window, QStringLiteral("Study database"));
    ASSERT_NE(refusal, nullptr) << "saved: " << QFileInfo::exists(saved) << " message: "
                                << windowWorkspace.snapshotMessage().toStdString() << " error: "
                                << application.database().error().value_or(QString()).toStdString();
    EXPECT_EQ(refusal->text(), QStringLiteral("The selected study is missing from the database."));
    EXPECT_TRUE(refusal->grab().save(artifactPath(QStringLiteral("save-workspace-refused.png"))));
    EXPECT_FALSE(QFileInfo::exists(saved));
    EXPECT_NE(windowWorkspace.snapshotMessage(), QStringLiteral("Workspace saved"));
    refusal->close();
    application.quit();
}


namespace {

// When each pane was first painted and when it got its GPU canvas, in the
// order the application saw them.
struct PaneFirsts : QObject {
    std::map<QObject *, int> painted;
    std::map<QObject *, int> canvas;
    int step = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (qobject_cast<Viewport *>(watched)) {
            if (event->type() == QEvent::Paint)
                painted.try_emplace(watched, ++step);
            // Polished once made: at ChildAdded it is not yet a canvas.
            if (event->type() == QEvent::ChildPolished)
                if (qobject_cast<GLCanvas *>(static_cast<QChildEvent *>(event)->child()))
                    canvas.try_emplace(watched, ++step);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Making the GPU engine and the panes' first canvases takes its time: the
// screen is on the display before, each pane with its drawn placeholder, so
// the window is never black meanwhile; nor is the window made anew, dark for
// a moment, when its first canvas comes: it has drawn through OpenGL from
// the start.
TEST(WorkstationWindowTest, EveryPaneIsDrawnBeforeItMakesItsImage)
{
    Home home;
    const QString folder = home.folder.filePath(QStringLiteral("PETCT"));
    ASSERT_TRUE(QDir().mkpath(folder) && dicomtest::writePetCtStudy(folder));
    TarnwellApp application;
    ViewerWindow *window = application.newWindow();
    window->show();
    PaneFirsts firsts;
    qApp->installEventFilter(&firsts);
    Workstation &station = window->session().workstation();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPointer<QWindow> launcherWindow = window->windowHandle();
    EXPECT_EQ(launcherWindow->surfaceType(), QSurface::OpenGLSurface);
    ASSERT_TRUE(widgettest::openThroughLauncher(station, folder));
    const QImage drawn = grabWhenDrawn(*window);
    qApp->removeEventFilter(&firsts);
    ASSERT_TRUE(station.showsScreen());
    EXPECT_EQ(window->windowHandle(), launcherWindow.data()) << "the window was made anew";
    EXPECT_GE(firsts.canvas.size(), 3u) << "the slice panes draw on the GPU";
    for (const auto &[pane, made] : firsts.canvas) {
        ASSERT_TRUE(firsts.painted.count(pane)) << qobject_cast<Viewport *>(pane)->paneTitle().toStdString();
        EXPECT_LT(firsts.painted.at(pane), made) << qobject_cast<Viewport *>(pane)->paneTitle().toStdString();
    }
    // And then the images.
    auto *content = qobject_cast<WorkstationContent *>(station.currentScreen());
    ASSERT_NE(content, nullptr);
    for (Viewport *view : content->grid()->findChildren<Viewport *>())
        if (view->isVisible())
            EXPECT_GE(variedShare(drawn.copy(QRect(view->mapTo(window, QPoint(0, 0)), view->size()))), 0.02)
                << view->paneTitle().toStdString();
    application.quit();
}

TEST(WorkstationWindowTest, NewWindowsHoldTheirOwnStudyAndCloseApart)
{
    Home home;
    TarnwellApp application;
    ViewerWindow *first = application.newWindow();
    first->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    // "New Window" from the menu: a session of its own.
    QAction *newWindow = nullptr;
    for (QAction *action : first->findChildren<QAction *>())
        if (action->text() == QStringLiteral("New Window"))
            newWindow = action;
    ASSERT_NE(newWindow, nullptr);
    newWindow->trigger();
    QTest::qWait(50);
    ASSERT_EQ(application.windows().size(), 2u);
    ViewerWindow *second = application.windows()[1];
    ASSERT_NE(second, first);
    Workspace *firstStudy = &first->session().workstation().workspace();
    EXPECT_NE(&second->session().workstation().workspace(), firstStudy);
    EXPECT_FALSE(second->session().workstation().showsScreen()) << "a second window shows the launcher";

    // A shortcut of the first window reaches only its own column.
    WorkstationContent *firstScreen = showScreen(*first);
    WorkstationContent *secondScreen = showScreen(*second);
    ASSERT_NE(firstScreen, nullptr);
    ASSERT_NE(secondScreen, nullptr);
    Workspace &secondStudy = second->session().workstation().workspace();
    const bool lines = firstStudy->referenceLines();
    WorkstationShortcutBus::shared().post(firstStudy, QStringLiteral("Reference Lines"));
    EXPECT_NE(firstStudy->referenceLines(), lines);
    EXPECT_EQ(secondStudy.referenceLines(), lines);

    // The user's close of a window with a study open closes the study only.
    const QPointer<Workspace> closedStudy(firstStudy);
    first->close();
    QTest::qWait(50);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->session().workstation().showsScreen());
    EXPECT_TRUE(closedStudy.isNull()) << "the study's workspace is gone";
    EXPECT_TRUE(second->session().workstation().showsScreen()) << "the other window keeps its study";

    // On the launcher the close closes the window; the other one stays.
    QPointer<ViewerWindow> closed(first);
    first->close();
    QTest::qWait(50);
    EXPECT_TRUE(closed.isNull() || !closed->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(&second->session().workstation().workspace(), &secondStudy);
    EXPECT_TRUE(second->session().workstation().showsScreen());
    application.quit();
}

TEST(WorkstationWindowTest, TheUserGuideIsOneWindowOfTheProcess)
{
    Home home;
    TarnwellApp application;
    EXPECT_EQ(application.userGuide(), nullptr);
    application.showUserGuide();
    ASSERT_NE(application.userGuide(), nullptr);
    QWidget *guide = application.userGuide()->window();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(guide));
    EXPECT_EQ(guide->windowTitle(), QStringLiteral("Tarnwell\u2122 Ovira User Manual"));
    guide->close();
    QTest::qWait(20);
    EXPECT_FALSE(guide->isVisible());
    application.showUserGuide();
    EXPECT_EQ(application.userGuide()->window(), guide);
    EXPECT_TRUE(guide->isVisible());
    application.quit();
}

TEST_F(WorkstationScreen, TabStripShowsTheObliqueTabSelected)
{
    EXPECT_FALSE(content->tabBar()->isVisible()) << "no tabs without an oblique or export tab";

    Workspace &windowWorkspace = this->windowWorkspace();
    auto oblique = std::make_shared<Workspace>();
    oblique->tabs().isObliqueSession = true;
    windowWorkspace.tabs().obliqueTab.set(oblique);
    windowWorkspace.tabs().showingObliqueTab.set(true);
    QTest::qWait(100);
    ASSERT_TRUE(content->tabBar()->isVisible());
    EXPECT_EQ(content->tabBar()->height(), 38);
    EXPECT_EQ(&content->visibleWorkspace(), oblique.get());

    const QImage strip = content->tabBar()->grab().toImage();
    // The selected tab's outline is drawn in the accent colour.
    const QColor accent = currentAccentColor();
    EXPECT_GT(widgettest::countPixels(strip, strip.rect(), [&](QColor c) { return nearColour(c, accent, 40); }), 30);
    // Nothing sits left of the leading inset of 86.
    const QColor bar = strip.pixelColor(5, strip.height() / 2);
    EXPECT_EQ(widgettest::countPixels(strip, QRect(0, 0, 80, strip.height()),
                                      [&](QColor c) { return !nearColour(c, bar, 3); }),
              0);
    // The oblique tab's own column: Synchronize cannot be used there.
    ASSERT_NE(content->viewToolbar(), nullptr);
    EXPECT_FALSE(content->viewToolbar()->button(WorkCommand::sync)->icon()->isEnabled());
}

TEST_F(WorkstationScreen, APlanarSeriesInASlotShowsThePlanarViewerOnTheSlotsFrame)
{

    // Three 2 × 2 planar frames of rising counts.
    ReferenceSeries series;
    series.id = QStringLiteral("1.2.826.0.1.77");
    series.modality = QStringLiteral("NM");
    for (int i = 0; i < 3; ++i) {
        ReferenceCapture capture;
        capture.image.width = 2;
        capture.image.height = 2;
        capture.image.rgba = std::make_shared<const std::vector<std::uint8_t>>(16, std::uint8_t(255));
        capture.counts = std::make_shared<const std::vector<float>>(4, float(i + 1));
        capture.peak = float(i + 1);
        capture.planarVolume = workspacetest::box({});
        series.frames.push_back(std::move(capture));
    }
    Workspace &windowWorkspace = this->windowWorkspace();
    const std::shared_ptr<Workspace> row = windowWorkspace.rows().makeAssignedPane(0, nullptr);
    // A slot holding the series itself (as a restored workspace may).
    row->referenceSeries.set(series);
    row->referenceFrame.set(1);
    windowWorkspace.rows().activeAssignment.set(0);
    QTest::qWait(200);
    auto *planar = content->grid()->findChild<PlanarNMView *>();
    ASSERT_NE(planar, nullptr);
    EXPECT_EQ(planar->frameIndex(), 1);
    row->referenceFrame.set(2);
    QTest::qWait(50);
    EXPECT_EQ(planar->frameIndex(), 2) << "the slot's frame";
}

TEST_F(WorkstationScreen, SheetsShowTheNoticesAndTheFusionChoices)
{
    Workspace &windowWorkspace = this->windowWorkspace();

    windowWorkspace.studies().issues.set({QStringLiteral("<b>Series 3</b> skipped"), QStringLiteral("Series 4 skipped"),
                        QStringLiteral("Series 5 skipped")});
    QTest::qWait(50);
    QPushButton *notices = nullptr;
    for (QPushButton *button : content->statusBar()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("3 import notices"))
            notices = button;
    ASSERT_NE(notices, nullptr);
    notices->click();
    QTest::qWait(100);
    QDialog *sheet = content->noticesSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    auto *text = sheet->findChild<QPlainTextEdit *>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("<b>Series 3</b>")));
    // The notices are drawn: dark text on the light field, or the reverse.
    const QImage notesImage = text->viewport()->grab().toImage();
    const QColor field = text->viewport()->palette().color(QPalette::Base);
    EXPECT_GT(widgettest::countPixels(notesImage, notesImage.rect(),
                                      [&](QColor c) { return !nearColour(c, field, 60); }),
              40);
    QTest::keyClick(sheet, Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_FALSE(windowWorkspace.studies().details());
    EXPECT_EQ(content->noticesSheet(), nullptr);

    // A fusion drop to review: five CTs to choose from, the list 140 high.
    FusionDropReview review;
    review.id = QUuid::createUuid();
    review.index = 0;
    review.target = workspacetest::box({});
    workspacetest::GeometryBox petSpec;
    petSpec.modality = QStringLiteral("PT");
    review.emission = workspacetest::box(petSpec);
    for (int i = 0; i < 5; ++i)
        review.choices.push_back(workspacetest::box({}));
    windowWorkspace.studies().fusionDropReview.set(review);
    QTest::qWait(100);
    QDialog *fusion = content->fusionSheet();
    ASSERT_NE(fusion, nullptr);
    EXPECT_TRUE(fusion->isVisible());
    auto *list = fusion->findChild<QScrollArea *>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->height(), 140);
    EXPECT_EQ(list->widget()->findChildren<QPushButton *>().size(), 5);
    const QImage fusionImage = fusion->grab().toImage();
    const QColor background = fusion->palette().color(QPalette::Window);
    const QRect listArea(list->mapTo(fusion, QPoint(0, 0)), list->size());
    EXPECT_GT(widgettest::countPixels(fusionImage, listArea, [&](QColor c) { return !nearColour(c, background, 30); }),
              100)
        << "the choice buttons are drawn";
    QTest::keyClick(fusion, Qt::Key_Escape);
    QTest::qWait(100);
    EXPECT_FALSE(windowWorkspace.studies().fusionDropReview());
}

namespace {

// Polls until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > milliseconds)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// A window of the application with the generated PET/CT study open.
class OpenStudy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString folder = home.folder.filePath(QStringLiteral("PETCT"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(dicomtest::writePetCtStudy(folder, 1, header()));
        window = application.newWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Workstation &station = window->session().workstation();
        ASSERT_TRUE(widgettest::openThroughLauncher(station, folder));
        ASSERT_TRUE(waitFor([&] { return station.showsScreen() && !station.workspace().studies().loading(); }, 60000))
            << "the study did not open within 60 s";
        content = qobject_cast<WorkstationContent *>(station.currentScreen());
        ASSERT_NE(content, nullptr);
        QTest::qWait(300);
    }

    void TearDown() override { application.quit(); }

    // What the study's files carry besides the essentials.
    virtual dicomtest::PetCtHeader header() const { return {}; }

    Workspace &study() { return window->session().workstation().workspace(); }

    // The grid's image pane of a role (and not a projection), or null.
    Viewport *pane(Pane role) const
    {
        for (Viewport *candidate : content->grid()->findChildren<Viewport *>())
            if (candidate->isVisible() && candidate->facts().role == role && !candidate->facts().showsProjection)
                return candidate;
        return nullptr;
    }

    // A click of the left button in a pane's pointer layer, as a person makes it.
    static void click(QWidget *input, QPoint at)
    {
        QTest::mouseMove(input, at);
        QTest::mousePress(input, Qt::LeftButton, {}, at);
        QTest::mouseRelease(input, Qt::LeftButton, {}, at);
        QTest::qWait(250);
    }

    // A press, a drag in steps and a release.
    static void drag(QWidget *input, QPoint from, QPoint to)
    {
        QTest::mousePress(input, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 6; ++step) {
            const QPointF at = QPointF(from) + QPointF(to - from) * (step / 6.0);
            QMouseEvent move(QEvent::MouseMove, at, input->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(input, &move);
            QTest::qWait(20);
        }
        QTest::mouseRelease(input, Qt::LeftButton, {}, to);
    }

    QRect inWindow(const QWidget *widget) const { return {widget->mapTo(window, QPoint(0, 0)), widget->size()}; }

    // One circle region drawn on the fused pane, then nothing selected and
    // the fused pane focused; the pane's pointer layer, or null.
    QWidget *drawCircleOnFusedPane()
    {
        Viewport *fused = pane(Pane::fused);
        if (!fused)
            return nullptr;
        study().marks().tool.set(DrawTool::roi);
        QWidget *input = fused->inputView();
        const QPoint centre(input->width() / 2 + 40, input->height() / 2 - 30);
        drag(input, centre, centre + QPoint(20, 0));
        study().marks().selectMeasurement(std::nullopt, false, false);
        study().focus(Pane::fused);
        input->setFocus();
        return input;
    }

    Home home;
    TarnwellApp application;
    ViewerWindow *window = nullptr;
    WorkstationContent *content = nullptr;
};

// Every region card of the grid reads whole: each row's label and value fit
// the card's laid-out rows, and in the window's grab no text stands between
// the card's inner edge and its right border, while text does reach that edge.
void expectCardsReadWhole(const QList<Viewport *> &panes, const QImage &grab, QWidget *window, int &checked)
{
    const double k = MeasurementCardContent::fontScale();
    for (Viewport *pane : panes)
        for (RegionCallout *callout : pane->regionCallouts()) {
            if (!callout->isVisible())
                continue;
            MeasurementCardContent *card = callout->content();
            const StatisticsCardLayout::Layout placed = card->layout();
            EXPECT_EQ(placed.rows.size(), card->metrics().size()) << card->title().toStdString();
            EXPECT_EQ(placed.hiddenRows, 0u);
            EXPECT_TRUE(placed.title.fits) << card->title().toStdString();
            for (std::size_t i = 0; i < placed.rows.size() && i < card->metrics().size(); ++i) {
                EXPECT_TRUE(placed.rows[i].label.fits) << card->metrics()[i].label.toStdString();
                EXPECT_TRUE(placed.rows[i].value.fits) << card->metrics()[i].value.toStdString();
            }
            const QRect frame(card->mapTo(window, QPoint(0, 0)), card->size());
            const double scale = frame.width() / (StatisticsCard::referenceSize.width() * k);
            const int innerRight = frame.left() + int(std::floor(frame.width() - 7 * k * scale));
            const auto bright = [](QColor c) { return c.red() > 110 || c.green() > 110; };
            const int top = frame.top() + int(4 * k * scale);
            const int height = frame.height() - int(8 * k * scale);
            EXPECT_EQ(widgettest::countPixels(grab, QRect(innerRight + 1, top, frame.right() - 2 - innerRight - 1, height),
                                              bright),
                      0)
                << card->title().toStdString();
            EXPECT_GT(widgettest::countPixels(grab, QRect(innerRight - 12, top, 12, height), bright), 20)
                << card->title().toStdString();
            ++checked;
        }
}

} // namespace

TEST_F(OpenStudy, StatisticsCardsShowEveryRowWholeInTheDefaultGridAndInTwoByThree)
{
    // A sphere on the PET pane of the default 2 × 2 grid, drawn off the
    // reference lines.
    Viewport *pet = pane(Pane::emission);
    ASSERT_NE(pet, nullptr);
    study().marks().tool.set(DrawTool::voi);
    QWidget *input = pet->inputView();
    const QPoint centre(input->width() / 2 + 50, input->height() / 2 - 30);
    drag(input, centre, centre + QPoint(24, 0));
    ASSERT_EQ(study().marks().measurements().size(), 1u);

    // Its card on the PET pane shows every SUV row once the statistics are in.
    const auto rowsOf = [&] {
        std::map<QString, QString> rows;
        for (RegionCallout *callout : pet->regionCallouts())
            for (const StatisticRow &row : callout->content()->metrics())
                rows[row.label] = row.value;
        return rows;
    };
    ASSERT_TRUE(waitFor([&] { return rowsOf().count(QStringLiteral("TLG")) && rowsOf()[QStringLiteral("TLG")] != "—"; },
                        20000))
        << "no TLG on the PET card";
    const std::map<QString, QString> rows = rowsOf();
    const std::pair<const char *, const char *> expected[] = {
        {"SUVmax", " SUVbw"}, {"SUVmean", " SUVbw"}, {"SUVpeak", " SUVbw"}, {"MTV", " cm³"}, {"TLG", " g"}};
    for (const auto &[label, unit] : expected) {
        ASSERT_TRUE(rows.count(QString::fromUtf8(label))) << label;
        EXPECT_TRUE(rows.at(QString::fromUtf8(label)).endsWith(QString::fromUtf8(unit))) << label;
    }
    QTest::qWait(300);
    QImage grab = window->grab().toImage();
    EXPECT_TRUE(grab.save(artifactPath(QStringLiteral("statistics-cards.png"))));
    int checked = 0;
    expectCardsReadWhole(content->grid()->findChildren<Viewport *>(), grab, window, checked);
    EXPECT_GE(checked, 2) << "the PET and the fused pane show the sphere's card";

    // The same in a 2 × 3 grid.
    study().rows().applyPreset(PaneGridPreset{2, 3, false});
    ASSERT_TRUE(waitFor([&] { return content->grid()->cells().slots.size() == 6u; }, 5000));
    QTest::qWait(800);
    grab = window->grab().toImage();
    EXPECT_TRUE(grab.save(artifactPath(QStringLiteral("statistics-cards-2x3.png"))));
    checked = 0;
    expectCardsReadWhole(content->grid()->findChildren<Viewport *>(), grab, window, checked);
    EXPECT_GE(checked, 1);
    // The projection's docked cards read whole too.
    for (Viewport *candidate : content->grid()->findChildren<Viewport *>())
        if (candidate->projectionStatistics())
            for (MIPCallout *callout : candidate->projectionStatistics()->callouts()) {
                const StatisticsCardLayout::Layout placed = callout->layout();
                EXPECT_EQ(placed.hiddenRows, 0u);
                for (const StatisticsCardLayout::Row &row : placed.rows)
                    EXPECT_TRUE(row.label.fits && row.value.fits) << callout->title().toStdString();
            }
}


namespace {

// The share of the rectangle (in the pane) whose pixels the cards leave as
// the pane draws them without its cards.
double uncoveredShare(QWidget *window, QWidget *pane, const std::vector<QWidget *> &cards, const QRect &within)
{
    const QRect area(pane->mapTo(window, within.topLeft()), within.size());
    const QImage with = window->grab(area).toImage();
    std::vector<QWidget *> hidden;
    for (QWidget *card : cards)
        if (card->isVisible()) {
            card->hide();
            hidden.push_back(card);
        }
    const QImage without = window->grab(area).toImage();
    for (QWidget *card : hidden)
        card->show();
    if (with.size() != without.size() || with.isNull())
        return 0;
    int same = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            same += with.pixel(x, y) == without.pixel(x, y) ? 1 : 0;
    return double(same) / (with.width() * with.height());
}

// The card widgets of a pane with the frames they are drawn at, in the pane.
std::vector<std::pair<QWidget *, QUuid>> cardWidgets(Viewport *pane)
{
    std::vector<std::pair<QWidget *, QUuid>> cards;
    for (RegionCallout *callout : pane->regionCallouts())
        if (callout->isVisible())
            cards.emplace_back(callout, callout->content()->card().mark.id);
    if (MIPRegionStatistics *statistics = pane->projectionStatistics())
        for (MIPCallout *callout : statistics->callouts())
            cards.emplace_back(callout, callout->mark().id);
    return cards;
}

// Where the volume's box lies on the pane.
QRect imageArea(const Camera &camera, const Volume &volume)
{
    QRectF box;
    for (const Vec3 &corner : volume.corners()) {
        const QPointF at = camera.project(corner);
        box |= QRectF(at, QSizeF(0.01, 0.01));
    }
    return box.toAlignedRect().intersected(QRect(QPoint(0, 0), camera.size.toSize()));
}

} // namespace

// Four spheres on the PET pane and a circle on the fused pane: in every grid
// of two rows the projection shows at least half of its image, no card lies
// on another mark's grip, and in the default grid no card hides the corner
// texts, the plane badge or the orientation letters.
TEST_F(OpenStudy, CardsLeaveTheProjectionTheGripsAndTheTextsReadable)
{
    Viewport *pet = pane(Pane::emission);
    Viewport *fused = pane(Pane::fused);
    ASSERT_NE(pet, nullptr);
    ASSERT_NE(fused, nullptr);
    QWidget *input = pet->inputView();
    const QPoint c(input->width() / 2, input->height() / 2);
    // Drawn with the texts hidden, so that no card stands where the next
    // mark goes.
    study().viewportTextVisible.set(false);
    QTest::qWait(200);
    study().marks().tool.set(DrawTool::voi);
    for (const QPoint offset : {QPoint(-70, -50), QPoint(60, -60), QPoint(-50, 70), QPoint(70, 50)}) {
        drag(input, c + offset, c + offset + QPoint(14, 0));
        QTest::qWait(100);
    }
    study().marks().tool.set(DrawTool::roi);
    drag(fused->inputView(), c + QPoint(30, 30), c + QPoint(46, 30));
    study().viewportTextVisible.set(true);
    ASSERT_EQ(study().marks().measurements().size(), 5u);
    QTest::qWait(800);

    for (const PaneGridPreset preset : {PaneGridPreset{2, 2, false}, PaneGridPreset{2, 3, false},
                                        PaneGridPreset{2, 4, false}}) {
        const std::string grid = preset.label().toStdString();
        study().rows().applyPreset(preset);
        QTest::qWait(800);
        Viewport *projection = nullptr;
        for (Viewport *candidate : content->grid()->findChildren<Viewport *>())
            if (candidate->isVisible() && candidate->facts().showsProjection)
                projection = candidate;
        ASSERT_NE(projection, nullptr) << grid;
        // Held still for the grab.
        study().activeWorkspace().views().setPlaying(false, projection->pane());
        QTest::qWait(500);
        EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("readable-cards-%1.png").arg(preset.label()))));

        std::vector<QWidget *> projectionCards;
        for (const auto &[card, id] : cardWidgets(projection))
            projectionCards.push_back(card);
        ASSERT_EQ(projectionCards.size(), 5u) << grid;
        const auto camera = projection->paneCamera();
        ASSERT_TRUE(camera);
        const QRect image = imageArea(*camera, *study().nuclear());
        ASSERT_GT(image.width() * image.height(), 400) << grid;
        EXPECT_GE(uncoveredShare(window, projection, projectionCards, image), 0.5) << grid;

        for (Viewport *view : content->grid()->findChildren<Viewport *>()) {
            const auto paneCamera = view->paneCamera();
            if (!view->isVisible() || !paneCamera)
                continue;
            const bool projects = view->facts().showsProjection;
            const Pane handlePane = projects ? Pane::mip : view->pane();
            const Pane cutPane = projects ? Pane::mip : view->facts().role;
            const auto slab = study().activeWorkspace().slabs->find(view->pane());
            const float thickness = slab == study().activeWorkspace().slabs->end() ? 0 : slab->second.thickness;
            for (const auto &[card, id] : cardWidgets(view)) {
                const QRect frame = card->geometry();
                for (const ImageMeasurement &mark : study().marks().measurements()) {
                    if (mark.id == id || !mark.section(*paneCamera, cutPane, thickness))
                        continue;
                    for (const MeasurementHandle &handle : handles(mark, *paneCamera, handlePane, thickness))
                        EXPECT_FALSE(frame.contains(screenPosition(mark, handle, *paneCamera).toPoint()))
                            << grid << ": a card on " << mark.label().toStdString() << "'s grip in "
                            << view->paneTitle().toStdString();
                }
            }
        }
    }

    // In the default grid the slice panes have room: every card keeps off
    // the corner texts, the plane badge and the orientation letters.
    study().rows().applyPreset(PaneGridPreset{2, 2, false});
    QTest::qWait(800);
    int cards = 0;
    for (Viewport *view : content->grid()->findChildren<Viewport *>()) {
        const auto camera = view->paneCamera();
        if (!view->isVisible() || !camera || view->facts().showsProjection)
            continue;
        DICOMCorners *corners = view->findChild<DICOMCorners *>();
        ASSERT_NE(corners, nullptr);
        std::vector<QRectF> texts = corners->textAreas();
        if (corners->badge() && corners->badge()->isVisible())
            texts.push_back(QRectF(corners->badge()->geometry()));
        for (const QPointF &letter : orientationLetters(*camera, camera->size, true).centers)
            texts.push_back(orientationLetterBox(letter));
        for (const auto &[card, id] : cardWidgets(view)) {
            ++cards;
            for (const QRectF &text : texts)
                EXPECT_FALSE(QRectF(card->geometry()).intersects(text)) << view->paneTitle().toStdString();
        }
    }
    EXPECT_GE(cards, 10) << "five cards on the PET and on the fused pane";

    // A card collapsed for want of room opens where it stands when clicked.
    pet = pane(Pane::emission); // the grid made its panes anew
    ASSERT_NE(pet, nullptr);
    RegionCallout *crowded = nullptr;
    for (RegionCallout *callout : pet->regionCallouts())
        if (callout->isVisible() && callout->content()->card().crowded)
            crowded = callout;
    ASSERT_NE(crowded, nullptr) << "the PET pane has no room for five expanded cards";
    const QUuid opened = crowded->content()->card().mark.id;
    const QPoint middle = crowded->geometry().center(); // the pointer layer fills the pane
    study().marks().tool.set(DrawTool::cursor);
    click(pet->inputView(), middle);
    QTest::qWait(300);
    bool expanded = false;
    for (const StatisticsCard &card : pet->statisticsCards())
        if (card.id() == opened)
            expanded = !card.isCollapsed();
    EXPECT_TRUE(expanded);
}

TEST_F(OpenStudy, CircleAndAngleIsThreePressesAndAFourthStartsANewMark)
{
    Viewport *ct = pane(Pane::anatomy);
    ASSERT_NE(ct, nullptr);
    study().marks().tool.set(DrawTool::circleAngle);
    QWidget *input = ct->inputView();
    const auto camera = ct->paneCamera();
    ASSERT_TRUE(camera);
    // Well away from the reference lines through the cursor.
    const QPointF cursor = camera->project(study().views().cursorLocation(ct->pane()));
    const QPoint apex = cursor.toPoint() + QPoint(70, -70);
    const QPoint firstArm = apex + QPoint(40, 0);
    const QPoint secondArm = apex + QPoint(0, -40);

    click(input, apex);
    ASSERT_TRUE(study().marks().measurementDrag()) << "the first press starts the mark";
    click(input, firstArm);
    ASSERT_TRUE(study().marks().measurementDrag());
    EXPECT_EQ(study().marks().measurementDrag()->mark.vertices.size(), 1u);
    click(input, secondArm);
    EXPECT_FALSE(study().marks().measurementDrag()) << "the third press finishes it";
    ASSERT_EQ(study().marks().measurements().size(), 1u);
    const ImageMeasurement mark = study().marks().measurements().front();
    EXPECT_EQ(mark.tool, DrawTool::circleAngle);
    // The apex is the first press, the circle runs through the first arm's end.
    const auto near = [&](Vec3 point, QPoint expected) {
        return (camera->project(point) - QPointF(expected)).manhattanLength() < 1.5;
    };
    EXPECT_TRUE(near(mark.a, apex));
    ASSERT_EQ(mark.vertices.size(), 1u);
    EXPECT_TRUE(near(mark.vertices.front(), firstArm));
    EXPECT_TRUE(near(mark.b, secondArm));
    ASSERT_TRUE(mark.angle());
    EXPECT_NEAR(*mark.angle(), 90, 0.5);

    // A fourth press, off the first mark, starts the next one.
    click(input, cursor.toPoint() + QPoint(-70, 70));
    ASSERT_TRUE(study().marks().measurementDrag());
    EXPECT_NE(study().marks().measurementDrag()->mark.id, mark.id);
    EXPECT_TRUE(study().marks().measurementDrag()->mark.vertices.empty());
    EXPECT_EQ(study().marks().measurements().size(), 1u);
}

TEST_F(OpenStudy, TheSlabThicknessTypedInItsPopoverIsKeptWhileTheProjectionTurns)
{
    CommandButton *slab = content->viewToolbar()->button(WorkCommand::slab);
    ASSERT_NE(slab, nullptr);
    QTest::mouseClick(slab->icon(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return content->viewToolbar()->popover() != nullptr; }, 2000));
    auto *options = qobject_cast<SlabOptions *>(content->viewToolbar()->popover()->content());
    ASSERT_NE(options, nullptr);
    auto *field = options->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    const Pane focused = study().focusedPane();
    const auto thickness = [&] {
        const auto found = study().slabs().find(focused);
        return found == study().slabs().end() ? 0.0f : found->second.thickness;
    };
    struct Case {
        const char *typed;
        float stored;
    };
    for (const Case &c : {Case{"5", 5}, Case{"0", 1}, Case{"99", 50}}) {
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        // The turning projection redraws the views meanwhile.
        QTest::qWait(400);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        QTest::qWait(100);
        EXPECT_EQ(thickness(), c.stored) << c.typed;
    }
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("ab"));
    EXPECT_EQ(field->text(), QStringLiteral("50")) << "letters are refused";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(thickness(), 50.0f);
}

TEST_F(OpenStudy, AtTheDeclaredMinimumSizeTheWholeScreenShows)
{
    window->resize(window->minimumSize());
    QTest::qWait(500);
    EXPECT_GE(content->height(), WorkstationContent::minimumContentSize.height());
    EXPECT_GE(content->width(), WorkstationContent::minimumContentSize.width());
    const QRect whole = window->rect();
    EXPECT_TRUE(whole.contains(inWindow(content->statusBar()))) << "the status bar lies inside the window";
    QPushButton *close = nullptr;
    for (QPushButton *button : content->statusBar()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Close Study"))
            close = button;
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_TRUE(whole.contains(inWindow(close)));
    EXPECT_TRUE(whole.contains(inWindow(content->grid())));
    // The command column scrolls to what does not fit.
    auto *column = qobject_cast<QScrollArea *>(content->commandColumn());
    ASSERT_NE(column, nullptr);
    EXPECT_GT(column->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("workstation-window-minimum.png"))));
}


namespace {

// The visible texts of the status bar, in the bar's points: each label and
// button with the width its text needs, and the tracer strip's texts as far
// as the strip lets them show.
struct BarText {
    QString text;
    QRect shown;   // where it is drawn, clipped by what holds it
    int needed;    // the width its text needs
};

std::vector<BarText> barTexts(QWidget *bar)
{
    std::vector<BarText> texts;
    for (QWidget *widget : bar->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(bar))
            continue;
        QString text;
        int needed = 0;
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty()) {
            text = label->text();
            needed = label->fontMetrics().horizontalAdvance(text);
        } else if (auto *button = qobject_cast<QPushButton *>(widget); button && !button->text().isEmpty()) {
            text = button->text();
            needed = button->sizeHint().width() - 8;
        } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            text = field->text();
            needed = field->fontMetrics().horizontalAdvance(text);
        }
        if (text.isEmpty())
            continue;
        // Clipped by every widget that holds it, up to the bar.
        QRect shown(widget->mapTo(bar, QPoint(0, 0)), widget->size());
        for (QWidget *holder = widget->parentWidget(); holder && holder != bar; holder = holder->parentWidget())
            shown &= QRect(holder->mapTo(bar, QPoint(0, 0)), holder->size());
        texts.push_back({text, shown, needed});
    }
    return texts;
}

} // namespace

// A site's study: an institution's name, a birth date without an age and
// the radionuclide's coded name.
class SiteStudy : public OpenStudy
{
protected:
    dicomtest::PetCtHeader header() const override
    {
        return {"Tarnwell General Hospital Nuclear Medicine", "19601015", "^18^Fluorine"};
    }
};

// At the window's smallest size and in every grid the layout picker offers,
// every text keeps to its place: the corner texts inside their pane and off
// the orientation letters, the status bar's texts whole and apart. The
// nuclide reads with its superscript and the age follows from the birth date.
TEST_F(SiteStudy, TextsKeepToTheirPlacesAtTheSmallestSizeAndInEveryGrid)
{
    window->resize(window->minimumSize());
    study().snapshotMessage.set(QStringLiteral("Workspace saved"));
    study().studies().issues.set({QStringLiteral("a: one"), QStringLiteral("b: two")});
    QTest::qWait(400);

    const auto expectBarFits = [&](const std::string &where) {
        const std::vector<BarText> texts = barTexts(content->statusBar());
        const QRect bar = content->statusBar()->rect();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const BarText &t = texts[i];
            EXPECT_GE(t.shown.width(), t.needed) << where << ": '" << t.text.toStdString() << "' is cut";
            EXPECT_TRUE(bar.contains(t.shown)) << where << ": '" << t.text.toStdString() << "' leaves the bar";
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(t.shown.intersects(texts[j].shown))
                    << where << ": '" << t.text.toStdString() << "' on '" << texts[j].text.toStdString() << "'";
        }
        const auto shows = [&](const QString &text) {
            return std::any_of(texts.begin(), texts.end(), [&](const BarText &t) { return t.text == text; });
        };
        EXPECT_TRUE(shows(QStringLiteral("2 import notices"))) << where;
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [](const BarText &t) { return t.text.startsWith(u"Uptake "); }))
            << where;
    };
    expectBarFits("the smallest window");
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("texts-status-bar-minimum.png"))));

    for (const PaneGridPreset &preset : PaneGridPreset::all()) {
        const std::string grid = preset.label().toStdString();
        study().rows().applyPreset(preset);
        QTest::qWait(500);
        int panes = 0;
        for (Viewport *view : content->grid()->findChildren<Viewport *>()) {
            const auto camera = view->paneCamera();
            if (!view->isVisible() || !camera)
                continue;
            ++panes;
            DICOMCorners *corners = view->findChild<DICOMCorners *>();
            ASSERT_NE(corners, nullptr);
            if (corners->isHidden())
                continue;
            const bool leadingBar = showsWindowBar(view->facts()) && !view->facts().planarDynamic;
            std::vector<QRectF> letters;
            for (const QPointF &centre : orientationLetters(*camera, camera->size, leadingBar).centers)
                letters.push_back(orientationLetterBox(centre));
            const QRectF pane(QPointF(0, 0), camera->size);
            for (const QRectF &text : corners->textAreas()) {
                EXPECT_TRUE(pane.adjusted(-2, -2, 2, 2).contains(text))
                    << grid << ": a corner text leaves its pane " << text.x() << "," << text.y() << " "
                    << text.width() << "x" << text.height() << " of " << pane.width() << "x" << pane.height();
                for (const QRectF &letter : letters)
                    EXPECT_FALSE(text.intersects(letter)) << grid << ": a corner text on an orientation letter in "
                                                          << view->paneTitle().toStdString();
            }
        }
        EXPECT_GE(panes, 1) << grid;
        if (preset == PaneGridPreset{2, 4, false})
            EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("texts-2x4-minimum.png"))));
    }

    // The nuclide with its superscript, never with carets; the age from the birth date.
    study().rows().applyPreset(PaneGridPreset::quad());
    QTest::qWait(400);
    TracerStrip *strip = content->statusBar()->findChild<TracerStrip *>();
    ASSERT_NE(strip, nullptr);
    const QString tracer = study().nuclear()->tracerRows.join(u'|');
    EXPECT_TRUE(tracer.contains(QStringLiteral("\u00b9\u2078Fluorine"))) << tracer.toStdString();
    EXPECT_FALSE(tracer.contains(u'^')) << tracer.toStdString();
    Viewport *pet = pane(Pane::emission);
    ASSERT_NE(pet, nullptr);
    DICOMCorners *petCorners = pet->findChild<DICOMCorners *>();
    ASSERT_NE(petCorners, nullptr);
    EXPECT_TRUE(petCorners->lines().patient.contains(QStringLiteral("063Y")))
        << petCorners->lines().patient.join(u'|').toStdString();

    // Wider, with room for everything.
    window->resize(1380, window->height());
    QTest::qWait(400);
    expectBarFits("1380 wide");

    // In 2 × 3, an angle whose label would go onto the window bar: the pane
    // draws the bar's column as it draws it without the angle.
    study().rows().applyPreset(PaneGridPreset{2, 3, false});
    QTest::qWait(600);
    Viewport *ct = pane(Pane::anatomy);
    ASSERT_NE(ct, nullptr);
    const auto column = windowColumnArea(QSizeF(ct->size()), ct->facts());
    ASSERT_TRUE(column);
    const QRect columnInWindow = column->toAlignedRect().translated(ct->mapTo(window, QPoint(0, 0)));
    const QImage before = window->grab(columnInWindow).toImage();
    const int y = ct->height() / 2 + 30;
    // Apex and first arm right of the reference line through the pane's middle.
    study().marks().tool.set(DrawTool::angle);
    click(ct->inputView(), QPoint(200, y));
    click(ct->inputView(), QPoint(200, y - 50));
    click(ct->inputView(), QPoint(int(column->right()) + 14, y));
    ASSERT_EQ(study().marks().measurements().size(), 1u);
    QTest::qWait(300);
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("texts-angle-2x3.png"))));
    EXPECT_EQ(window->grab(columnInWindow).toImage(), before) << "the angle's label lies on the window bar";
}

TEST_F(OpenStudy, PopoversOpenBesideTheirButtonInsideTheScreen)
{
    const QRect screen = window->screen()->availableGeometry();
    // The series popover of a bottom-row slot of a 2 × 3 grid: above its button.
    study().rows().applyPreset(PaneGridPreset{2, 3, false});
    ASSERT_TRUE(waitFor([&] { return !content->grid()->findChildren<AssignedPane *>().empty(); }, 5000));
    QTest::qWait(300);
    AssignedPane *bottom = nullptr;
    for (AssignedPane *candidate : content->grid()->findChildren<AssignedPane *>())
        if (!bottom || candidate->mapTo(window, QPoint(0, 0)).y() > bottom->mapTo(window, QPoint(0, 0)).y())
            bottom = candidate;
    ASSERT_NE(bottom, nullptr);
    QTest::mouseClick(bottom->assignButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return bottom->popover() != nullptr; }, 2000));
    const QRect button(bottom->assignButton()->mapToGlobal(QPoint(0, 0)), bottom->assignButton()->size());
    const QRect series = bottom->popover()->geometry();
    EXPECT_TRUE(screen.contains(series)) << series.x() << "," << series.y();
    EXPECT_LT(series.bottom(), button.top());
    bottom->popover()->close();
    QTest::qWait(100);

    // The Sync popover names this platform's modifier and keeps its "&".
    CommandButton *link = content->viewToolbar()->button(WorkCommand::link);
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link->icon(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return content->viewToolbar()->popover() != nullptr; }, 2000));
    CommandPopover *popover = content->viewToolbar()->popover();
    auto *links = qobject_cast<LinkMenu *>(popover->content());
    ASSERT_NE(links, nullptr);
    EXPECT_TRUE(links->panesCaption()->text().contains(QStringLiteral("Ctrl-click")));
    EXPECT_EQ(links->scanButton()->text(), QStringLiteral("Sync Current && Prior Scans"));
    // Beside the trailing edge of its button, inside the screen.
    const QRect linkButton(link->icon()->mapToGlobal(QPoint(0, 0)), link->icon()->size());
    EXPECT_TRUE(screen.contains(popover->geometry()));
    EXPECT_GT(popover->geometry().left(), linkButton.right());
    QTest::qWait(300);
    EXPECT_TRUE(window->screen()->grabWindow(0).save(artifactPath(QStringLiteral("sync-popover.png"))));
    popover->hide();
}

TEST_F(OpenStudy, InAComparisonTheRowBadgesStandClearOfTheWindowBars)
{
    // The smallest window, where the panes are lowest and the window bar's
    // top value comes up to the corner texts.
    window->resize(window->minimumSize());
    study().rows().applyPreset(PaneGridPreset{2, 4, false});
    study().rows().comparing.set(true);
    ASSERT_TRUE(waitFor([&] { return content->grid()->findChildren<ScanBadge *>().size() == 2u; }, 5000));
    QTest::qWait(500);
    int checked = 0;
    for (ScanBadge *badge : content->grid()->findChildren<ScanBadge *>()) {
        auto *pane = qobject_cast<Viewport *>(badge->parentWidget());
        ASSERT_NE(pane, nullptr);
        const QRect badgeFrame = inWindow(badge);
        for (IntensityWindowControl *bar : pane->windowBars()) {
            const QRect value = inWindow(bar->field(IntensityWindowControl::Handle::maximum));
            const QRect strip = inWindow(bar->column());
            EXPECT_FALSE(badgeFrame.intersects(value)) << badge->text().toStdString();
            EXPECT_FALSE(badgeFrame.intersects(strip)) << badge->text().toStdString();
            ++checked;
        }
        EXPECT_TRUE(inWindow(pane).contains(badgeFrame)) << "the badge stays on its pane";
    }
    EXPECT_EQ(checked, 2);
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("comparison-badges.png"))));
}

// A folder of garbage read from the start screen: its notices open over that
// screen at once, headed "No DICOM studies found."; the next folder, a good
// one, opens the study with only its own notices and no sheet.
TEST(WorkstationWindowTest, AnImportThatFindsNothingShowsItsNoticesWhereTheUserIs)
{
    Home home;
    const QString garbage = home.folder.filePath(QStringLiteral("garbage"));
    ASSERT_TRUE(QDir().mkpath(garbage));
    for (const char *name : {"notes.txt", "scan.bin"}) {
        QFile file(garbage + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QString good = home.folder.filePath(QStringLiteral("PETCT"));
    ASSERT_TRUE(QDir().mkpath(good));
    ASSERT_TRUE(dicomtest::writePetCtStudy(good));

    TarnwellApp application;
    ViewerWindow *window = application.newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workstation &station = window->session().workstation();
    auto *start = qobject_cast<StudyDatabaseLauncher *>(station.currentScreen());
    ASSERT_NE(start, nullptr);

    station.workspace().studies().loadFolder(garbage, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !station.workspace().studies().loading(); }, 30000));
    QTest::qWait(50);
    ImportNoticesSheet *sheet = start->sheets().noticesSheet();
    ASSERT_NE(sheet, nullptr) << "the notices show on the start screen";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->text().startsWith(QStringLiteral("No DICOM studies found.\n"))) << sheet->text().toStdString();
    EXPECT_TRUE(sheet->text().contains(QStringLiteral("notes.txt \u00B7 Not a DICOM file")));
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);
    EXPECT_TRUE(window->grab().toImage().save(QDir(artifacts).filePath(QStringLiteral("import-notices-start.png"))));
    EXPECT_TRUE(sheet->grab().toImage().save(QDir(artifacts).filePath(QStringLiteral("import-notices-sheet.png"))));
    auto *text = sheet->findChild<QPlainTextEdit *>();
    ASSERT_NE(text, nullptr);
    const QImage notesImage = text->viewport()->grab().toImage();
    const QColor field = text->viewport()->palette().color(QPalette::Base);
    EXPECT_GT(widgettest::countPixels(notesImage, notesImage.rect(), [&](QColor c) { return !nearColour(c, field, 60); }),
              40)
        << "the notices are drawn";
    QTest::keyClick(sheet, Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_FALSE(station.workspace().studies().details());
    EXPECT_EQ(start->sheets().noticesSheet(), nullptr);

    ASSERT_TRUE(widgettest::openThroughLauncher(station, good));
    QTest::qWait(100);
    auto *content = qobject_cast<WorkstationContent *>(station.currentScreen());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->noticesSheet(), nullptr) << "no sheet of the run before";
    EXPECT_TRUE(station.workspace().studies().issues->isEmpty()) << station.workspace().studies().issues->join(u'\n').toStdString();
    application.quit();
}


namespace {

// Answers the one folder it was given.
class OneFolderChooser final : public FolderChooser
{
public:
    explicit OneFolderChooser(QString folder) : folder_(std::move(folder)) {}
    std::optional<QString> choose(const Request &) override
    {
        ++asked;
        return folder_;
    }
    int asked = 0;

private:
    QString folder_;
};

} // namespace

// A folder chosen in a window's workstation is parsed once (each file opened
// to be parsed and once more when its slice is decoded), shown, and its
// study lands in the application's catalogue. The chooser is the one the
// application gives its windows.
TEST(WorkstationWindowTest, AFolderOpenedInTheWorkstationIsParsedOnceThenCatalogued)
{
    Home home;
    const QString folder = home.folder.filePath(QStringLiteral("PETCT"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dicomtest::writePetCtStudy(folder));
    const QStringList files = QDir(folder).entryList(QDir::Files);

    TarnwellApp application;
    const auto chooser = std::make_shared<OneFolderChooser>(folder);
    application.setFolderChooser(chooser);
    ViewerWindow *window = application.newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    WorkstationContent *content = showScreen(*window);
    ASSERT_NE(content, nullptr);
    Workspace &workspace = window->session().workstation().workspace();

    FileOpens opens(folder);
    ASSERT_TRUE(opens.watching());
    workspace.studies().chooseFolder(false);
    EXPECT_EQ(chooser->asked, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.studies().loading(); }, 30000));
    QTest::qWait(100);
    EXPECT_EQ(workspace.volumes->size(), 2u);
    EXPECT_TRUE(workspace.anatomy() && workspace.nuclear());
    EXPECT_TRUE(workspace.studies().issues->isEmpty()) << workspace.studies().issues->join(u'\n').toStdString();
    EXPECT_EQ(opens.counts(), FileOpens::each(files, 2));

    StudyDatabase &database = application.database();
    database.finishSaving();
    ASSERT_EQ(database.records().size(), 1u);
    EXPECT_EQ(database.records().front().files.size(), files.size());
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);
    EXPECT_TRUE(window->grab().toImage().save(QDir(artifacts).filePath(QStringLiteral("folder-opened-once.png"))));
    application.quit();
}


// --- Keys and the menu bar -------------------------------------------------

namespace {

QAction *actionTitled(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (shownText(action->text()) == text)
            return action;
    return nullptr;
}

// Opens a menu below the bar as a click on its title does, and waits until
// it is drawn.
void openMenu(ViewerWindow &window, QMenu *menu)
{
    window.menuBar()->setActiveAction(menu->menuAction());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::qWait(100);
}

// The darkest (light theme) or brightest (dark theme) pixel of a region:
// its distance from the colour of the menu's text.
int closestTo(const QImage &image, const QRect &region, QColor text)
{
    int best = 1000;
    const QRect inside = region.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            best = std::min(best, std::max({std::abs(c.red() - text.red()), std::abs(c.green() - text.green()),
                                            std::abs(c.blue() - text.blue())}));
        }
    return best;
}

} // namespace

TEST_F(OpenStudy, KeysReachTheScreenThroughItsWindow)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWindow *handle = window->windowHandle();
    ASSERT_EQ(content->keyView()->monitoredWindow(), handle);

    ASSERT_NE(drawCircleOnFusedPane(), nullptr);
    ASSERT_EQ(study().marks().measurements().size(), 1u);
    ASSERT_TRUE(study().marks().selectedIDs().empty());

    QTest::keyClick(handle, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(study().marks().selectedIDs().size(), 1u) << "Ctrl+A selects the pane's mark";
    QTest::keyClick(handle, Qt::Key_Delete);
    EXPECT_TRUE(study().marks().measurements().empty()) << "Delete removes it";

    // Up with the axial pane focused moves its slice by one, down moves it back.
    study().focus(Pane::axial);
    const float before = study().views().sliceLocationFor(Pane::axial).z;
    QTest::keyClick(handle, Qt::Key_Up);
    const float after = study().views().sliceLocationFor(Pane::axial).z;
    EXPECT_NE(after, before);
    const float slice = study().anatomy()->spacing.z;
    EXPECT_NEAR(std::abs(after - before), slice, slice * 0.01f);
    QTest::keyClick(handle, Qt::Key_Down);
    EXPECT_NEAR(study().views().sliceLocationFor(Pane::axial).z, before, slice * 0.01f);

    // Typing in a field is never taken: Ctrl+A selects the field's text.
    study().marks().selectMeasurement(std::nullopt, false, false);
    auto *field = new QLineEdit(QStringLiteral("abc"), content->commandColumn());
    field->show();
    field->setFocus();
    QTest::qWait(50);
    QTest::keyClick(handle, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
    delete field;

    // Once the study's workspace is gone the keys pass untouched.
    const QPointer<WorkstationKeyView> view = content->keyView();
    window->session().renew();
    QTest::qWait(50);
    EXPECT_TRUE(view.isNull());
    QTest::keyClick(handle, Qt::Key_Up);
    QTest::keyClick(handle, Qt::Key_A, Qt::ControlModifier);
}

TEST_F(OpenStudy, TheFileMenuHoldsTheStudyCommandsWithTheirIcons)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QMenu *file = window->fileMenu();
    openMenu(*window, file);
    std::vector<QAction *> items;
    for (QAction *action : window->workstationMenus().studyActions())
        if (!action->isSeparator())
            items.push_back(action);
    ASSERT_EQ(items.size(), 10u);
    QStringList texts;
    for (QAction *action : items)
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Import DICOM", "Study Browser", "Prior Comparison", "Save as PNG\u2026", "Export",
                                  "Snapshot", "Save Workspace", "Restore Workspace", "Study Database", "Close Study"}));
    // They follow "New Window", between two separators.
    const QList<QAction *> all = file->actions();
    ASSERT_GE(all.size(), 13);
    EXPECT_EQ(all[0]->text(), QStringLiteral("New Window"));
    EXPECT_TRUE(all[1]->isSeparator());
    EXPECT_EQ(all[2], items[0]);
    EXPECT_TRUE(all[12]->isSeparator());

    // Without the image export module the column cannot save a PNG or take a
    // snapshot: those items stay disabled with their buttons.
    const QPointer<WorkstationKeyView> host = window->workstationMenus().current();
    ASSERT_EQ(host.data(), content->keyView());
    for (QAction *action : items) {
        const bool expected = action->text() == QStringLiteral("Save as PNG\u2026")
                                  ? host->isProvided(WorkCommand::save)
                              : action->text() == QStringLiteral("Snapshot") ? host->isProvided(WorkCommand::snapshot)
                              : action->text() == QStringLiteral("Export")
                                  ? host->isProvided(WorkCommand::batchExport)
                                  : true;
        EXPECT_EQ(action->isEnabled(), expected) << action->text().toStdString();
    }

    const QImage grab = file->grab().toImage();
    EXPECT_TRUE(grab.save(artifactPath(QStringLiteral("file-menu.png"))));
    const QColor text = file->palette().color(QPalette::Text);
    // Each tool icon draws in the colour of its title: the menu's text
    // colour, or its fainter disabled text colour.
    const QColor faint = file->palette().color(QPalette::Disabled, QPalette::Text);
    ASSERT_GT(std::abs(faint.lightness() - text.lightness()), 60) << "the theme tells disabled text apart";
    for (QAction *action : items) {
        const QRect row = file->actionGeometry(action);
        // The tool icon at the row's left, the title after it.
        const QRect icon(row.left(), row.top(), std::min(row.height() + 6, 30), row.height());
        const QRect label(row.left() + 32, row.top(), row.width() / 2, row.height());
        const QColor expected = action->isEnabled() ? text : faint;
        const QColor other = action->isEnabled() ? faint : text;
        EXPECT_GT(variedShare(grab.copy(icon)), 0.03) << "no icon: " << action->text().toStdString();
        EXPECT_LT(closestTo(grab, icon, expected), 60) << action->text().toStdString();
        EXPECT_LT(closestTo(grab, label, expected), 40) << action->text().toStdString();
        if (!action->isEnabled()) {
            // Nothing of a disabled item reaches the full text colour.
            EXPECT_GT(closestTo(grab, icon, other), 60) << action->text().toStdString();
            EXPECT_GT(closestTo(grab, label, other), 40) << action->text().toStdString();
        }
    }
    file->hide();

    // While loading, "Import DICOM" and "Prior Comparison" turn disabled; the rest stay.
    std::vector<bool> before;
    for (QAction *action : items)
        before.push_back(action->isEnabled());
    study().studies().loading.set(true);
    QTest::qWait(50);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool waits = i == 0 || i == 2;
        EXPECT_EQ(items[i]->isEnabled(), waits ? false : bool(before[i])) << texts[int(i)].toStdString();
    }
    study().studies().loading.set(false);

    // With a sheet open, "Close Study" does nothing; without it, it closes the study.
    auto *sheet = new QDialog(content);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    QTest::qWait(50);
    items[9]->trigger();
    QTest::qWait(50);
    EXPECT_TRUE(window->session().workstation().showsScreen());
    sheet->close();
    delete sheet;
    items[9]->trigger();
    ASSERT_TRUE(waitFor([&] { return !window->session().workstation().showsScreen(); }, 5000));

    // On the launcher the File menu has no study items.
    QTest::qWait(50);
    openMenu(*window, file);
    EXPECT_TRUE(window->workstationMenus().studyActions().empty());
    EXPECT_EQ(file->actions().size(), 1);
    file->hide();
}

TEST_F(OpenStudy, EditActsOnTheFieldOrOnTheMarks)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    WorkstationMenus &menus = window->workstationMenus();
    using Item = WorkstationKeys::EditItem;

    // A field with "abc" selected: Copy puts it on the clipboard.
    auto *field = new QLineEdit(QStringLiteral("abc"), content->commandColumn());
    field->show();
    field->setFocus();
    field->selectAll();
    QTest::qWait(50);
    menus.updateEditItems();
    EXPECT_TRUE(menus.editAction(Item::copy)->isEnabled());
    EXPECT_FALSE(menus.editAction(Item::redo)->isEnabled());
    menus.editAction(Item::copy)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
    field->setReadOnly(true);
    menus.updateEditItems();
    EXPECT_FALSE(menus.editAction(Item::cut)->isEnabled());
    EXPECT_FALSE(menus.editAction(Item::paste)->isEnabled());
    delete field;

    // On a pane: a mark, Select All, Delete.
    ASSERT_NE(drawCircleOnFusedPane(), nullptr);
    ASSERT_EQ(study().marks().measurements().size(), 1u);
    menus.updateEditItems();
    EXPECT_FALSE(menus.editAction(Item::undo)->isEnabled());
    EXPECT_FALSE(menus.editAction(Item::cut)->isEnabled());
    EXPECT_FALSE(menus.editAction(Item::copy)->isEnabled());
    ASSERT_TRUE(menus.editAction(Item::selectAll)->isEnabled());
    menus.editAction(Item::selectAll)->trigger();
    ASSERT_EQ(study().marks().selectedIDs().size(), 1u);
    menus.updateEditItems();
    EXPECT_TRUE(menus.editAction(Item::copy)->isEnabled());
    // Not while the mark is dragged.
    MeasurementDrag dragged;
    dragged.mark = study().marks().measurements().front();
    study().marks().measurementDrag.set(dragged);
    menus.updateEditItems();
    EXPECT_FALSE(menus.editAction(Item::remove)->isEnabled());
    study().marks().measurementDrag.set(std::nullopt);
    menus.updateEditItems();
    ASSERT_TRUE(menus.editAction(Item::remove)->isEnabled());
    menus.editAction(Item::remove)->trigger();
    EXPECT_TRUE(study().marks().measurements().empty());
}

TEST(WorkstationWindowTest, TheLaunchersBarAndItsEditMenu)
{
    Home home;
    TarnwellApp application;
    ViewerWindow *window = application.newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    QStringList titles;
    for (QAction *action : window->menuBar()->actions())
        if (action->isVisible())
            titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Tarnwell", "File", "Edit", "View", "Window", "Help"}));
    const auto shortcutOf = [](QMenu *menu, const char *text) {
        QAction *action = actionTitled(menu, QString::fromUtf8(text));
        return action ? action->shortcut().toString(QKeySequence::NativeText) : QStringLiteral("(none)");
    };
    EXPECT_EQ(shortcutOf(window->fileMenu(), "New Window"), QStringLiteral("Ctrl+N"));
    EXPECT_EQ(shortcutOf(window->applicationMenu(), "Quit"), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(shortcutOf(window->windowMenu(), "Minimize"), QStringLiteral("Ctrl+M"));
    EXPECT_EQ(shortcutOf(window->viewMenu(), "Enter Full Screen"), QStringLiteral("F11"));
    EXPECT_EQ(shortcutOf(window->editMenu(), "Copy"), QStringLiteral("Ctrl+C"));
    EXPECT_EQ(shortcutOf(window->editMenu(), "Redo"), QStringLiteral("Ctrl+Shift+Z"));
    EXPECT_EQ(shortcutOf(window->editMenu(), "Delete"), QStringLiteral("Del"));
    EXPECT_NE(actionTitled(window->applicationMenu(), QStringLiteral("About Tarnwell\u2122 Ovira")), nullptr);
    EXPECT_NE(actionTitled(window->windowMenu(), QStringLiteral("Bring All to Front")), nullptr);
    // The Edit keys are the fields' and the screen's: no window shortcut owns them.
    for (QAction *action : window->editMenu()->actions())
        EXPECT_EQ(action->shortcutContext(), Qt::WidgetShortcut) << action->text().toStdString();

    // Help holds the user manual, with Ctrl+? and the desktop's help key, and
    // opens the guide's window.
    QAction *manual = actionTitled(window->helpMenu(), QStringLiteral("Tarnwell\u2122 Ovira User Manual"));
    ASSERT_NE(manual, nullptr);
    QStringList manualKeys;
    for (const QKeySequence &key : manual->shortcuts())
        manualKeys << key.toString(QKeySequence::PortableText);
    EXPECT_TRUE(manualKeys.contains(QStringLiteral("Ctrl+?"))) << manualKeys.join(u' ').toStdString();
    EXPECT_TRUE(manualKeys.contains(QStringLiteral("F1"))) << manualKeys.join(u' ').toStdString();
    manual->trigger();
    const auto guideShown = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == u"Tarnwell\u2122 Ovira User Manual")
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(guideShown, 10000));
    // The help menu shows only while it has an item.
    window->helpMenu()->removeAction(manual);
    QTest::qWait(20);
    EXPECT_FALSE(window->helpMenu()->menuAction()->isVisible());
    window->helpMenu()->addAction(manual);
    QTest::qWait(20);
    EXPECT_TRUE(window->helpMenu()->menuAction()->isVisible());

    // Nothing on the launcher for the marks: without a field every item is off.
    openMenu(*window, window->editMenu());
    for (QAction *action : window->editMenu()->actions())
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    const QImage grab = window->editMenu()->grab().toImage();
    EXPECT_TRUE(grab.save(artifactPath(QStringLiteral("edit-menu-launcher.png"))));
    // The shortcut column: text drawn in the right part of the Copy row.
    const QRect copy = window->editMenu()->actionGeometry(actionTitled(window->editMenu(), QStringLiteral("Copy")));
    const QRect column(copy.left() + copy.width() / 2, copy.top(), copy.width() / 2, copy.height());
    const QImage part = grab.copy(column);
    EXPECT_GT(variedShare(part), 0.01) << "no shortcut drawn";
    window->editMenu()->hide();

    // View follows the window state.
    window->showFullScreen();
    QTest::qWait(100);
    openMenu(*window, window->viewMenu());
    EXPECT_NE(actionTitled(window->viewMenu(), QStringLiteral("Exit Full Screen")), nullptr);
    window->viewMenu()->hide();
    application.quit();
}

TEST(WorkstationWindowTest, EachWindowsCloseStudyClosesItsOwnStudy)
{
    Home home;
    TarnwellApp application;
    ViewerWindow *first = application.newWindow();
    ViewerWindow *second = application.newWindow();
    ASSERT_TRUE(showScreens({first, second}));
    QTest::qWait(50);
    const auto closeStudy = [](ViewerWindow &window) -> QAction * {
        window.workstationMenus().refreshNow();
        for (QAction *action : window.workstationMenus().studyActions())
            if (action->text() == QStringLiteral("Close Study"))
                return action;
        return nullptr;
    };
    QAction *firstClose = closeStudy(*first);
    ASSERT_NE(firstClose, nullptr);
    ASSERT_NE(closeStudy(*second), nullptr);
    firstClose->trigger();
    ASSERT_TRUE(waitFor([&] { return !first->session().workstation().showsScreen(); }, 5000));
    EXPECT_TRUE(second->session().workstation().showsScreen());

    // "Bring All to Front" restores a minimised window of the application.
    second->showMinimized();
    QTest::qWait(50);
    ASSERT_TRUE(second->isMinimized());
    QAction *bringAll = actionTitled(first->windowMenu(), QStringLiteral("Bring All to Front"));
    ASSERT_NE(bringAll, nullptr);
    bringAll->trigger();
    QTest::qWait(50);
    EXPECT_FALSE(second->isMinimized());
    EXPECT_TRUE(second->isVisible());
    application.quit();
}

// --- The command menus ---------------------------------------------------------

namespace {

// The item of a menu reached through a path of titles, or null.
QAction *itemAt(QMenu *menu, const QStringList &path)
{
    QAction *found = nullptr;
    for (const QString &title : path) {
        if (!menu)
            return nullptr;
        found = actionTitled(menu, title);
        menu = found ? found->menu() : nullptr;
    }
    return found;
}

QMenu *commandMenu(ViewerWindow &window, const QString &title)
{
    for (QMenu *menu : window.workstationMenus().commandMenus())
        if (shownText(menu->title()) == title)
            return menu;
    return nullptr;
}

// Opens a submenu beside its parent, which must be open, and waits until it is drawn.
void openSubmenu(QMenu *parent, QMenu *submenu)
{
    const QRect row = parent->actionGeometry(submenu->menuAction());
    submenu->popup(parent->mapToGlobal(row.topRight()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu));
    QTest::qWait(100);
}

// The icon area at the left of an item's row.
QRect iconArea(const QMenu &menu, QAction *action)
{
    const QRect row = menu.actionGeometry(action);
    return {row.left(), row.top(), std::min(row.height() + 6, 30), row.height()};
}

// The lightest (or darkest) pixel of a region, as a lightness.
int extremeLightness(const QImage &image, const QRect &region, bool lightest)
{
    int extreme = lightest ? 0 : 255;
    const QRect inside = region.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int l = image.pixelColor(x, y).lightness();
            extreme = lightest ? std::max(extreme, l) : std::min(extreme, l);
        }
    return extreme;
}

int visibleCells(WorkstationContent &content)
{
    int count = 0;
    for (GridCellView *cell : content.grid()->findChildren<GridCellView *>())
        count += cell->isVisible() ? 1 : 0;
    return count;
}

} // namespace

TEST_F(OpenStudy, TheCommandMenusActOnTheStudyAndDrawTheirImages)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    WorkstationMenus &menus = window->workstationMenus();
    menus.refreshNow();
    ASSERT_EQ(menus.commandMenus().size(), 5u);
    QStringList bar;
    for (QAction *action : window->menuBar()->actions())
        if (action->isVisible()) {
            bar << shownText(action->text());
            // An "&" of a title reads as itself, never as a mnemonic that hides it.
            EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
        }
    EXPECT_EQ(bar, (QStringList{"Tarnwell", "File", "Edit", "View", "View & Layout", "Navigation & Orientation",
                                "Analysis & Measurement", "Reconstructions & 3D MPR", "Image Display", "Window",
                                "Help"}));

    // Layout ▸ 3×3 by its item: the grid shows nine cells.
    QMenu *view = commandMenu(*window, QStringLiteral("View & Layout"));
    ASSERT_NE(view, nullptr);
    QAction *nine = itemAt(view, {QStringLiteral("Layout"), QStringLiteral("3\u00D73")});
    ASSERT_NE(nine, nullptr);
    nine->trigger();
    EXPECT_EQ(study().rows().preset(), (PaneGridPreset{3, 3, false}));
    ASSERT_TRUE(waitFor([&] { return visibleCells(*content) == 9; }, 5000)) << visibleCells(*content);

    // The Layout submenu opened from the bar: grid glyphs in every preset row,
    // 3×3 ticked.
    applyApplicationTheme(QStringLiteral("Dark Mode"));
    QTest::qWait(50);
    QMenu *layout = itemAt(view, {QStringLiteral("Layout")})->menu();
    const auto grabLayout = [&](const QString &file) {
        openMenu(*window, view);
        openSubmenu(view, layout);
        const QImage grab = layout->grab().toImage();
        EXPECT_TRUE(grab.save(artifactPath(file)));
        return grab;
    };
    const auto closeMenus = [&] {
        layout->hide();
        view->hide();
        window->menuBar()->setActiveAction(nullptr);
        QTest::qWait(50);
    };
    QImage grab = grabLayout(QStringLiteral("layout-menu-dark.png"));
    EXPECT_TRUE(nine->isChecked());
    QColor text = layout->palette().color(QPalette::Text);
    QColor background = layout->palette().color(QPalette::Window);
    ASSERT_GT(text.lightness(), 150) << "a dark menu draws light text";
    for (const PaneGridPreset &preset : PaneGridPreset::all()) {
        QAction *item = actionTitled(layout, preset.label());
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isChecked() && item != nine) << preset.label().toStdString();
        const QRect icon = iconArea(*layout, item);
        EXPECT_GT(variedShare(grab.copy(icon)), 0.03) << "no glyph: " << preset.label().toStdString();
        // Light strokes on the dark menu.
        EXPECT_GT(extremeLightness(grab, icon, true), background.lightness() + 90) << preset.label().toStdString();
    }
    const QImage tickedRow = grab.copy(layout->actionGeometry(nine));
    closeMenus();

    // Once 2×2 is chosen, 3×3 is drawn unticked: its row looks different.
    itemAt(view, {QStringLiteral("Layout"), QStringLiteral("2\u00D72")})->trigger();
    grab = grabLayout(QStringLiteral("layout-menu-unticked.png"));
    EXPECT_FALSE(nine->isChecked());
    EXPECT_NE(grab.copy(layout->actionGeometry(nine)), tickedRow) << "a tick shows";
    closeMenus();

    // After a switch to Light Mode the glyphs are drawn dark on the light menu.
    applyApplicationTheme(QStringLiteral("Light Mode"));
    QTest::qWait(100);
    grab = grabLayout(QStringLiteral("layout-menu-light.png"));
    text = layout->palette().color(QPalette::Text);
    ASSERT_LT(text.lightness(), 100) << "a light menu draws dark text";
    background = layout->palette().color(QPalette::Window);
    for (const QString &title : {QStringLiteral("1\u00D71"), QStringLiteral("2+1"), QStringLiteral("2\u00D76")})
        EXPECT_LT(extremeLightness(grab, iconArea(*layout, actionTitled(layout, title)), false),
                  background.lightness() - 90)
            << title.toStdString();
    const QAction *options = actionTitled(layout, QStringLiteral("Layout Options\u2026"));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(WorkstationMenus::imageName(options), QStringLiteral("tool-layout"));
    closeMenus();

    // Image Display ▸ Fusion LUTs: colour swatches; HotIron's is warm.
    QMenu *display = commandMenu(*window, QStringLiteral("Image Display"));
    ASSERT_NE(display, nullptr);
    QMenu *luts = itemAt(display, {QStringLiteral("Fusion LUTs")})->menu();
    ASSERT_NE(luts, nullptr);
    openMenu(*window, display);
    // Every item of the menu shows its image.
    const QImage displayGrab = display->grab().toImage();
    EXPECT_TRUE(displayGrab.save(artifactPath(QStringLiteral("image-display-menu.png"))));
    for (QAction *item : display->actions())
        EXPECT_GT(variedShare(displayGrab.copy(iconArea(*display, item))), 0.03) << item->text().toStdString();
    openSubmenu(display, luts);
    const QImage lutGrab = luts->grab().toImage();
    EXPECT_TRUE(lutGrab.save(artifactPath(QStringLiteral("fusion-luts-menu.png"))));
    ASSERT_EQ(luts->actions().size(), 28);
    for (QAction *item : luts->actions()) {
        EXPECT_TRUE(item->isEnabled()) << "the study has a PET: " << item->text().toStdString();
        EXPECT_GT(variedShare(lutGrab.copy(iconArea(*luts, item))), 0.03) << item->text().toStdString();
    }
    QAction *iron = actionTitled(luts, QStringLiteral("HotIron"));
    ASSERT_NE(iron, nullptr);
    int warm = 0;
    const QRect ironIcon = iconArea(*luts, iron);
    for (int y = ironIcon.top(); y <= ironIcon.bottom(); ++y)
        for (int x = ironIcon.left(); x <= ironIcon.right(); ++x) {
            const QColor c = lutGrab.pixelColor(x, y);
            warm += c.red() > c.blue() + 60 && c.red() > 120 ? 1 : 0;
        }
    EXPECT_GT(warm, 10) << "HotIron's swatch holds warm hues";
    // Choosing it changes the fusion palette of the study.
    iron->trigger();
    EXPECT_EQ(study().activeWorkspace().fusionPalette(), Palette::iron);
    luts->hide();
    display->hide();
    window->menuBar()->setActiveAction(nullptr);
    applyApplicationTheme(StationPreferences::current().theme);

    // The CT windows: a saved window gets its item without reopening the
    // menu; the same names keep the same items.
    QMenu *windows = menus.ctWindowMenu();
    ASSERT_NE(windows, nullptr);
    QAction *lung = actionTitled(windows, QStringLiteral("Lung"));
    ASSERT_NE(lung, nullptr);
    const QString name = application.ctWindows().suggestedName();
    application.ctWindows().save(name, {700, 70});
    ASSERT_TRUE(waitFor([&] { return actionTitled(windows, name) != nullptr; }, 2000));
    lung = actionTitled(windows, QStringLiteral("Lung"));
    menus.fillPresetMenu();
    EXPECT_EQ(actionTitled(windows, QStringLiteral("Lung")), lung) << "unchanged names keep their items";
    actionTitled(windows, name)->trigger();
    const Pane ctPane = study().focusedPane() == Pane::emission || study().focusedPane() == Pane::mip
                            ? Pane::anatomy
                            : study().focusedPane();
    EXPECT_EQ(study().intensity(ctPane).window(), (Vec2{700, 70}));
    application.ctWindows().remove(name);

    // With a sheet open every item is disabled.
    auto *sheet = new QDialog(content);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    QTest::qWait(50);
    menus.validate(display);
    menus.validate(luts);
    for (QAction *item : display->actions() + luts->actions())
        if (menus.choiceOf(item)) {
            EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
        }
    delete sheet;

    // Other menus' items got images; the application menu's none.
    EXPECT_EQ(WorkstationMenus::imageName(actionTitled(window->editMenu(), QStringLiteral("Copy"))),
              QStringLiteral("document.on.document"));
    EXPECT_EQ(WorkstationMenus::imageName(actionTitled(window->windowMenu(), QStringLiteral("Bring All to Front"))),
              QStringLiteral("square.2.layers.3d.top.filled"));
    for (QAction *item : window->applicationMenu()->actions())
        EXPECT_TRUE(item->icon().isNull()) << item->text().toStdString();
    for (QAction *item : window->menuBar()->actions())
        EXPECT_TRUE(item->icon().isNull()) << item->text().toStdString();
    // An item added to "Window" later gets its image at once.
    QAction *later = window->windowMenu()->addAction(QStringLiteral("Settings window"));
    EXPECT_EQ(WorkstationMenus::imageName(later), QStringLiteral("macwindow"));
    EXPECT_FALSE(later->icon().isNull());
    QAction *inApplication = window->applicationMenu()->addAction(QStringLiteral("Something"));
    EXPECT_TRUE(inApplication->icon().isNull());
    // "Close Study" keeps the study browser's icon.
    for (QAction *item : menus.studyActions())
        if (item->text() == QStringLiteral("Close Study")) {
            EXPECT_TRUE(WorkstationMenus::imageName(item).isEmpty())
                << "the study items bring their own icon";
            EXPECT_FALSE(item->icon().isNull());
        }

    // A menu the bar loses comes back in its place at the next rebuild.
    window->menuBar()->removeAction(commandMenu(*window, QStringLiteral("Navigation & Orientation"))->menuAction());
    window->menuBar()->removeAction(commandMenu(*window, QStringLiteral("Reconstructions & 3D MPR"))->menuAction());
    ASSERT_TRUE(menus.refreshPending());
    menus.refreshNow();
    QStringList after;
    for (QAction *action : window->menuBar()->actions())
        if (action->isVisible())
            after << shownText(action->text());
    EXPECT_EQ(after, bar);

    // "Add Custom CT Window…" opens the editor over the window, seeded with
    // the CT pane's window; what it applies reaches that pane.
    const auto openEditor = [&]() -> CustomWindowEditor * {
        QAction *add = actionTitled(windows, QStringLiteral("Add Custom CT Window\u2026"));
        if (!add)
            return nullptr;
        menus.validate(windows);
        if (!add->isEnabled())
            return nullptr;
        add->trigger();
        QTest::qWait(100);
        for (QDialog *dialog : window->findChildren<QDialog *>())
            if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
                return dialog->findChild<CustomWindowEditor *>();
        return nullptr;
    };
    const auto typeInto = [](QLineEdit *field, const QString &text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    };
    const Vec2 before = study().intensity(ctPane).window();
    CustomWindowEditor *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->widthField()->text(), QString::number(double(before.x)));
    typeInto(editor->nameField(), QStringLiteral("Menu Window"));
    typeInto(editor->widthField(), QStringLiteral("640"));
    typeInto(editor->levelField(), QStringLiteral("60"));
    QTest::mouseClick(editor->primaryButton(), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(study().intensity(ctPane).window(), (Vec2{640, 60}));
    application.ctWindows().remove(QStringLiteral("Menu Window"));

    // An editor whose study closes while it is open applies to nothing.
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    const QPointer<CustomWindowEditor> open(editor);
    typeInto(editor->nameField(), QStringLiteral("Late Window"));
    window->session().renew();
    QTest::qWait(100);
    ASSERT_TRUE(open) << "the sheet stays over the window";
    QTest::mouseClick(open->primaryButton(), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_TRUE(application.ctWindows().preset(QStringLiteral("Late Window")).has_value()) << "the editor committed";
    application.ctWindows().remove(QStringLiteral("Late Window"));

    // Back on the launcher the bar has none of the five.
    window->session().renew();
    ASSERT_TRUE(waitFor([&] { return !window->session().workstation().showsScreen(); }, 5000));
    menus.refreshNow();
    EXPECT_TRUE(menus.commandMenus().empty());
    for (QAction *action : window->menuBar()->actions())
        EXPECT_FALSE(workstationMenuTitles().contains(action->text())) << action->text().toStdString();
}

TEST(WorkstationWindowTest, EachWindowsCommandMenusActOnItsOwnWorkspaces)
{
    Home home;
    TarnwellApp application;
    ViewerWindow *first = application.newWindow();
    ViewerWindow *second = application.newWindow();
    ASSERT_TRUE(showScreens({first, second}));
    first->workstationMenus().refreshNow();
    second->workstationMenus().refreshNow();
    QMenu *view = commandMenu(*first, QStringLiteral("View & Layout"));
    ASSERT_NE(view, nullptr);
    Workspace &firstStudy = first->session().workstation().workspace();
    Workspace &secondStudy = second->session().workstation().workspace();
    QAction *single = itemAt(view, {QStringLiteral("Layout"), QStringLiteral("1\u00D71")});
    ASSERT_NE(single, nullptr);
    // 1×1 enlarges the focused pane of its own window only.
    single->trigger();
    EXPECT_TRUE(firstStudy.rows().enlargedPane().has_value());
    EXPECT_FALSE(secondStudy.rows().enlargedPane().has_value());
    itemAt(view, {QStringLiteral("Layout"), QStringLiteral("3\u00D73")})->trigger();
    EXPECT_EQ(firstStudy.rows().preset(), (PaneGridPreset{3, 3, false}));
    EXPECT_EQ(secondStudy.rows().preset(), PaneGridPreset::quad());
    application.quit();
}

namespace inspectorwindow {

// Pixels of a hot colour map's upper half: red well above blue.
int hotPixels(const QImage &image, const QRect &region)
{
    return widgettest::countPixels(image, region, [](QColor c) { return c.red() > 170 && c.red() - c.blue() > 90; });
}

// Pixels bright enough to be overlay text on the black of a pane.
int brightPixels(const QImage &image, const QRect &region)
{
    return widgettest::countPixels(image, region, [](QColor c) { return c.lightness() > 120; });
}

} // namespace inspectorwindow

TEST_F(OpenStudy, TheInspectorBesideTheOpenPetCtDrivesItsPanes)
{
    Inspector *inspector = content->inspector();
    ASSERT_NE(inspector, nullptr);
    auto *column = qobject_cast<QScrollArea *>(content->commandColumn());
    ASSERT_NE(column, nullptr);
    ASSERT_TRUE(inspector->imageDisplaySection()->isExpanded());
    ASSERT_TRUE(inspector->measurementsSection()->isExpanded());
    EXPECT_EQ(inspector->imageDisplaySection()->title(), u"Image Display");
    EXPECT_EQ(inspector->measurementsSection()->title(), u"Measurements & ROI");
    // Below both toolbars.
    EXPECT_GT(inspector->mapTo(content, QPoint(0, 0)).y(),
              content->viewToolbar()->mapTo(content, QPoint(0, content->viewToolbar()->height())).y() - 1);

    // "Hide Text" hides the corner texts of every pane.
    Viewport *fused = pane(Pane::fused);
    ASSERT_NE(fused, nullptr);
    const QRect corner(fused->mapTo(window, QPoint(0, 0)), QSize(120, 40));
    column->ensureWidgetVisible(inspector->hideTextIcon());
    QTest::qWait(200);
    const int textBefore = inspectorwindow::brightPixels(window->grab().toImage(), corner);
    QTest::mouseClick(inspector->hideTextIcon(), Qt::LeftButton);
    EXPECT_FALSE(study().viewportTextVisible());
    QTest::qWait(400);
    const int textAfter = inspectorwindow::brightPixels(window->grab().toImage(), corner);
    EXPECT_GT(textBefore, 20) << "the corner shows text at first";
    EXPECT_LT(textAfter, textBefore / 4 + 1);
    QTest::mouseClick(inspector->hideTextIcon(), Qt::LeftButton);
    EXPECT_TRUE(study().viewportTextVisible());

    // The balance at its left end: the fused pane draws the CT alone and its
    // hot sphere goes.
    study().focus(Pane::fused);
    QTest::qWait(300);
    const QRect middle(fused->mapTo(window, QPoint(fused->width() / 5, fused->height() / 5)),
                       QSize(fused->width() * 3 / 5, fused->height() * 3 / 5));
    const int hotBefore = inspectorwindow::hotPixels(window->grab().toImage(), middle);
    QSlider *balance = inspector->balanceSlider();
    ASSERT_NE(balance, nullptr);
    column->ensureWidgetVisible(balance);
    ASSERT_TRUE(balance->isEnabled());
    balance->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_FLOAT_EQ(study().alpha(), 0.0f);
    QTest::qWait(600);
    QImage grab = window->grab().toImage();
    EXPECT_TRUE(grab.save(artifactPath(QStringLiteral("inspector-balance-ct.png"))));
    const int hotAfter = inspectorwindow::hotPixels(grab, middle);
    EXPECT_GT(hotBefore, 10) << "the fused pane shows the hot sphere at first";
    EXPECT_LT(hotAfter, hotBefore / 5 + 1);
    EXPECT_EQ(inspector->balancePercent()->text(), u"0%");
    // Back to the balanced fusion for what follows.
    study().alpha.set(0.5f);
    QTest::qWait(300);

    // A circle on the PET lists its row; a click on the row inspects it.
    Viewport *pet = pane(Pane::emission);
    ASSERT_NE(pet, nullptr);
    study().marks().tool.set(DrawTool::roi);
    QWidget *input = pet->inputView();
    const QPoint centre(input->width() / 2 + 40, input->height() / 2 - 30);
    drag(input, centre, centre + QPoint(18, 0));
    ASSERT_EQ(study().marks().measurements().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !inspector->rowGroups().empty(); }, 5000));
    MeasurementRow *row = inspector->rowGroups().front()->rows().front();
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return inspector->statisticsBox() != nullptr; }, 5000));
    EXPECT_EQ(inspector->statisticsBox()->title(), u"PET region statistics");
    ASSERT_TRUE(waitFor([&] {
        for (QLabel *label : inspector->statisticsBox()->findChildren<QLabel *>())
            if (label->text().endsWith(u" SUVbw") && label->text() != QString::fromUtf8("\u2014"))
                return true;
        return false;
    }, 20000)) << "the statistics arrive in SUVbw";

    // The row's dot in the mark's colour and the balance slider's handle, as pixels.
    // The rows are made again when the selection changes: waits for the
    // list to settle.
    QColor dot;
    QColor expected;
    const bool dotDrawn = waitFor([&] {
        row = inspector->rowGroups().front()->rows().front();
        column->ensureWidgetVisible(row);
        QTest::qWait(100);
        grab = window->grab().toImage();
        dot = grab.pixelColor(row->mapTo(window, row->dotCentre()));
        expected = row->dotColor();
        return nearColour(dot, expected, 50);
    }, 10000);
    EXPECT_TRUE(grab.save(artifactPath(QStringLiteral("inspector-beside-petct.png"))));
    EXPECT_TRUE(dotDrawn) << dot.name().toStdString() << " " << expected.name().toStdString();

    column->ensureWidgetVisible(balance);
    QTest::qWait(200);
    grab = window->grab().toImage();
    EXPECT_TRUE(grab.save(artifactPath(QStringLiteral("inspector-image-display.png"))));
    QStyleOptionSlider option;
    option.initFrom(balance);
    option.orientation = Qt::Horizontal;
    option.minimum = balance->minimum();
    option.maximum = balance->maximum();
    option.sliderPosition = balance->value();
    option.sliderValue = balance->value();
    const QRect handle = balance->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, balance);
    ASSERT_FALSE(handle.isEmpty());
    const QRect handleInWindow(balance->mapTo(window, handle.topLeft()), handle.size());
    EXPECT_GE(variedShare(grab.copy(handleInWindow)), 0.05) << "the handle is drawn";
}

TEST(WorkstationWindowTest, TheInspectorsMARControlsCorrectAScannedPhantomWithProgress)
{
    Home home;
    // Three slices of a scanned body with two metal rods.
    const martest::RodScan scan = martest::RodScan::testSize();
    std::vector<std::vector<float>> slices;
    for (std::uint64_t z = 0; z < 3; ++z)
        slices.push_back(scan.scan(z).scanned);
    const QString folder = home.folder.filePath(QStringLiteral("Rods"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(martest::writeCTSeries(folder, slices, scan.size, scan.spacing, 2.0f));

    TarnwellApp application;
    ViewerWindow *window = application.newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workstation &station = window->session().workstation();
    ASSERT_TRUE(widgettest::openThroughLauncher(station, folder));
    ASSERT_TRUE(waitFor([&] { return station.showsScreen() && !station.workspace().studies().loading(); }, 60000));
    auto *content = qobject_cast<WorkstationContent *>(station.currentScreen());
    ASSERT_NE(content, nullptr);
    Inspector *inspector = content->inspector();
    ASSERT_NE(inspector, nullptr);
    ASSERT_TRUE(waitFor([&] { return inspector->marControls() != nullptr; }, 5000)) << "a CT in HU offers MAR";
    MARControls *mar = inspector->marControls();
    qobject_cast<QScrollArea *>(content->commandColumn())->ensureWidgetVisible(mar);

    // The bar shows whenever the controller reports progress.
    MetalReduction &controller = metalReductionOf(*mar->source());
    bool barShown = false;
    QObject::connect(&controller, &MetalReduction::progressChanged, mar, [&] {
        if (controller.progress())
            barShown = barShown || !mar->progress()->isHidden();
    });
    QTest::mouseClick(mar->segment(MARStrength::high), Qt::LeftButton);
    EXPECT_TRUE(controller.enabled());
    EXPECT_TRUE(mar->segment(MARStrength::high)->isSelected());
    ASSERT_TRUE(waitFor([&] { return !controller.isWorking() && !controller.progress(); }, 120000))
        << "the correction did not end";
    QTest::qWait(300);
    const QImage grab = window->grab().toImage();
    EXPECT_TRUE(grab.save(artifactPath(QStringLiteral("inspector-mar.png"))));
    EXPECT_TRUE(barShown) << "the progress bar showed while the correction ran";
    EXPECT_TRUE(mar->progress()->isHidden());
    // Then the corrected image, or the controller's message in the bar's place.
    if (controller.display()) {
        EXPECT_TRUE(mar->message()->isHidden() || !controller.message().isEmpty());
    } else {
        ASSERT_FALSE(controller.message().isEmpty());
        EXPECT_FALSE(mar->message()->isHidden());
        EXPECT_EQ(mar->message()->text(), controller.message());
    }
}
