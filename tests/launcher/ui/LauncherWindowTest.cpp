// The launcher's main road in the application's real window (Xvfb, drawing
// with OpenGL once a study opens): an empty catalogue, an import cancelled
// while its progress shows, a generated PET/CT folder imported and launched
// by a double-click, and the way back through "Study Database" to a fresh
// launcher whose "Resume viewer" returns to the same workspace. On the way,
// albums and filters: an album created through "Create Album", the study row
// dragged onto its tab, a second album that is empty, and the filter popover
// hiding and showing the study; "Signed" set through the status cell and the
// Edit tile's sheet refusing an age; the row's context menu and its delete
// alert, cancelled; and at the end a second study compared with the first
// through "Compare With…". Reports: templates added through the Report
// tile's popover, a fill with its busy line, attached PDFs in the Report
// cell, the row menu's report entries, a cancelled fill and the "Study
// report" sheet. A second road: a removable medium with a DICOMDIR imported
// on its mount, and the study exported through the Export tile's popover.
// The screens are kept as artifacts/launcher-*.png in the build folder.

#include "TestPaths.h"
#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "base/TextFormat.h"
#include "base/Cancelled.h"
#include "database/StudyDatabase.h"
#include "launcher/AlbumDrop.h"
#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherEditing.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherServices.h"
#include "launcher/LauncherStatus.h"
#include "launcher/MediaWatch.h"
#include "launcher/LauncherState.h"
#include "launcher/ui/AlbumEditorSheet.h"
#include "launcher/ui/AlbumTabStrip.h"
#include "launcher/ui/ExportPopover.h"
#include "launcher/ui/ComparePickerSheet.h"
#include "launcher/ui/FilterPopover.h"
#include "launcher/ui/LauncherFilterForms.h"
#include "launcher/StatusColors.h"
#include "launcher/ui/LauncherHeader.h"
#include "launcher/ui/LauncherSheets.h"
#include "launcher/ui/LauncherTile.h"
#include "launcher/ReportRoad.h"
#include "launcher/ui/ReportCell.h"
#include "launcher/ui/ReportPopover.h"
#include "launcher/ui/StudyStatusMenu.h"
#include "launcher/ui/StudySummarySheet.h"
#include "launcher/ui/WorklistTable.h"
#include "reports/ReportFiles.h"
#include "reports/TemplateLibrary.h"
#include "support/WordFixture.h"
#include "launcher/ui/LauncherSeriesPreview.h"
#include "launcher/ui/LauncherWorkArea.h"
#include "launcher/SeriesPreviewState.h"
#include "launcher/ui/SeriesPreviewCard.h"
#include "launcher/ui/SeriesTagViewer.h"
#include "catalog/StudyFilters.h"
#include "launcher/ui/StudyEditSheet.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "launcher/ui/WorklistModel.h"
#include "platform/ItemChooser.h"
#include "platform/PlatformText.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/FakeVolumes.h"
#include "support/PetCtStudy.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// Stands in for the file dialog and answers at once: the callback runs before choose() returns, so
// an import begins within the click or key press that asked for it. A test has to set the answer
// before that click.
class ScriptedChooser final : public ItemChooser
{
public:
    QStringList answer;
    void choose(QWidget *, const QString &, std::function<void(const QStringList &)> chosen) override
    {
        chosen(answer);
    }
};

// The difference is that of the channel that differs the most, with alpha left out. (10, 20, 30)
// against (14, 20, 25) gives max(4, 0, 5) = 5. The thresholds in these tests are therefore steps
// of one channel on the scale of 0 to 255, not sums over three.
int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Joins the texts of the labels that show, so that a test can look for a sentence without knowing
// its label. The bar between them keeps a match from running across two labels. The search is for
// a part of the text: "1 study" would also be found inside "11 study".
QString labelTexts(const QWidget &widget)
{
    QStringList texts;
    // isVisibleTo asks whether a label would show if the given widget did, so a label on a hidden
    // page is left out even though findChildren returns it.
    for (const QLabel *label : widget.findChildren<QLabel *>())
        if (label->isVisibleTo(&widget))
            texts.append(label->text());
    return texts.join(u'|');
}

// The window with a popup laid over it where it stands on the screen; the
// popup's own grab goes to popupImage.
QImage windowWithPopup(QWidget &window, QWidget &popup, QImage &popupImage)
{
    // A popup is a window of its own, so the grab of the main window does not contain it. Both are
    // grabbed separately and put together here.
    popupImage = popup.grab().toImage();
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    // The offset is the difference of the two global origins, in points. The grabbed images carry
    // their device pixel ratio, so the painter works in points too, and no scaling by hand is
    // needed. A popup reaching past the window's edge is cut off there.
    painter.drawImage(QPointF(popup.mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0))), popupImage);
    return image;
}

// Where the grabs are kept: artifacts/ of the build folder.
QString artifactsFolder()
{
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    // mkpath also succeeds when the folder is already there, so the tests can run in any order and
    // add their images to the same folder.
    QDir().mkpath(artifacts);
    return artifacts;
}

// Finds a button by its exact text among those that show. A null result is also an answer: the
// first test uses it to check that "Resume viewer" is absent from a launcher with nothing to go
// back to.
QPushButton *button(const QWidget &widget, const QString &text)
{
    for (QPushButton *candidate : widget.findChildren<QPushButton *>())
        if (candidate->text() == text && candidate->isVisibleTo(&widget))
            return candidate;
    return nullptr;
}

// A temporary home for the application with the PET/CT study in its folder
// "PETCT"; the folder's path, empty when it could not be written.
QString homeWithPetCt(const QTemporaryDir &home)
{
    // An invalid temporary folder ends here, before the home is redirected. The caller has to
    // assert on the returned path, since it is the one sign of failure.
    if (!home.isValid())
        return {};
    // The home has to be redirected before TarnwellApp is built, because the catalogue and the
    // settings are looked up beneath it. The tests therefore call this first and create the
    // application afterwards.
    widgettest::useTemporaryHome(home);
    const QString petCt = home.filePath(QStringLiteral("PETCT"));
    if (!QDir().mkpath(petCt) || !dicomtest::writePetCtStudy(petCt))
        return {};
    return petCt;
}

// One long road in which the steps build on each other: the imported study is the row that is
// dragged, filtered, signed, edited and opened, and the sections put the table back to one listed
// row before the next begins. A step moved or removed changes what the later ones find.
TEST(LauncherWindow, ImportLaunchAndComeBack)
{
    // Declared before the application, and so destroyed after it: the folder is still there while
    // the application shuts down.
    QTemporaryDir home;
    const QString petCt = homeWithPetCt(home);
    ASSERT_FALSE(petCt.isEmpty());
    // This path is never created. The importer below knows it by comparing strings and does not
    // read it.
    const QString gate = home.filePath(QStringLiteral("gated"));
    const QString artifacts = artifactsFolder();

    TarnwellApp application;
    // The test keeps a share of the chooser so that it can change the answer between imports,
    // while the services use the same object.
    auto chooser = std::make_shared<ScriptedChooser>();
    // The two promises make a handshake between threads: "started" tells the test that the
    // importer has reported its progress, and "release" tells the importer to go on. Together they
    // hold the import at a known point for as long as the screen is examined.
    std::promise<void> started;
    std::promise<void> release;
    // A shared_future can be copied, so the lambda that captures it by value can be copied as
    // well. A plain future would make the lambda move-only, which std::function does not accept.
    std::shared_future<void> released = release.get_future().share();
    // This is a reference to the process-wide services, not a copy. They are changed after the
    // application is built, since its construction fills in seams of its own, and before the
    // window with its launcher is made.
    LauncherServices &services = LauncherServices::standard();
    services.itemChooser = chooser;
    // The gated item waits halfway through reading until the test lets it go.
    services.importer = [&started, released, gate](const QString &item, const StationConfiguration &settings,
                                                   std::stop_token stop, const ImportProgressReport &progress) {
        if (item != gate)
            return DatabaseFiles::importFiles(item, settings, stop, progress);
        // The progress is reported before "started" is set, so a test that has seen "started"
        // knows the report was made. Five of ten is the half that the bar later shows as 500.
        progress(ImportProgress{ImportProgress::Stage::reading, 5, 10});
        // A promise can be set once; a second import of the gated path in this test would throw
        // here.
        started.set_value();
        released.wait();
        // The gated import ends as cancelled whenever it is released, without looking at its stop
        // token. Other paths go to the real importer, which is given the token.
        throw Cancelled{};
    };

    ViewerWindow *window = application.newWindow();
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workstation &station = window->session().workstation();
    // The cast gives null when another screen stands in the window, so the assertion after it also
    // proves that the application starts in the launcher.
    auto *launcher = qobject_cast<StudyDatabaseLauncher *>(station.currentScreen());
    ASSERT_NE(launcher, nullptr);
    // An exposed window need not have finished its layout and painting. The short wait runs the
    // event loop so that the grab below shows the settled screen; the same pause stands before
    // many of the later grabs.
    QTest::qWait(100);

    // The empty catalogue.
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("0 studies")));
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("No studies imported")));
    EXPECT_EQ(button(*launcher, QStringLiteral("Resume viewer")), nullptr);
    QImage empty = window->grab().toImage();
    EXPECT_TRUE(empty.save(QDir(artifacts).filePath(QStringLiteral("launcher-empty.png"))));
    const QColor background = launcher->palette().color(QPalette::Window);
    QWidget *tileRow = launcher->findChild<QWidget *>(QStringLiteral("tileRow"));
    ASSERT_NE(tileRow, nullptr);
    const qreal ratio = empty.devicePixelRatio();
    // Reads the pixel under a point of a widget: the point goes from the widget to the window in
    // points, then to pixels by the ratio. With a ratio of 2, a point that maps to (100, 50) is
    // read at (200, 100). The image has to be a grab of the whole window.
    const auto at = [&](const QImage &image, const QWidget *widget, QPoint point) {
        const QPoint p = widget->mapTo(window, point);
        return image.pixelColor(int(p.x() * ratio), int(p.y() * ratio));
    };
    // The row's 4.5 % fill, right of the last tile but one.
    const QColor rowFill = at(empty, tileRow, QPoint(tileRow->width() / 2, tileRow->height() / 2));
    // A 4.5 % wash can move a channel by at most 0.045 × 255, about 11. A distance of 4 shows that
    // something was drawn, and the limit of 40 rules out a row painted solid.
    EXPECT_GE(distance(rowFill, background), 4) << "the tile row is filled";
    EXPECT_LE(distance(rowFill, background), 40);
    LauncherTile *importTile = launcher->header().tile(QStringLiteral("Import"));
    ASSERT_NE(importTile, nullptr);
    // Half the height keeps both samples away from the corners: the first lies on the tile's left
    // edge, the second four points further in, past the outline.
    const QColor outline = at(empty, importTile, QPoint(0, importTile->height() / 2));
    const QColor inside = at(empty, importTile, QPoint(4, importTile->height() / 2));
    EXPECT_GE(distance(outline, inside), 6) << "the tile's outline is drawn";
    QLabel *symbol = launcher->findChild<QLabel *>(QStringLiteral("emptySymbol"));
    ASSERT_NE(symbol, nullptr);
    // The copied rectangle is in pixels, so both its corner and its size are multiplied by the
    // ratio. symbolImage.rect() below is then in pixels as well.
    const QImage symbolImage = empty.copy(QRect(symbol->mapTo(window, QPoint(0, 0)) * ratio, symbol->size() * ratio));
    EXPECT_GT(widgettest::countPixels(symbolImage, symbolImage.rect(),
                                      [&](QColor c) { return distance(c, background) > 40; }),
              20)
        << "the empty state's symbol is drawn";

    // An import cancelled while its progress shows.
    chooser->answer = {gate};
    QTest::mouseClick(importTile, Qt::LeftButton);
    // This wait runs no events and blocks the interface thread. It returns because the click has
    // already started the import on another thread, and an importer running on this thread would
    // leave the test hanging.
    started.get_future().wait();
    auto *bar = launcher->findChild<QProgressBar *>(QStringLiteral("importProgress"));
    ASSERT_NE(bar, nullptr);
    // The report was made on the importer's thread and reaches the bar through the event loop, so
    // the value is waited for although "started" is already set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->value() == 500; }, 10000));
    QPushButton *cancel = button(*launcher, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());
    QTest::qWait(50);
    const QImage running = window->grab().toImage();
    EXPECT_TRUE(running.save(QDir(artifacts).filePath(QStringLiteral("launcher-importing.png"))));
    // With the bar at one half, a quarter of the way along is filled and three quarters is not.
    // Comparing the two points needs no knowledge of the style's colours.
    const QColor filled = at(running, bar, QPoint(bar->width() / 4, bar->height() / 2));
    const QColor unfilled = at(running, bar, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    EXPECT_GE(distance(filled, unfilled), 30) << "the bar's first half is filled";
    // Cancel is pressed while the importer still waits, and the importer is released afterwards.
    // In the other order the import could end before the click.
    QTest::mouseClick(cancel, Qt::LeftButton);
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->state().status().busy(); }, 10000));
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Import cancelled."));

    // The PET/CT folder, imported with Ctrl+O.
    chooser->answer = {petCt};
    // A shortcut works in the active window, and the key press needs a widget with focus to travel
    // through, so both are arranged before Ctrl+O is sent.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    launcher->table()->setFocus();
    QTest::keyClick(launcher->table(), Qt::Key_O, Qt::ControlModifier);
    // Were no import started, this wait would pass at once. The message checked next guards
    // against that, because the status line would still hold the sentence of the cancelled import.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->state().status().busy(); }, 60000));
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Indexed 1 study."));
    QTableView *table = launcher->table();
    // The catalogue is written in the background; its rows follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 1; }, 10000));
    // Nobody has clicked in the table yet: the launcher itself selects the study it has just
    // imported.
    EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {}));
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("1 study")));
    QTest::qWait(100);
    const QImage listed = window->grab().toImage();
    EXPECT_TRUE(listed.save(QDir(artifacts).filePath(QStringLiteral("launcher-window.png"))));
    // The modality chip in the accent colour.
    const QRect chipCell = table->visualRect(table->model()->index(0, WorklistModel::modality));
    const QImage chip = listed.copy(QRect(table->viewport()->mapTo(window, chipCell.topLeft()) * ratio, chipCell.size() * ratio));
    const QColor accent = currentAccentColor();
    // Text is drawn with softened edges, so few pixels have the pure accent colour. A distance
    // below 60 takes in the lighter and darker ones, and more than ten of them tell text from a
    // stray dot.
    EXPECT_GT(widgettest::countPixels(chip, chip.rect(), [&](QColor c) { return distance(c, accent) < 60; }), 10)
        << "the chip's text is drawn in the accent colour";

    // An album made through "Create Album": its tab appears at the end, selected.
    const auto createAlbum = [&](const QString &name) {
        QPushButton *create = button(*launcher, QStringLiteral("Create Album"));
        EXPECT_NE(create, nullptr);
        if (!create)
            return;
        QTest::mouseClick(create, Qt::LeftButton);
        AlbumEditorSheet *sheet = launcher->sheets().albumEditor();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QTest::keyClicks(sheet->nameField(), name);
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        // The sheet closes through the event loop after "Save". From here on its pointer must not
        // be used, and the sheets object is asked again instead.
        EXPECT_TRUE(QTest::qWaitFor([&] { return launcher->sheets().albumEditor() == nullptr; }, 5000));
    };
    createAlbum(QStringLiteral("Follow-up"));
    AlbumTabStrip *strip = launcher->albumTabs();
    ASSERT_EQ(strip->tabs().size(), 2u);
    // The tab of all studies comes first and new albums are appended, so index 0 stays "all" while
    // index 1 is the first album. The later sections count on these positions.
    AlbumTab *allTab = strip->tabs()[0];
    AlbumTab *albumTab = strip->tabs()[1];
    EXPECT_TRUE(albumTab->isSelected());
    EXPECT_EQ(launcher->state().albums().albumKey(), uuidText(*albumTab->albumID()));
    QTest::qWait(100);
    // Samples a tab near its lower right corner, to catch the fill rather than the title.
    const auto tabFill = [&](const QImage &image, const AlbumTab *tab) {
        return at(image, tab, QPoint(tab->width() - 8, tab->height() - 4));
    };
    const QImage created = window->grab().toImage();
    EXPECT_TRUE(created.save(QDir(artifacts).filePath(QStringLiteral("launcher-album-created.png"))));
    const QColor selectedFill = tabFill(created, albumTab);
    const QColor faintFill = tabFill(created, allTab);
    // Only the difference between the active and the inactive tab is checked, so the test holds
    // for any accent colour that stands out from the background.
    EXPECT_GE(distance(selectedFill, faintFill), 8) << "the active tab's accent fill";
    EXPECT_EQ(table->model()->rowCount(), 0) << "a new album is hand-picked and empty";

    // The study row dragged onto the album's tab, as the table's drag offers it.
    strip->setTreatDragsAsOwn(true);
    // The new album is empty, so the test goes back to all studies first. Without a row there
    // would be nothing for the model to pack into the drag data.
    QTest::mouseClick(allTab, Qt::LeftButton, {}, QPoint(20, 13));
    ASSERT_EQ(table->model()->rowCount(), 1);
    // mimeData hands its result to the caller, who has to delete it. Both events below keep the
    // bare pointer, so the data must live until the drop has been handled.
    std::unique_ptr<QMimeData> drag(table->model()->mimeData({table->model()->index(0, 0)}));
    ASSERT_NE(drag, nullptr);
    // Enter and drop are sent in the order a real drag would give. sendEvent returns after the tab
    // has handled the event, so the accepted flag and the highlight can be checked without
    // waiting.
    QDragEnterEvent enter(albumTab->rect().center(), Qt::CopyAction, drag.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(albumTab, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(albumTab->isDropTarget());
    QTest::qWait(50);
    const QImage hovered = window->grab().toImage();
    EXPECT_TRUE(hovered.save(QDir(artifacts).filePath(QStringLiteral("launcher-album-drop.png"))));
    // The faint fill of an inactive tab is the common reference. If the active tab's fill lies 12
    // away from it, the drop target's must lie at least 20 away.
    EXPECT_GE(distance(tabFill(hovered, albumTab), faintFill), distance(selectedFill, faintFill) + 8)
        << "the drop target's stronger fill";
    QDropEvent dropped(QPointF(albumTab->rect().center()), Qt::CopyAction, drag.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(albumTab, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_TRUE(allTab->isSelected()) << "the drop leaves the active tab";
    QCoreApplication::processEvents();
    // The tab is looked up again once pending events have run, because a changed album may give
    // the strip new tab widgets. The later clicks also go through tabs() rather than the older
    // pointers.
    albumTab = strip->tabs()[1];
    EXPECT_FALSE(albumTab->isDropTarget());
    QTest::mouseClick(albumTab, Qt::LeftButton, {}, QPoint(20, 13));
    EXPECT_EQ(table->model()->rowCount(), 1) << "the album now holds the study";

    // A second album, empty.
    createAlbum(QStringLiteral("Empty one"));
    ASSERT_EQ(strip->tabs().size(), 3u);
    // Like the first album, the new one becomes the active tab, so the empty-album sentences
    // checked next are the ones for this tab.
    EXPECT_TRUE(strip->tabs()[2]->isSelected());
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("Empty album")));
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("Drag study rows from All Studies onto this album tab.")));
    QTest::mouseClick(strip->tabs()[0], Qt::LeftButton, {}, QPoint(20, 13));
    ASSERT_EQ(table->model()->rowCount(), 1);
    table->selectRow(0);

    // The filter popover under its tile: Modality "MR" hides the PET/CT study, "Clear" brings it back.
    LauncherTile *filterTile = launcher->header().tile(QStringLiteral("Filter"));
    ASSERT_NE(filterTile, nullptr);
    QTest::mouseClick(filterTile, Qt::LeftButton);
    FilterPopover *popover = launcher->header().filterPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    // The tile's last row of pixels lies at height - 1. The popover's top has to be further down
    // the screen than that, so it may touch the tile but not cover it.
    EXPECT_GT(popover->y(), filterTile->mapToGlobal(QPoint(0, filterTile->height() - 1)).y());
    // Halving odd widths can shift either centre by a point, hence the tolerance of two.
    EXPECT_LE(std::abs(popover->geometry().center().x() - filterTile->mapToGlobal(filterTile->rect().center()).x()), 2);
    QLineEdit *modality = popover->fields()->field(QStringLiteral("Modality"));
    ASSERT_NE(modality, nullptr);
    // The filter acts while the text is being typed: no Return is sent, and the empty table is
    // checked directly after the keys.
    QTest::keyClicks(modality, QStringLiteral("MR"));
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("No matching studies")));
    EXPECT_TRUE(filterTile->isActive());
    QTest::qWait(100);
    QImage popoverImage;
    const QImage filtered = windowWithPopup(*window, *popover, popoverImage);
    EXPECT_TRUE(filtered.save(QDir(artifacts).filePath(QStringLiteral("launcher-filter-popover.png"))));
    const qreal popoverRatio = popoverImage.devicePixelRatio();
    // The first row of pixels in the middle of the popover belongs to its frame, and six points
    // lower lies its inside. The popover has an image and a ratio of its own, apart from the
    // window's.
    const QColor frameEdge = popoverImage.pixelColor(int(popover->width() / 2 * popoverRatio), 0);
    const QColor frameInside = popoverImage.pixelColor(int(popover->width() / 2 * popoverRatio), int(6 * popoverRatio));
    EXPECT_GE(distance(frameEdge, frameInside), 40) << "the popover's frame is drawn";
    // "Clear" empties the filter but leaves the popover open. "Done" is what closes it, and that
    // happens through the event loop.
    QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_FALSE(filterTile->isActive());
    QTest::mouseClick(popover->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->header().filterPopover() == nullptr; }, 5000));
    // The filter took the row out of the table and its selection with it, so the row is selected
    // anew once it is back.
    table->selectRow(0);

    // "Signed" through the status cell's menu: the dot in the green constant,
    // the row washed at 14 %, and the accent outline once selected.
    table->clearSelection();
    QTest::qWait(50);
    const QRect reportCell = table->visualRect(table->model()->index(0, WorklistModel::report));
    const QImage unstatused = window->grab().toImage();
    // The colour of the plain row is taken in the Report cell, which is empty because the study
    // has no reports. The same point is read again after the status is set, so only the wash can
    // account for the difference.
    const QColor plainRow = at(unstatused, table->viewport(), reportCell.center());
    const QRect statusCell = table->visualRect(table->model()->index(0, WorklistModel::status));
    // The click returns while the menu stays open, which lets the test reach the menu's actions. A
    // menu that ran its own loop would hold the test here.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, statusCell.center());
    QMenu *statusMenu = launcher->table()->statusMenu().menu();
    ASSERT_NE(statusMenu, nullptr);
    ASSERT_GE(statusMenu->actions().size(), 4);
    ASSERT_EQ(statusMenu->actions()[3]->text(), QStringLiteral("Signed"));
    // Triggering an action runs its command but does not close the menu as a click would, so the
    // menu is closed by hand. The row menus further down are treated the same way.
    statusMenu->actions()[3]->trigger();
    statusMenu->close();
    // The built-in colours follow the order of the menu: index 3 is "Signed" in both lists.
    const StatusRGB green = StatusColors::builtIn()[3].color;
    const QColor signedGreen = QColor::fromRgbF(green.red, green.green, green.blue);
    // The tint is read from the model and waited for, since the status may be stored and listed
    // after the menu action has returned.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return table->model()->index(0, 0).data(WorklistModel::statusTintRole).value<QColor>() == signedGreen; },
        5000));
    // The click on the status cell may have selected the row, and a selection's own colour would
    // cover the wash that is measured next.
    table->clearSelection();
    QTest::qWait(100);
    const QImage statused = window->grab().toImage();
    EXPECT_TRUE(statused.save(QDir(artifacts).filePath(QStringLiteral("launcher-status-signed.png"))));
    const QColor washedRow = at(statused, table->viewport(), reportCell.center());
    // The row keeps 86 % of its colour and takes 14 % of the status colour. A channel of 250 with
    // a tint of 50 becomes 0.86 × 250 + 0.14 × 50 = 222. The checks allow a difference of 3 for
    // rounding on the way to the screen.
    const auto washedChannel = [](int base, int tint) { return int(std::lround(0.86 * base + 0.14 * tint)); };
    EXPECT_GE(distance(washedRow, plainRow), 6) << "the row is washed";
    EXPECT_LE(std::abs(washedRow.green() - washedChannel(plainRow.green(), signedGreen.green())), 3);
    EXPECT_LE(std::abs(washedRow.red() - washedChannel(plainRow.red(), signedGreen.red())), 3);
    // The dot's centre lies ten points from the cell's left edge and at half its height. The
    // colour is compared with the status constant itself, not with the washed one.
    const QPoint dotCentre(statusCell.left() + 4 + 6, statusCell.center().y());
    EXPECT_LE(distance(at(statused, table->viewport(), dotCentre), signedGreen), 12) << "the dot in the green constant";
    table->selectRow(0);
    QTest::qWait(100);
    const QImage outlined = window->grab().toImage();
    EXPECT_TRUE(outlined.save(QDir(artifacts).filePath(QStringLiteral("launcher-status-selected.png"))));
    // The outline is judged by comparison: the row's top edge must come closer to the accent
    // colour than a point four points lower in the same column. The wash lies under both and so
    // does not decide the result.
    const QColor rowEdge = at(outlined, table->viewport(), QPoint(reportCell.center().x(), reportCell.top()));
    const QColor rowInside = at(outlined, table->viewport(), QPoint(reportCell.center().x(), reportCell.top() + 4));
    EXPECT_LT(distance(rowEdge, accent), distance(rowInside, accent)) << "the accent outline at the row's edge";

    // The Edit tile's sheet: a bad age shows the red message and the sheet stays.
    LauncherTile *editTile = launcher->header().tile(QStringLiteral("Edit"));
    ASSERT_NE(editTile, nullptr);
    // The tile can be pressed because the row was selected again just above; the edit sheet needs
    // a study.
    ASSERT_TRUE(editTile->isEnabled());
    QTest::mouseClick(editTile, Qt::LeftButton);
    // The sheet need not be there when the click returns, so its appearance is waited for instead
    // of being asserted at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->sheets().editSheet() != nullptr; }, 10000));
    StudyEditSheet *editSheet = launcher->sheets().editSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editSheet));
    QTest::qWait(100);
    QImage sheetImage;
    const QImage withSheet = windowWithPopup(*window, *editSheet, sheetImage);
    EXPECT_TRUE(withSheet.save(QDir(artifacts).filePath(QStringLiteral("launcher-edit-sheet.png"))));
    const qreal sheetRatio = sheetImage.devicePixelRatio();
    const QColor sheetFill = sheetImage.pixelColor(int(editSheet->width() / 2 * sheetRatio), int(8 * sheetRatio));
    EXPECT_LE(distance(sheetFill, editSheet->palette().color(QPalette::Window)), 4) << "the sheet's own background";
    // Counts matching pixels in an area given in the sheet's points. With a ratio of 2, an area
    // 100 by 24 at (10, 20) is searched as 200 by 48 at (20, 40).
    const auto sheetPixels = [&](const QImage &image, QRect area, auto accept) {
        return widgettest::countPixels(image, QRect(area.topLeft() * sheetRatio, area.size() * sheetRatio), accept);
    };
    // geometry() is measured in the parent's coordinates and used here as a place in the sheet.
    // That fits while the field's parent starts at the sheet's upper left corner, so a nested
    // container would need a mapping.
    const QRect fieldArea(editSheet->textField(MetadataEdit::age)->geometry());
    EXPECT_GT(sheetPixels(sheetImage, fieldArea, [&](QColor c) { return distance(c, sheetFill) > 20; }), 20)
        << "the Age field's frame is drawn";
    QLineEdit *ageField = editSheet->textField(MetadataEdit::age);
    // The text already in the field is selected first so that typing replaces it. A DICOM age has
    // three digits and a unit letter, so the four digits of 1000 fit neither form that the message
    // names.
    ageField->selectAll();
    QTest::keyClicks(ageField, QStringLiteral("1000"));
    QTest::mouseClick(editSheet->saveButton(), Qt::LeftButton);
    QLabel *editError = editSheet->errorLabel();
    // The age is checked within the click on "Save", so the message can be looked for without a
    // wait.
    ASSERT_TRUE(editError->isVisible());
    EXPECT_EQ(editError->text(), QStringLiteral("Enter an age in years or use DICOM age format, such as 006M."));
    QTest::qWait(100);
    const QImage refused = editSheet->grab().toImage();
    EXPECT_TRUE(refused.save(QDir(artifacts).filePath(QStringLiteral("launcher-edit-sheet-refused.png"))));
    // A pixel counts as red when its red channel is above 150 and the other two are below 110.
    // Ordinary dark or light text fails this in either scheme.
    EXPECT_GT(sheetPixels(refused, editError->geometry(),
                          [](QColor c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; }),
              10)
        << "the message is drawn in red";
    EXPECT_EQ(launcher->sheets().editSheet(), editSheet) << "the sheet stays";
    QTest::mouseClick(editSheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->sheets().editSheet() == nullptr; }, 5000));
    // Closing the sheet must also clear the record being edited, or the state would still hold an
    // edit that no sheet shows.
    EXPECT_FALSE(launcher->state().editing().editRecord());
    table->selectRow(0);

    // A right click on the study row: the one-study menu over the window.
    const QRect rowCell = table->visualRect(table->model()->index(0, WorklistModel::patientID));
    table->clearSelection();
    // A context menu event carries two positions: the local one finds the row, and the global one
    // is where the menu can open. It goes to the viewport, the widget a real click in the table
    // would reach.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCell.center(),
                                 table->viewport()->mapToGlobal(rowCell.center()));
    QCoreApplication::sendEvent(table->viewport(), &rightClick);
    EXPECT_EQ(launcher->state().listing().selection().size(), 1) << "the clicked row alone is selected";
    QMenu *rowMenu = launcher->table()->rowMenu();
    ASSERT_NE(rowMenu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rowMenu));
    QStringList menuTitles;
    // A single & in an action's text marks a shortcut letter in Qt, so the titles are compared as
    // shown. This matters for "Anonymize & Export…". Separators become "-" so that the grouping is
    // compared too.
    for (const QAction *action : rowMenu->actions())
        menuTitles.append(action->isSeparator() ? QStringLiteral("-") : shownText(action->text()));
    // The exact order is part of the check. Later steps pick entries by position: 0 for launching,
    // 1 for comparing, here and after the second import, and the last one for deleting.
    EXPECT_EQ(menuTitles,
              (QStringList{QStringLiteral("Launch Study"), QStringLiteral("Compare With…"),
                           QStringLiteral("Edit Study Info"), QStringLiteral("Add Study to Album"),
                           QStringLiteral("-"), QStringLiteral("Write Report"), QStringLiteral("Attach Report…"),
                           QStringLiteral("-"), QStringLiteral("Export Study (DICOM)…"),
                           QStringLiteral("Anonymize & Export…"), QStringLiteral("Reveal in File Manager"),
                           QStringLiteral("-"), QStringLiteral("Delete Study")}));
    EXPECT_FALSE(rowMenu->actions()[1]->isEnabled()) << "one study in the worklist: nothing to compare with";
    EXPECT_TRUE(rowMenu->actions()[0]->isEnabled());
    QTest::qWait(100);
    QImage menuImage;
    const QImage withMenu = windowWithPopup(*window, *rowMenu, menuImage);
    EXPECT_TRUE(withMenu.save(QDir(artifacts).filePath(QStringLiteral("launcher-row-menu.png"))));
    // The background is read in the middle just above the lower edge, and the titles are then the
    // pixels that differ clearly from it.
    const QColor menuFill = menuImage.pixelColor(menuImage.width() / 2, menuImage.height() - 3);
    EXPECT_GT(widgettest::countPixels(menuImage, menuImage.rect(), [&](QColor c) { return distance(c, menuFill) > 60; }),
              200)
        << "the menu's titles are drawn";

    // "Delete Study": the alert over the window; "Cancel" keeps the row.
    QAction *deleteEntry = rowMenu->actions().last();
    ASSERT_TRUE(deleteEntry->isEnabled());
    // trigger() returns although the alert is open, so the alert does not block its caller. The
    // menu is closed next, and the alert is taken once the menu has gone.
    deleteEntry->trigger();
    rowMenu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->table()->rowMenu() == nullptr; }, 5000));
    QMessageBox *deleteAlert = launcher->sheets().deleteAlert();
    ASSERT_NE(deleteAlert, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(deleteAlert));
    EXPECT_EQ(deleteAlert->text(), QStringLiteral("Delete study from the database?"));
    QTest::qWait(100);
    QImage alertImage;
    const QImage withAlert = windowWithPopup(*window, *deleteAlert, alertImage);
    EXPECT_TRUE(withAlert.save(QDir(artifacts).filePath(QStringLiteral("launcher-delete-alert.png"))));
    QPushButton *keep = button(*deleteAlert, QStringLiteral("Cancel"));
    ASSERT_NE(keep, nullptr);
    QTest::mouseClick(keep, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->sheets().deleteAlert() == nullptr; }, 5000));
    EXPECT_EQ(table->model()->rowCount(), 1);
    // Cancelling must also withdraw the request to delete from the state, beyond closing the alert
    // and keeping the row.
    EXPECT_FALSE(launcher->state().deleting().deletePresented());
    table->selectRow(0);

    // A double-click opens the study in the workstation.
    const QRect nameCell = table->visualRect(table->model()->index(0, WorklistModel::patientID));
    EXPECT_EQ(launcher->state().listing().selectedRows().size(), 1u);
    // As a person double-clicks: press, release, then the second press.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, nameCell.center());
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, nameCell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, nameCell.center());
    // The extra presses must leave the row selected and not toggle it, since the double-click
    // opens the study that is selected.
    EXPECT_EQ(launcher->state().listing().selectedRows().size(), 1u);
    // Opening may already have finished or may still be running when the click returns. Either is
    // right, but one of them has to hold, or the double-click started nothing.
    EXPECT_TRUE(launcher->state().status().busy() || station.showsScreen());
    // The viewer can appear before the images are read, so both conditions are waited for. The
    // text after it is put together only if the wait fails, and it asks for the launcher anew
    // because the screen may have changed by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.showsScreen() && !station.workspace().studies().loading(); }, 60000))
        << "the study did not open within 60 s: "
        << (qobject_cast<StudyDatabaseLauncher *>(station.currentScreen())
                ? qobject_cast<StudyDatabaseLauncher *>(station.currentScreen())
                        ->state()
                        .status()
                        .message()
                        .value_or(QStringLiteral("(no message)"))
                        .toStdString()
                    + (qobject_cast<StudyDatabaseLauncher *>(station.currentScreen())->state().status().busy()
                           ? " busy"
                           : " idle")
                : std::string("workstation shown"));
    // The address is kept to compare it after the way back. The same address shows that the viewer
    // was resumed with its workspace and not loaded a second time.
    Workspace *opened = &station.workspace();
    EXPECT_FALSE(opened->volumes().empty());
    EXPECT_EQ(qobject_cast<StudyDatabaseLauncher *>(station.currentScreen()), nullptr);
    QTest::qWait(300);

    // "Study Database": a fresh launcher, and "Resume viewer" back to the same workspace.
    QPushButton *databaseButton = button(*station.currentScreen(), QStringLiteral("Study Database"));
    ASSERT_NE(databaseButton, nullptr);
    QTest::mouseClick(databaseButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !station.showsScreen(); }, 5000));
    auto *fresh = qobject_cast<StudyDatabaseLauncher *>(station.currentScreen());
    ASSERT_NE(fresh, nullptr);
    // The new launcher starts clean, without the selection or the message of the earlier one,
    // although the workspace behind it is kept.
    EXPECT_TRUE(fresh->state().listing().selection().isEmpty());
    EXPECT_FALSE(fresh->state().status().message());
    QPushButton *resume = button(*fresh, QStringLiteral("Resume viewer"));
    ASSERT_NE(resume, nullptr);
    QTest::mouseClick(resume, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.showsScreen(); }, 5000));
    EXPECT_EQ(&station.workspace(), opened);
    EXPECT_FALSE(station.workspace().volumes().empty());

    // A second study of the patient: "Compare With…" opens the sheet, and
    // "Compare" opens both in the comparison layout.
    const QString prior = home.filePath(QStringLiteral("PETCT-prior"));
    ASSERT_TRUE(QDir().mkpath(prior));
    // The argument 2 makes the generated folder a different study. The worklist is expected to
    // grow to two rows, which importing the first study again would not show.
    ASSERT_TRUE(dicomtest::writePetCtStudy(prior, 2));
    databaseButton = button(*station.currentScreen(), QStringLiteral("Study Database"));
    ASSERT_NE(databaseButton, nullptr);
    QTest::mouseClick(databaseButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !station.showsScreen(); }, 5000));
    auto *third = qobject_cast<StudyDatabaseLauncher *>(station.currentScreen());
    ASSERT_NE(third, nullptr);
    // The folder is handed straight to the launcher, as the chooser was already tried at the start
    // of this road.
    third->importItems({prior});
    // The import can be over before the catalogue's new row is listed, so both are waited for.
    // Either alone would let the next lines meet a table with one row.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !third->state().status().busy() && third->table()->model()->rowCount() == 2; }, 60000));
    QTableView *twoRows = third->table();
    QTest::qWait(100);
    // Whichever study comes first in the table will do: the picker offers the other one.
    const QRect firstRow = twoRows->visualRect(twoRows->model()->index(0, WorklistModel::patientID));
    QContextMenuEvent secondClick(QContextMenuEvent::Mouse, firstRow.center(),
                                  twoRows->viewport()->mapToGlobal(firstRow.center()));
    QCoreApplication::sendEvent(twoRows->viewport(), &secondClick);
    QMenu *studyMenu = third->table()->rowMenu();
    ASSERT_NE(studyMenu, nullptr);
    QAction *compareWith = studyMenu->actions()[1];
    ASSERT_EQ(shownText(compareWith->text()), QStringLiteral("Compare With…"));
    // The same entry was off while the worklist held one study; the second study is what turns it
    // on.
    ASSERT_TRUE(compareWith->isEnabled());
    compareWith->trigger();
    studyMenu->close();
    ComparePickerSheet *picker = third->sheets().comparePicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    // Two studies are listed and one was clicked, so one candidate remains. A study is not offered
    // for comparison with itself.
    ASSERT_EQ(picker->list()->count(), 1);
    EXPECT_FALSE(picker->compareButton()->isEnabled());
    picker->list()->setCurrentRow(0);
    EXPECT_TRUE(picker->compareButton()->isEnabled());
    QTest::qWait(100);
    QImage pickerImage;
    const QImage withPicker = windowWithPopup(*window, *picker, pickerImage);
    EXPECT_TRUE(withPicker.save(QDir(artifacts).filePath(QStringLiteral("launcher-compare-picker.png"))));
    const QRect pickedRow = picker->list()->visualItemRect(picker->list()->item(0));
    // The sample lies six points in from the row's right end, to miss the text, and is mapped from
    // the list's viewport to the sheet whose image is read.
    const QPoint inRow = picker->list()->viewport()->mapTo(picker, QPoint(pickedRow.right() - 6, pickedRow.center().y()));
    const qreal pickerRatio = pickerImage.devicePixelRatio();
    const QColor highlighted = pickerImage.pixelColor(int(inRow.x() * pickerRatio), int(inRow.y() * pickerRatio));
    const QColor highlight = picker->list()->palette().color(QPalette::Highlight);
    EXPECT_LE(distance(highlighted, highlight), 40) << "the selected row is highlighted";
    // Twenty points under the only row the list is empty. This point must stay clearly away from
    // the highlight colour, which rules out a list painted in it as a whole.
    const QPoint belowRows = picker->list()->viewport()->mapTo(picker, QPoint(pickedRow.right() - 6, pickedRow.bottom() + 20));
    EXPECT_GE(distance(pickerImage.pixelColor(int(belowRows.x() * pickerRatio), int(belowRows.y() * pickerRatio)), highlight),
              60)
        << "only that row";
    QTest::mouseClick(picker->compareButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.showsScreen() && !station.workspace().studies().loading(); }, 60000));
    EXPECT_TRUE(station.workspace().rows().comparing());
    EXPECT_EQ(station.workspace().rows().preset(), (PaneGridPreset{2, 4, false}));
    QTest::qWait(300);
    EXPECT_TRUE(window->grab().toImage().save(QDir(artifacts).filePath(QStringLiteral("launcher-compared.png"))));

    // The standard services outlive this test, while the replaced importer refers to a promise
    // that is local to it. The defaults are put back before the locals go, so that no later test
    // calls into them.
    services = LauncherServices{};
    application.quit();
}

// The report commands in the real window, over the real report code with the
// template library in a temporary folder and a recording opener.
TEST(LauncherWindow, ReportsFromTheTileTheCellAndTheSummary)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    widgettest::useTemporaryHome(home);
    const QString artifacts = artifactsFolder();
    // One study in the catalogue before the application reads it.
    StudyRecord record;
    // The fields are chosen to be found again: patient, title and ID in the summary, the name in
    // the filled template, and the single file as "Indexed files: 1". The comment is left empty.
    // The study's folder and file are named but not created by the test.
    record.id = QStringLiteral("1.2.840.99.1");
    record.patient = QStringLiteral("Doe^Jane");
    record.patientID = QStringLiteral("P-7");
    record.age = QStringLiteral("061Y");
    record.date = QStringLiteral("2024-05-03");
    record.title = QStringLiteral("PET/CT Whole Body");
    record.folder = home.filePath(QStringLiteral("study"));
    record.files = {home.filePath(QStringLiteral("study/1.dcm"))};
    // The catalogue's folder is needed twice: to write the catalogue before the application
    // starts, and later to look into the "Reports" folder beside it.
    const QString base = QFileInfo(StudyDatabase::defaultFile()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(base));
    ASSERT_TRUE(wordtest::writeBytes(StudyDatabase::defaultFile(), StudyRecord::encodeCatalogue({record})));
    const QString library = home.filePath(QStringLiteral("Report Templates"));
    const QString chosen = home.filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QString clinic = chosen + QStringLiteral("/Clinic Report.docx");
    // The template is a small Word archive with one paragraph. Its placeholder must come back as
    // "Patient: Doe^Jane" in the filled copy.
    ASSERT_TRUE(wordtest::writeArchive(
        clinic, wordtest::minimalEntries(wordtest::paragraph({QStringLiteral("Patient: {{PatientName}}")}))));

    TarnwellApp application;
    LauncherServices &services = LauncherServices::standard();
    // The real fill is wrapped below. Calling an empty function there would throw, so its presence
    // is asserted first.
    ASSERT_TRUE(services.reports.fillTemplate) << "the application fills the report seams";
    services.reports.listTemplates = [library] { return TemplateLibrary::availableTemplates(library); };
    services.reports.importTemplate = [library](QString source, std::stop_token stop) {
        return TemplateLibrary::importTemplate(source, library, stop);
    };
    // A fill waits at its start until the test lets it go.
    std::atomic<int> gate = 0; // 0 open, 1 holding, 2 held a fill
    // The real function is copied before the seam is replaced; otherwise the wrapper would end up
    // calling itself.
    const auto realFill = services.reports.fillTemplate;
    services.reports.fillTemplate = [&gate, realFill](QString path, StudyRecord study, QString into,
                                                      StationConfiguration configuration, std::stop_token stop) {
        if (gate == 1) {
            gate = 2;
            // There are two ways out: the test opens the gate, or "Cancel" raises the stop token.
            // Without the second, a cancelled fill would wait here until the test changed the
            // gate.
            while (gate == 2 && !stop.stop_requested())
                QThread::yieldCurrentThread();
        }
        // The stop is looked at after the gate and before the real fill, so a fill cancelled while
        // it waits has not written anything yet.
        if (stop.stop_requested())
            throw Cancelled();
        return realFill(path, study, into, configuration, stop);
    };
    QStringList opened;
    QStringList revealed;
    // The opener notes the path and reports success at once, so no outside program is started and
    // the launcher goes on as after a real opening.
    services.reports.openFile = [&opened](QString path, std::function<void(bool)> done) {
        opened << path;
        done(true);
    };
    services.reports.reveal = [&revealed](QString path) { revealed << path; };
    QStringList answer;
    QStringList filters;
    // Captures by reference, so the test can change the answer before each command, and the filter
    // that each command asked for can be checked afterwards.
    services.chooseReportFiles = [&](QWidget *, const QString &filter, bool, const QString &) {
        filters << filter;
        return answer;
    };
    QString summaryFile = home.filePath(QStringLiteral("Study report.txt"));
    // The target is held by reference as well. This lets the test aim the first save at a folder
    // and the second at a proper file without replacing the seam.
    services.chooseSummaryFile = [&summaryFile](QWidget *, const QString &proposed) {
        EXPECT_EQ(proposed, QStringLiteral("Study report.txt"));
        return summaryFile;
    };

    ViewerWindow *window = application.newWindow();
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *launcher = qobject_cast<StudyDatabaseLauncher *>(window->session().workstation().currentScreen());
    ASSERT_NE(launcher, nullptr);
    QTableView *table = launcher->table();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 1; }, 10000));
    table->selectRow(0);
    LauncherTile *reportTile = launcher->header().tile(QStringLiteral("Report"));
    ASSERT_NE(reportTile, nullptr);
    // Gives a result to assert on, because a wait that ran out has to stop the test. It also
    // passes when nothing was started, so the callers check the message that follows.
    const auto idle = [&] { return QTest::qWaitFor([&] { return !launcher->state().status().busy(); }, 30000); };
    // Returns the popover that is open, or presses the tile to open one. Commands from the popover
    // close it, so later sections ask again instead of keeping the old pointer.
    const auto popover = [&]() -> ReportPopover * {
        if (!launcher->header().reportPopover())
            QTest::mouseClick(reportTile, Qt::LeftButton);
        ReportPopover *shown = launcher->header().reportPopover();
        if (shown) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        }
        return shown;
    };
    // Disabled entries get " (off)" after their text, so one comparison of lists checks both
    // titles and state.
    const auto menuTexts = [](const QMenu &menu) {
        QStringList texts;
        for (const QAction *action : menu.actions())
            texts << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return texts;
    };
    // Hidden entries are counted too, so a folder left behind under a hidden name by a failed or
    // cancelled fill would be noticed. A "Reports" folder that does not exist yet gives an empty
    // list.
    const auto reportFolders = [&] {
        return QDir(base + QStringLiteral("/Reports")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    // No templates yet; a template added through the popover is listed at once.
    ReportPopover *shown = popover();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(menuTexts(*shown->templateMenu()), QStringList{QStringLiteral("No saved templates (off)")});
    QTest::qWait(100);
    QImage popoverImage;
    EXPECT_TRUE(windowWithPopup(*window, *shown, popoverImage)
                    .save(QDir(artifacts).filePath(QStringLiteral("launcher-report-popover.png"))));
    // The chooser answers within the click, so the file has to be set before the entry is pressed.
    answer = {clinic};
    QTest::mouseClick(shown->entry(QStringLiteral("Add / Save Report Template…")), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return launcher->header().reportPopover() == nullptr; }, 5000))
        << "the entry closed the popover";
    EXPECT_EQ(filters.last(), QStringLiteral("Report templates (*.docx *.pages)"));
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Added 1 report template."));
    // A damaged template put into the folder meanwhile: listed on the next press.
    ASSERT_TRUE(wordtest::writeArchive(library + QStringLiteral("/Damaged.docx"),
                                       {{QStringLiteral("word/document.xml"),
                                         wordtest::document(wordtest::paragraph({QStringLiteral("x")}))}}));
    shown = popover();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(menuTexts(*shown->templateMenu()),
              (QStringList{QStringLiteral("Clinic Report.docx"), QStringLiteral("Damaged.docx")}));

    // The fill: the busy bar and "Cancel" while it runs, then attached and opened.
    gate = 1;
    shown->templateMenu()->actions()[0]->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return launcher->header().reportPopover() == nullptr; }, 5000));
    // A value of 2 proves that the fill has been reached and is held there, so the busy line
    // cannot vanish while it is examined.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate == 2; }, 10000));
    auto *bar = launcher->findChild<QProgressBar *>(QStringLiteral("importProgress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(launcher->state().status().busy());
    ASSERT_NE(button(*launcher, QStringLiteral("Cancel")), nullptr);
    QTest::qWait(100);
    EXPECT_TRUE(window->grab().save(QDir(artifacts).filePath(QStringLiteral("launcher-report-busy.png"))));
    gate = 0;
    ASSERT_TRUE(idle());
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Attached Clinic Report.docx"));
    // Filling a template opens the result once. The count is compared again after the failed fill,
    // the cancelled one and the attachments, none of which may add to it.
    ASSERT_EQ(opened.size(), 1);
    // The filled report as another reader sees it.
    const auto text = wordtest::textAndBreaks(opened.front(), QStringLiteral("word/document.xml"));
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text.front().second, QStringLiteral("Patient: Doe^Jane"));
    EXPECT_EQ(reportFolders().size(), 1);

    // The damaged template: its sentence, nothing more under Reports.
    shown = popover();
    ASSERT_NE(shown, nullptr);
    shown->templateMenu()->actions()[1]->trigger();
    ASSERT_TRUE(idle());
    // The failure reaches the user as a sentence on the status line, and the unchanged count below
    // shows that the failed fill took back whatever it had begun.
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("This file is missing the main Word document."));
    EXPECT_EQ(reportFolders().size(), 1);

    // A fill cancelled from the status line leaves nothing.
    gate = 1;
    shown = popover();
    ASSERT_NE(shown, nullptr);
    shown->templateMenu()->actions()[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate == 2; }, 10000));
    // Cancel raises the stop token, which ends the waiting loop although the gate still stands at
    // 2. The wrapper then throws Cancelled before the real fill is called.
    QTest::mouseClick(button(*launcher, QStringLiteral("Cancel")), Qt::LeftButton);
    ASSERT_TRUE(idle());
    gate = 0;
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Report cancelled."));
    EXPECT_EQ(reportFolders().size(), 1);
    EXPECT_EQ(opened.size(), 1);

    // Two PDFs attached, through the popover and through the row menu's
    // "Attach Report…": not opened; the cell shows "+2".
    const QString scan = chosen + QStringLiteral("/Scan.pdf");
    // A PDF header line is all the file holds. The report is attached as it is, so no readable
    // pages are needed.
    ASSERT_TRUE(wordtest::writeBytes(scan, "%PDF-1.4\n"));
    answer = {scan};
    shown = popover();
    ASSERT_NE(shown, nullptr);
    QPushButton *attach = shown->entry(QStringLiteral("Attach Existing Report to Study…"));
    ASSERT_TRUE(attach && attach->isEnabled());
    QTest::mouseClick(attach, Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Attached Scan.pdf"));
    EXPECT_EQ(filters.last(), QStringLiteral("Reports (*.docx *.pdf *.pages)"));

    // The extension is in capitals on purpose: such a file must be accepted, and its name kept as
    // written in the message and the cell.
    const QString letter = chosen + QStringLiteral("/Letter.PDF");
    ASSERT_TRUE(wordtest::writeBytes(letter, "%PDF-1.4\n"));
    answer = {letter};
    const QRect rowCell = table->visualRect(table->model()->index(0, WorklistModel::patientID));
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCell.center(),
                                 table->viewport()->mapToGlobal(rowCell.center()));
    QCoreApplication::sendEvent(table->viewport(), &rightClick);
    QMenu *rowMenu = launcher->table()->rowMenu();
    ASSERT_NE(rowMenu, nullptr);
    QAction *writeEntry = nullptr;
    QAction *attachEntry = nullptr;
    // These two entries are found by title, so this part does not depend on their position in the
    // row menu.
    for (QAction *action : rowMenu->actions()) {
        if (action->text() == QStringLiteral("Write Report"))
            writeEntry = action;
        if (action->text() == QStringLiteral("Attach Report…"))
            attachEntry = action;
    }
    ASSERT_TRUE(writeEntry && writeEntry->menu() && attachEntry);
    // The submenu of the row menu must offer the same templates as the popover.
    EXPECT_EQ(menuTexts(*writeEntry->menu()),
              (QStringList{QStringLiteral("Clinic Report.docx"), QStringLiteral("Damaged.docx")}));
    ASSERT_TRUE(attachEntry->isEnabled());
    attachEntry->trigger();
    rowMenu->close();
    ASSERT_TRUE(idle());
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Attached Letter.PDF"));
    EXPECT_EQ(opened.size(), 1) << "an attached file is not opened";
    // The cell follows once the attached reports are listed. Its existence is tested first,
    // because the row may have no cell widget yet when the wait begins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->table()->reportCell(0) && launcher->table()->reportCell(0)->othersButton(); }, 10000));
    ReportCell *cell = launcher->table()->reportCell(0);
    // Three reports: the filled template and the two attached files. The first gets its own
    // button, and the rest are counted as 3 - 1 = 2, which is the "+2" checked below.
    ASSERT_EQ(cell->reports().size(), 3u);
    EXPECT_EQ(cell->firstButton()->toolTip(), QStringLiteral("Clinic Report.docx"));
    EXPECT_EQ(cell->firstButton()->accessibleName(), QStringLiteral("Open report Clinic Report.docx"));
    EXPECT_EQ(cell->othersButton()->text(), QStringLiteral("+2"));
    EXPECT_EQ(cell->othersButton()->accessibleName(), QStringLiteral("Other reports"));
    EXPECT_EQ(menuTexts(*cell->othersButton()->menu()),
              (QStringList{QStringLiteral("Scan.pdf"), QStringLiteral("Letter.PDF")}));
    // A selected row would be painted in another colour than the cell's base colour, from which
    // the symbol and the name are told apart below.
    table->clearSelection();
    QTest::qWait(100);
    const QImage withCell = window->grab().toImage();
    EXPECT_TRUE(withCell.save(QDir(artifacts).filePath(QStringLiteral("launcher-report-cell.png"))));
    const qreal ratio = withCell.devicePixelRatio();
    const QColor cellBackground = cell->palette().color(QPalette::Base);
    const QPoint iconAt = cell->firstButton()->mapTo(window, QPoint(0, 0));
    // The strip covers the first 24 points of the button, where the symbol stands. The name is
    // looked for separately from 26 points on, so that neither can pass for the other.
    const QRect iconArea(QPoint(iconAt.x(), iconAt.y()) * ratio, QSize(24, cell->firstButton()->height()) * ratio);
    EXPECT_GT(widgettest::countPixels(withCell, iconArea, [&](QColor c) { return distance(c, cellBackground) > 60; }),
              12)
        << "the document symbol is drawn before the name";
    const QPoint nameAt = cell->firstButton()->mapTo(window, QPoint(26, 0));
    const QRect nameArea(nameAt * ratio, QSize(50, cell->firstButton()->height()) * ratio);
    EXPECT_GT(widgettest::countPixels(withCell, nameArea, [&](QColor c) { return distance(c, cellBackground) > 60; }),
              12)
        << "the name follows the symbol";

    // The cell's buttons open their reports.
    QTest::mouseClick(cell->firstButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened.back().endsWith(QStringLiteral("/Clinic Report.docx")));
    // The menu lists the others in the order they were attached, so index 1 is the letter.
    cell->othersButton()->menu()->actions()[1]->trigger();
    ASSERT_EQ(opened.size(), 3);
    // The path lies under "Reports" and not in the folder the file was picked from: what opens is
    // the stored copy, which does not depend on the original.
    EXPECT_TRUE(opened.back().startsWith(base + QStringLiteral("/Reports/")));
    EXPECT_TRUE(opened.back().endsWith(QStringLiteral("/Letter.PDF")));
    EXPECT_TRUE(revealed.isEmpty());

    // "Study Summary…": the sheet with the study's eight lines, saved, then "Done".
    table->selectRow(0);
    shown = popover();
    ASSERT_NE(shown, nullptr);
    QTest::mouseClick(shown->entry(QStringLiteral("Study Summary…")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->sheets().summarySheet() != nullptr; }, 5000));
    StudySummarySheet *sheet = launcher->sheets().summarySheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(launcher->state().sheet(), QStringLiteral("Study report"));
    const QString summary = sheet->textArea()->toPlainText();
    // Eight parts mean seven line breaks and none at the end. The last line is "Comment: " with
    // nothing after it, because the record has no comment.
    EXPECT_EQ(summary.split(u'\n').size(), 8);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("PET/CT Whole Body\nPatient: Doe^Jane\nID: P-7\n")));
    EXPECT_TRUE(summary.endsWith(QStringLiteral("Indexed files: 1\nComment: ")));
    EXPECT_TRUE(sheet->textArea()->isReadOnly());
    QTest::qWait(100);
    QImage sheetImage;
    EXPECT_TRUE(windowWithPopup(*window, *sheet, sheetImage)
                    .save(QDir(artifacts).filePath(QStringLiteral("launcher-study-report.png"))));
    const qreal sheetRatio = sheetImage.devicePixelRatio();
    const QRect textArea = sheet->textArea()->geometry();
    const QColor textBackground = sheet->textArea()->palette().color(QPalette::Base);
    EXPECT_GT(widgettest::countPixels(sheetImage,
                                      QRect(textArea.topLeft() * sheetRatio, textArea.size() * sheetRatio),
                                      [&](QColor c) { return distance(c, textBackground) > 80; }),
              200)
        << "the summary's text is drawn";
    EXPECT_LE(sheet->textArea()->height(), 300);
    // A save into a folder fails: its sentence here and on the status line, the sheet open.
    const QString intoFolder = summaryFile;
    // The target is now an existing folder. A file cannot be written over it, which gives a
    // certain failure without any change of permissions.
    summaryFile = chosen;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_TRUE(sheet->errorLabel()->text().startsWith(QStringLiteral("The file \u201Cchosen\u201D could not be saved")))
        << sheet->errorLabel()->text().toStdString();
    // The sheet and the status line carry the same sentence, and the sheet stays open so that
    // another place can be tried.
    EXPECT_EQ(launcher->state().status().message(), sheet->errorLabel()->text());
    EXPECT_EQ(launcher->sheets().summarySheet(), sheet);
    summaryFile = intoFolder;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // A save that succeeds takes the earlier error away but leaves the sheet open; closing it is
    // left to Return below.
    EXPECT_FALSE(sheet->errorLabel()->isVisible());
    // The file is read back and compared with the whole text shown, so an added or lost line break
    // at the end would be seen.
    EXPECT_EQ(QString::fromUtf8(wordtest::fileBytes(summaryFile)), summary);
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->sheets().summarySheet() == nullptr; }, 5000));
    EXPECT_EQ(launcher->state().sheet(), std::nullopt);

    // The seams hold references to this test's gate, lists and answers, so they are replaced while
    // those still exist.
    services = LauncherServices{};
    application.quit();
}

// The series preview of the PET/CT study beside the worklist: thumbnails,
// the selection border, the divider, the tags sheet and a series image
// export; and below the worklist in a launcher too narrow for both.
TEST(LauncherWindow, SeriesPreviewBesideAndBelowTheWorklist)
{
    QTemporaryDir home;
    const QString petCt = homeWithPetCt(home);
    ASSERT_FALSE(petCt.isEmpty());
    const QString exports = home.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(exports));
    // A width stored earlier would be used in place of the default, and the check for 240 points
    // below is a check of that default.
    UserDefaults::standard().remove(QStringLiteral("database.seriesPreviewWidth"));

    TarnwellApp application;
    LauncherServices &services = LauncherServices::standard();
    services.seriesImageChooser = [exports](QWidget *, const QString &,
                                            std::function<void(std::optional<SeriesImageDestination>)> done) {
        done(SeriesImageDestination{exports, true});
    };
    ViewerWindow *window = application.newWindow();
    // The window is wide enough for the table and the preview next to each other. The end of the
    // test shows the same study in 960 points, where they are stacked.
    window->resize(1380, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *launcher = qobject_cast<StudyDatabaseLauncher *>(window->session().workstation().currentScreen());
    ASSERT_NE(launcher, nullptr);
    launcher->importItems({petCt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->state().status().busy(); }, 60000));
    QTableView *table = launcher->table();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 1; }, 10000));
    table->selectRow(0);

    LauncherSeriesPreview *preview = launcher->seriesPreview();
    // The study has a PET and a CT series, so at least two cards are expected. They follow the
    // selection after a moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->cards().size() >= 2; }, 10000));
    // The pointers are kept to the end of this window's part. That holds while the preview keeps
    // its cards, so the steps in between must not change the selected study.
    const std::vector<SeriesPreviewCard *> cards = preview->cards();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The wait ends when no card is loading any more, which includes cards that failed.
            // Whether each really has a thumbnail is checked one by one after the grab, where a
            // failure names its series.
            return std::all_of(cards.begin(), cards.end(), [](const SeriesPreviewCard *card) {
                return card->look() != SeriesPreviewCard::Look::loading;
            });
        },
        60000));
    EXPECT_TRUE(launcher->workArea()->currentLayout().sideBySide);
    EXPECT_GE(preview->mapTo(window, QPoint(0, 0)).x(),
              table->mapTo(window, QPoint(table->width(), 0)).x())
        << "the preview stands right of the table";
    EXPECT_EQ(preview->width(), 240);
    EXPECT_EQ(launcher->workArea()->divider()->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(launcher->workArea()->divider()->accessibleName(), QStringLiteral("Series Preview divider"));

    QTest::qWait(100);
    const QImage shown = widgettest::grab(*window);
    widgettest::keepArtifact(shown, QStringLiteral("launcher-series-preview.png"));
    // The box is given in the window's points and used on the grab as it stands, without a pixel
    // ratio, unlike in the first test.
    const auto boxIn = [&](const SeriesPreviewCard *card) {
        return QRect(card->mapTo(window, card->boxRect().topLeft()), card->boxRect().size());
    };
    for (const SeriesPreviewCard *card : cards) {
        EXPECT_EQ(card->look(), SeriesPreviewCard::Look::thumbnail) << card->series().name.toStdString();
        // Four points are cut off on each side to leave the border out. A pixel counts when its
        // channels add up to more than 60: (20, 20, 20) is still taken as black, (30, 20, 20) is
        // not.
        EXPECT_GT(widgettest::countPixels(shown, boxIn(card).adjusted(4, 4, -4, -4),
                                          [](QColor c) { return c.red() + c.green() + c.blue() > 60; }),
                  20)
            << "the thumbnail box of " << card->series().name.toStdString() << " holds an image";
    }

    // A click selects the card and draws the accent border.
    SeriesPreviewCard *first = cards.front();
    QTest::mouseClick(first, Qt::LeftButton, {}, first->boxRect().center());
    EXPECT_EQ(launcher->previewState().selection().seriesID(), first->series().id);
    const QImage selected = widgettest::grab(*window);
    widgettest::keepArtifact(selected, QStringLiteral("launcher-series-selected.png"));
    const QColor accent = currentAccentColor();
    const QRect border = boxIn(first);
    // The strip is two points wide along the box's left edge. Eight points are left out at the top
    // and at the bottom, where a corner could be drawn differently.
    EXPECT_GT(widgettest::countPixels(selected, QRect(border.left(), border.top() + 8, 2, border.height() - 16),
                                      [&](QColor c) { return distance(c, accent) < 50; }),
              30)
        << "the accent border";

    // A click in the table clears the preview's series.
    const QRect cell = table->visualRect(table->model()->index(0, WorklistModel::patientID));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    // The clicked row was already selected, so the study does not change. The click alone takes
    // the selection from the series back to the study.
    EXPECT_FALSE(launcher->previewState().selection().seriesID().has_value());

    // "View DICOM Tags / Info" from the card's menu.
    const auto choose = [&](SeriesPreviewCard *card, const QString &title) {
        preview->showMenu(card, card->mapToGlobal(card->boxRect().center()));
        ASSERT_NE(preview->menu(), nullptr);
        QAction *chosen = nullptr;
        for (QAction *entry : preview->menu()->actions())
            if (entry->text() == title)
                chosen = entry;
        ASSERT_NE(chosen, nullptr) << title.toStdString();
        ASSERT_TRUE(chosen->isEnabled()) << title.toStdString();
        chosen->trigger();
        preview->menu()->close();
    };
    choose(first, QStringLiteral("View DICOM Tags / Info"));
    // The series was cleared by the click in the table just before, so this selection can come
    // only from opening the card's menu.
    EXPECT_EQ(launcher->previewState().selection().seriesID(), first->series().id) << "the menu selects";
    ASSERT_NE(launcher->sheets().tagViewer(), nullptr);
    SeriesTagViewer *sheet = launcher->sheets().tagViewer();
    // The sheet is open before its tags have been read. Its rows are counted only once it says
    // that they are loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->loaded(); }, 20000));
    EXPECT_GT(sheet->shownRows(), 10);
    widgettest::keepArtifact(widgettest::grab(*sheet), QStringLiteral("launcher-series-tags.png"));
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->sheets().tagViewer() == nullptr; }, 5000));
    EXPECT_FALSE(launcher->previewState().seriesDetails().has_value());

    // "Export Series as PNG / JPEG…" into the folder the chooser answers.
    choose(first, QStringLiteral("Export Series as PNG / JPEG\u2026"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->state().status().busy(); }, 60000));
    // An absent message becomes an empty text, so the check after it fails and prints instead of
    // reading an empty optional.
    const QString message = launcher->state().status().message().value_or(QString());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Exported series images to Series Images "))) << message.toStdString();
    // Hidden entries are included, so a working folder left beside the result would make two. The
    // single name found is then compared with the one in the message.
    const QStringList made = QDir(exports).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(QStringLiteral("Exported series images to ") + made.front(), message);
    // One image file is expected for each frame of the series, neither more nor fewer.
    EXPECT_EQ(QDir(QDir(exports).filePath(made.front())).entryList(QDir::Files).size(),
              int(first->series().frameCount()));

    // The launcher alone at 960 points (the window keeps itself wider): the preview below.
    StudyDatabase database(home.filePath(QStringLiteral("alone/Studies.json")), UserDefaults::standard());
    database.save(launcher->state().database().worklist());
    Workspace model;
    StudyFilters filters;
    QString albumKey;
    LauncherEnvironment environment;
    // The environment holds bare pointers. The database and the album key, like the workspace and
    // the filters, are declared before the launcher, and so they are destroyed after it.
    environment.database = &database;
    environment.albumKey = &albumKey;
    environment.services = LauncherServices{};
    StudyDatabaseLauncher alone(model, filters, environment);
    // The launcher's own minimum width would win over a smaller resize. Without lifting it, the
    // layout might never become narrow enough to stack.
    alone.setMinimumSize(0, 0);
    alone.resize(960, 600);
    alone.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alone.table()->model()->rowCount() == 1; }, 10000));
    alone.table()->selectRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alone.seriesPreview()->cards().empty(); }, 10000));
    const PreviewSplit::Layout stacked = alone.workArea()->currentLayout();
    EXPECT_FALSE(stacked.sideBySide);
    EXPECT_LE(alone.seriesPreview()->height(), 180);
    // Both positions are measured in the launcher itself. The preview's upper edge may touch the
    // table's lower edge but not lie above it.
    EXPECT_GE(alone.seriesPreview()->mapTo(&alone, QPoint(0, 0)).y(),
              alone.table()->mapTo(&alone, QPoint(0, alone.table()->height())).y())
        << "the preview lies below the table";
    SeriesPreviewCard *below = alone.seriesPreview()->cards().front();
    ASSERT_TRUE(QTest::qWaitFor([&] { return below->look() != SeriesPreviewCard::Look::loading; }, 30000));
    const QImage narrow = widgettest::grab(alone);
    widgettest::keepArtifact(narrow, QStringLiteral("launcher-series-preview-stacked.png"));
    // Looks at a square of 48 points that begins four points inside the card, and uses the same
    // limit for brightness as the wide layout.
    EXPECT_GT(widgettest::countPixels(narrow,
                                      QRect(below->mapTo(&alone, QPoint(4, 4)), QSize(48, 48)),
                                      [](QColor c) { return c.red() + c.green() + c.blue() > 60; }),
              20)
        << "the stacked preview's card shows its thumbnail";

    services = LauncherServices{};
    application.quit();
}

// The export's folder panel as a script.
class ScriptedExportPanel final : public ExportDestinationChooser
{
public:
    std::optional<ExportDestination> choose(const Request &) override
    {
        ++shown;
        return answer;
    }
    std::optional<ExportDestination> answer;
    int shown = 0;
};

TEST(LauncherWindow, RemovableMediaAndTheExportPopover)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    widgettest::useTemporaryHome(home);
    // A medium with the study and a DICOMDIR at its root.
    const QString medium = home.filePath(QStringLiteral("run/media/reader/PETCT_DISC"));
    ASSERT_TRUE(QDir().mkpath(medium));
    ASSERT_TRUE(dicomtest::writePetCtStudy(medium));
    {
        QFile dicomdir(medium + QStringLiteral("/DICOMDIR"));
        ASSERT_TRUE(dicomdir.open(QIODevice::WriteOnly));
    }
    const QString exports = home.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(exports));
    const QString artifacts = artifactsFolder();

    TarnwellApp application;
    StationConfiguration configuration = StationPreferences::shared().configuration();
    // Importing from removable media is a setting. It is switched on before the window is made, so
    // the first launcher already watches for media.
    configuration.removable = true;
    StationPreferences::shared().setConfiguration(configuration);

    LauncherServices &services = LauncherServices::standard();
    // The volumes are simulated, so the test decides when a medium appears. The share kept here is
    // what later mounts it.
    auto volumes = std::make_shared<dicomtest::FakeVolumes>();
    services.volumes = volumes;
    auto panel = std::make_shared<ScriptedExportPanel>();
    panel->answer = ExportDestination{exports, false};
    services.exportChooser = panel;
    // The medium's import and the export each wait halfway until released.
    std::promise<void> importStarted;
    std::promise<void> importRelease;
    std::shared_future<void> importReleased = importRelease.get_future().share();
    services.importer = [&importStarted, importReleased, medium](const QString &item,
                                                                 const StationConfiguration &settings,
                                                                 std::stop_token stop,
                                                                 const ImportProgressReport &progress) {
        // Only the medium is held. After its release it goes through the real importer, so the
        // study is really indexed, unlike the gated path of the first test. The promise allows one
        // import of the medium; a second would throw.
        if (item == medium) {
            progress(ImportProgress{ImportProgress::Stage::reading, 5, 10});
            importStarted.set_value();
            importReleased.wait();
        }
        return DatabaseFiles::importFiles(item, settings, stop, progress);
    };
    std::promise<void> exportStarted;
    std::promise<void> exportRelease;
    std::shared_future<void> exportReleased = exportRelease.get_future().share();
    // Wraps the real export and holds it from inside its progress reports, so the bar stands at a
    // true halfway state while it is examined.
    services.exporter = [&exportStarted, exportReleased](const std::vector<StudyRecord> &records,
                                                         const QString &destination, const std::set<Tag> &tags,
                                                         const std::optional<SeriesIndex> &series, bool archive,
                                                         std::stop_token stop,
                                                         const DatabaseFiles::ExportProgressReport &progress) {
        bool first = true;
        return DatabaseFiles::exportStudies(records, destination, tags, series, archive, stop,
                                            [&](const DatabaseFiles::ExportProgress &now) {
                                                progress(now);
                                                // The first report at or past the half is the one
                                                // that waits. With 7 files, 3 × 2 = 6 is too few and
                                                // 4 × 2 = 8 is enough. The flag keeps the promise
                                                // from being set twice, and a total of zero is left
                                                // out because 0 × 2 >= 0 would already hold.
                                                if (first && now.done * 2 >= now.total && now.total > 0) {
                                                    first = false;
                                                    exportStarted.set_value();
                                                    exportReleased.wait();
                                                }
                                            });
    };

    ViewerWindow *window = application.newWindow();
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workstation &station = window->session().workstation();
    auto *launcher = qobject_cast<StudyDatabaseLauncher *>(station.currentScreen());
    ASSERT_NE(launcher, nullptr);
    QTest::qWait(100);
    const qreal ratio = window->devicePixelRatioF();
    const auto at = [&](const QImage &image, const QWidget *widget, QPoint point) {
        const QPoint p = widget->mapTo(window, point);
        return image.pixelColor(int(p.x() * ratio), int(p.y() * ratio));
    };

    // The medium is mounted: its import runs with the bar and "Cancel".
    volumes->mount(medium, VolumeFlags{true, false, false});
    // No button was pressed: mounting alone starts the import. This wait runs no events, so the
    // import must get going on its own thread without help from the event loop.
    importStarted.get_future().wait();
    auto *bar = launcher->findChild<QProgressBar *>(QStringLiteral("importProgress"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->value() == 500; }, 10000));
    EXPECT_NE(button(*launcher, QStringLiteral("Cancel")), nullptr);
    QTest::qWait(50);
    const QImage importing = window->grab().toImage();
    EXPECT_TRUE(importing.save(QDir(artifacts).filePath(QStringLiteral("launcher-media-importing.png"))));
    EXPECT_GE(distance(at(importing, bar, QPoint(bar->width() / 4, bar->height() / 2)),
                       at(importing, bar, QPoint(bar->width() * 3 / 4, bar->height() / 2))),
              30)
        << "the bar's first half is filled";
    importRelease.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->state().status().busy(); }, 60000));
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Indexed 1 study."));
    QTableView *table = launcher->table();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 1; }, 10000));
    // Taken once: the end of the run scans again and leaves it alone.
    EXPECT_TRUE(launcher->mediaWatch()->checkedMedia().contains(medium));

    // The Export tile's popover under the tile, with the study entries only.
    table->selectRow(0);
    LauncherTile *exportTile = launcher->header().tile(QStringLiteral("Export"));
    ASSERT_NE(exportTile, nullptr);
    // The tile needs a selected study and an idle launcher, both given here; the same tile is
    // expected to be off while the export runs.
    ASSERT_TRUE(exportTile->isEnabled());
    QTest::mouseClick(exportTile, Qt::LeftButton);
    ExportPopover *popover = launcher->header().exportPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_EQ(popover->width(), 260);
    EXPECT_GT(popover->y(), exportTile->mapToGlobal(QPoint(0, exportTile->height() - 1)).y());
    EXPECT_NE(popover->entry(QStringLiteral("Export Entire Study as DICOM…")), nullptr);
    EXPECT_NE(popover->entry(QStringLiteral("Export Anonymized Study as DICOM…")), nullptr);
    // No series is selected in the preview, so the entry for a single series is absent rather than
    // merely disabled.
    EXPECT_EQ(popover->entry(QStringLiteral("Export Selected Series as DICOM…")), nullptr);
    QTest::qWait(100);
    QImage popoverImage;
    const QImage withPopover = windowWithPopup(*window, *popover, popoverImage);
    EXPECT_TRUE(withPopover.save(QDir(artifacts).filePath(QStringLiteral("launcher-export-popover.png"))));
    const qreal popoverRatio = popoverImage.devicePixelRatio();
    // Here the frame is sampled on the left edge at half the height, and the inside six points to
    // the right of it.
    const QColor frame = popoverImage.pixelColor(0, int(popoverImage.height() / 2));
    const QColor inside = popoverImage.pixelColor(int(6 * popoverRatio), int(popoverImage.height() / 2));
    EXPECT_GE(distance(frame, inside), 30) << "the popover's frame is drawn";

    // "Export Entire Study as DICOM…": the popover closes, the bar shows, then the sentence.
    QTest::mouseClick(popover->entry(QStringLiteral("Export Entire Study as DICOM…")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->header().exportPopover() == nullptr; }, 5000));
    // The folder was asked for once, and by now the popover has closed.
    EXPECT_EQ(panel->shown, 1);
    exportStarted.get_future().wait();
    // The export waits at the half or a little past it, so the bar is compared with its own
    // maximum. A maximum of 0 is Qt's bar without a known length, and it would otherwise satisfy
    // the comparison with a value of 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->value() * 2 >= bar->maximum() && bar->maximum() > 0; },
                                10000));
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("Exporting")));
    EXPECT_FALSE(exportTile->isEnabled()) << "the launcher is busy";
    QTest::qWait(50);
    const QImage exporting = window->grab().toImage();
    EXPECT_TRUE(exporting.save(QDir(artifacts).filePath(QStringLiteral("launcher-exporting.png"))));
    // One fifth and four fifths leave more room than quarters would: 4 of 7 files fill 57 % of the
    // bar, still well short of 80 %.
    EXPECT_GE(distance(at(exporting, bar, QPoint(bar->width() / 5, bar->height() / 2)),
                       at(exporting, bar, QPoint(bar->width() * 4 / 5, bar->height() / 2))),
              30)
        << "the export's bar is half filled";
    exportRelease.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->state().status().busy(); }, 60000));
    const QStringList created = QDir(exports).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // One entry, hidden ones included, means that the export left nothing beside its folder. That
    // folder's name is then expected in the message.
    ASSERT_EQ(created.size(), 1);
    EXPECT_TRUE(created.front().startsWith(QStringLiteral("DICOM Export ")));
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Exported to ") + created.front());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("Exported to DICOM Export ")));

    // The row menu reaches the same export and the file manager.
    launcher->table()->showRowMenu(table->visualRect(table->model()->index(0, 0)).center());
    QMenu *rowMenu = launcher->table()->rowMenu();
    ASSERT_NE(rowMenu, nullptr);
    for (const QString &title : {QStringLiteral("Export Study (DICOM)…"), QStringLiteral("Anonymize & Export…"),
                                 QStringLiteral("Reveal in File Manager")}) {
        // The list is kept in a variable because actions() returns a new one on each call.
        // Iterators from two calls would belong to different lists and could not be compared.
        const auto actions = rowMenu->actions();
        const auto found = std::find_if(actions.begin(), actions.end(),
                                        [&](const QAction *action) { return shownText(action->text()) == title; });
        ASSERT_NE(found, actions.end()) << title.toStdString();
        EXPECT_TRUE((*found)->isEnabled()) << title.toStdString();
    }
    rowMenu->close();

    // The importer and the exporter refer to promises of this test, so the defaults return before
    // those go.
    services = LauncherServices{};
    application.quit();
}

} // namespace
