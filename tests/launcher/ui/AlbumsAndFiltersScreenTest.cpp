// The album tabs, the album editor, the "Delete album?" alert and the filter
// popover on the launcher screen (offscreen): what each control shows and
// what it hands to the launcher state, with drags and drops made of
// synthetic events.

#include "base/TextFormat.h"
#include "catalog/StudyFilters.h"
#include "database/StudyDatabase.h"
#include "launcher/AlbumDrop.h"
#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/ui/AlbumEditorSheet.h"
#include "launcher/ui/AlbumTabStrip.h"
#include "launcher/ui/FilterPopover.h"
#include "launcher/ui/LauncherFilterForms.h"
#include "launcher/ui/LauncherHeader.h"
#include "launcher/ui/LauncherSheets.h"
#include "launcher/ui/LauncherTile.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "launcher/ui/WorklistModel.h"
#include "launcher/ui/WorklistTable.h"
#include "platform/FileLock.h"
#include "platform/UserDefaults.h"
#include "support/WheelProbe.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace albumscreen_test {

// The two studies of these tests differ in id, patient and modality only. The folder is a made-up
// path that the tests never create.
StudyRecord listedStudy(const QString &id, const QString &patient, const QString &modality)
{
    StudyRecord r;
    r.id = id;
    r.patient = patient;
    r.date = QStringLiteral("2024-03-01");
    r.folder = QStringLiteral("/studies/") + id;
    r.modalities = {modality};
    return r;
}

// The caller owns the result. Drag and drop events only point to their data, so the tests keep it
// in a unique_ptr for as long as they send events with it.
QMimeData *studyDrag(const QByteArray &payload)
{
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(AlbumDrop::mimeFormat), payload);
    return data;
}

// Sends a drag enter and then a drop or a leave to the tab; whether the enter was taken.
bool enter(AlbumTab &tab, QMimeData &data)
{
    // sendEvent() delivers at once and takes no ownership, so the event can live on the stack and
    // its acceptance can be read on the next line.
    QDragEnterEvent enterEvent(tab.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&tab, &enterEvent);
    return enterEvent.isAccepted();
}

// Sends the drop alone. A test calls enter() first, as in a real drag, where the mark on the tab
// is set before the drop clears it.
bool drop(AlbumTab &tab, QMimeData &data)
{
    QDropEvent dropEvent(QPointF(tab.rect().center()), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&tab, &dropEvent);
    return dropEvent.isAccepted();
}

// Two studies, a PT and an MR, and two albums are stored before each test. The launcher is not
// built in SetUp() but by the first screen() call, so a test can still change the album key or the
// filters that it starts with.
class AlbumsOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt widgets cannot be created without an application object, so this comes before
        // anything is shown.
        widgettest::ensureApplication();
        ASSERT_TRUE(folder.isValid());
        database.save({listedStudy(QStringLiteral("A"), QStringLiteral("Doe"), QStringLiteral("PT")),
                       listedStudy(QStringLiteral("B"), QStringLiteral("Roe"), QStringLiteral("MR"))});
        ASSERT_FALSE(database.error());
        // The markup in the name is deliberate: tabs and the delete alert must show it literally,
        // not as bold text.
        lungs.name = QStringLiteral("<b>Lungs</b>");
        bones.name = QStringLiteral("Bones");
        // Leaves the flag absent, which is not the same as false: the tests below expect an album
        // without it to include matches.
        bones.automaticallyIncludesMatches.reset();
        database.saveAlbums({lungs, bones});
        // The environment holds plain pointers to members of this fixture, which therefore have to
        // live longer than the launcher.
        environment.database = &database;
        environment.albumKey = &albumKey;
        environment.services = LauncherServices{};
        // Never calls back, so no study finishes loading and the tests do not depend on the
        // made-up folders.
        environment.services.studyLoader = [](const StudyRecord &, QObject *, std::function<void(StudyImport)>) {};
    }

    StudyDatabaseLauncher &screen()
    {
        if (!launcher) {
            launcher = std::make_unique<StudyDatabaseLauncher>(model, filters, environment);
            launcher->resize(1100, 640);
            launcher->show();
            // The function returns a reference, so the fatal ASSERT form cannot be used here; it
            // only compiles in functions that return void.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(launcher.get()));
        }
        return *launcher;
    }

    // The filter popover, open on a custom range of dates.
    FilterPopover *customRangePopover()
    {
        // The call to screen() builds the launcher if needed. The next line uses the pointer
        // directly and relies on that.
        screen().header().toggleFilterPopover();
        FilterPopover *popover = launcher->header().filterPopover();
        if (!popover || !QTest::qWaitForWindowExposed(popover))
            return nullptr;
        // Clicking the preset, instead of setting the filters, also brings up the two date pickers
        // that the callers need.
        popover->dates()->preset(LauncherDateFilter::customRange)->click();
        return popover;
    }

    // The empty-table title is found by its look, as the first visible bold label on the table's
    // viewport. The result is empty when no such label is shown.
    QString emptyTitle()
    {
        for (const QLabel *label : screen().table()->viewport()->findChildren<QLabel *>())
            if (label->isVisibleTo(launcher.get()) && label->font().bold())
                return label->text();
        return {};
    }

    // Members are initialised in the order they are declared, and the paths of the defaults and
    // the database are made from this folder, so it has to come first.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json")), defaults};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    LauncherEnvironment environment;
    StudyAlbum lungs;
    StudyAlbum bones;
    // Declared last and so destroyed first, before the database, the filters and the workspace it
    // works on.
    std::unique_ptr<StudyDatabaseLauncher> launcher;
};

TEST(LauncherAlbumTabShape, StraightEdgesRoundedCornerAndCut)
{
    const QPainterPath path = launcherAlbumTabPath(QRectF(0, 0, 100, 24));
    // The outline runs half a pixel inside the rectangle, so that a one-pixel line falls on whole
    // pixels: from 0.5 to 99.5 across and from 0.5 to 23.5 down.
    EXPECT_EQ(path.boundingRect(), QRectF(0.5, 0.5, 99, 23));
    // Move to the bottom left, up the left edge to the curve, the curve's
    // control point at the corner (a quadratic curve becomes a cubic one).
    ASSERT_GE(path.elementCount(), 8);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0.5, 23.5));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(0.5, 3.5));
    // One cubic curve takes three elements, two control points and its end. Elements 2 to 4 are
    // thus the rounded corner, which spans 3 units: from (0.5, 3.5) to (3.5, 0.5).
    EXPECT_TRUE(path.elementAt(2).type == QPainterPath::CurveToElement);
    EXPECT_EQ(QPointF(path.elementAt(4)), QPointF(3.5, 0.5));
    // The cut starts 12 units before the right edge, 99.5 - 12 = 87.5, and ends 12 units down at
    // 12.5.
    EXPECT_EQ(QPointF(path.elementAt(5)), QPointF(87.5, 0.5));
    EXPECT_EQ(QPointF(path.elementAt(6)), QPointF(99.5, 12.5));
    EXPECT_EQ(QPointF(path.elementAt(7)), QPointF(99.5, 23.5));
    EXPECT_FALSE(path.contains(QPointF(0.8, 0.8))) << "the rounded corner";
    EXPECT_FALSE(path.contains(QPointF(98, 3))) << "the cut";
    // Along the cut x - y is 87. This point gives 92 - 6 = 86 and is just inside, while (98, 3)
    // gives 95 and is outside.
    EXPECT_TRUE(path.contains(QPointF(92, 6)));
    EXPECT_TRUE(path.contains(QPointF(50, 23)));
}

TEST_F(AlbumsOnScreen, TabsFollowTheAlbumsAndAStaleKeyShowsAllStudies)
{
    // A fresh id that no album has. It is set before screen() builds the launcher, which then has
    // to start with a key that leads nowhere.
    albumKey = uuidText(QUuid::createUuid());
    AlbumTabStrip *strip = screen().albumTabs();
    ASSERT_EQ(strip->tabs().size(), 3u);
    EXPECT_EQ(strip->tabs()[0]->text(), QStringLiteral("All Studies"));
    EXPECT_EQ(strip->tabs()[1]->text(), lungs.name);
    EXPECT_EQ(strip->tabs()[2]->text(), QStringLiteral("Bones"));
    EXPECT_TRUE(strip->tabs()[0]->isSelected());
    EXPECT_TRUE(strip->tabs()[0]->isChecked());
    // "All Studies" is not an album: it has nothing to edit or delete, and no study can be added
    // to it, hence no menu and no drops.
    EXPECT_EQ(strip->tabs()[0]->menu(), nullptr);
    EXPECT_FALSE(strip->tabs()[0]->acceptDrops());
    EXPECT_EQ(strip->tabs()[1]->accessibleName(), lungs.name);

    // The point is well inside the tab's shape, clear of the rounded corner and the cut, where a
    // click would not count.
    QTest::mouseClick(strip->tabs()[2], Qt::LeftButton, {}, QPoint(20, 14));
    EXPECT_EQ(albumKey, uuidText(bones.id));
    EXPECT_TRUE(strip->tabs()[2]->isSelected());
    EXPECT_FALSE(strip->tabs()[0]->isSelected());
    EXPECT_TRUE(screen().state().listing().studyRows().empty() == false) << "Bones has no flag: it includes matches";
    QTest::mouseClick(strip->tabs()[0], Qt::LeftButton, {}, QPoint(20, 14));
    EXPECT_EQ(albumKey, QString(QLatin1String("")));
    // QString compares null and empty as equal, so the line above cannot tell them apart. The key
    // for all studies has to be empty but not null.
    EXPECT_FALSE(albumKey.isNull());

    // A clicked-through corner outside the shape does not choose the tab.
    QTest::mouseClick(strip->tabs()[1], Qt::LeftButton, {}, QPoint(strip->tabs()[1]->width() - 2, 2));
    EXPECT_EQ(albumKey, QString(QLatin1String("")));

    StudyAlbum third;
    third.name = QStringLiteral("Third");
    // Only the database is told. The strip has to follow the change by itself, with the new
    // album's tab after the existing ones.
    database.saveAlbum(third);
    ASSERT_EQ(strip->tabs().size(), 4u);
    EXPECT_EQ(strip->tab(QStringLiteral("Third")), strip->tabs()[3].data());
}

TEST_F(AlbumsOnScreen, DropsFromThisProcessAddStudiesAndClearTheMark)
{
    AlbumTabStrip *strip = screen().albumTabs();
    AlbumTab *tab = strip->tab(lungs.name);
    ASSERT_NE(tab, nullptr);
    std::unique_ptr<QMimeData> data(studyDrag(AlbumDrop::encode({QStringLiteral("A")})));
    // Synthetic events carry no source: without the flag they count as foreign.
    EXPECT_FALSE(enter(*tab, *data));
    // The mark exists twice, as an id in the launcher state and as the look of the tab. Both are
    // checked, since a refused drag must leave neither behind.
    EXPECT_FALSE(screen().state().albums().dropAlbumID());
    EXPECT_FALSE(tab->isDropTarget());

    strip->setTreatDragsAsOwn(true);
    std::unique_ptr<QMimeData> urls(new QMimeData);
    urls->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
    // Files are the launcher's own drop (an import), never the tab's.
    enter(*tab, *urls);
    EXPECT_FALSE(screen().state().albums().dropAlbumID()) << "no study rows in the drag";
    EXPECT_FALSE(tab->isDropTarget());
    EXPECT_FALSE(enter(*strip->tabs()[0], *data)) << "All Studies takes no drops";

    EXPECT_TRUE(enter(*tab, *data));
    EXPECT_EQ(screen().state().albums().dropAlbumID(), lungs.id);
    EXPECT_TRUE(tab->isDropTarget());
    EXPECT_TRUE(drop(*tab, *data));
    EXPECT_FALSE(screen().state().albums().dropAlbumID()) << "a drop clears the mark";
    // The drop changed an album, and the strip may replace its tabs in response. Pending events
    // are run and the tab is looked up again, so that a stale pointer is not used.
    QCoreApplication::processEvents();
    tab = strip->tab(lungs.name);
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->isDropTarget());
    // The set of added studies is optional, so it must exist before the next line dereferences it.
    ASSERT_TRUE(database.albums()[0].includedStudyIDs);
    EXPECT_EQ(*database.albums()[0].includedStudyIDs, QSet<QString>{QStringLiteral("A")});

    // A payload of nothing listed is refused and still clears the mark.
    std::unique_ptr<QMimeData> unknown(studyDrag(QByteArray("abc\n\xff")));
    // The enter is accepted because the drag has the right format. Its contents only count at the
    // drop, which finds no listed study in them and refuses.
    EXPECT_TRUE(enter(*tab, *unknown));
    EXPECT_FALSE(drop(*tab, *unknown));
    EXPECT_FALSE(screen().state().albums().dropAlbumID());
}

TEST_F(AlbumsOnScreen, StudyRowsAloneCarryTheirIdsIntoADrag)
{
    StudyDatabaseLauncher &launcher = screen();
    auto *rows = qobject_cast<WorklistModel *>(launcher.table()->model());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_TRUE(rows->flags(rows->index(0, 0)) & Qt::ItemIsDragEnabled);
    // Two cells of the first row and one of the second, as a selection gives one index per cell.
    // The three indexes must come down to two study ids. The caller owns the returned data.
    std::unique_ptr<QMimeData> data(rows->mimeData({rows->index(0, 0), rows->index(0, 3), rows->index(1, 0)}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(AlbumDrop::decode(data->data(QString::fromLatin1(AlbumDrop::mimeFormat))),
              (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    // File URLs would make the drag look like files dropped for an import.
    EXPECT_FALSE(data->hasUrls());
}

TEST_F(AlbumsOnScreen, TheEditorCreatesEditsAndStaysOpenOnAFailure)
{
    StudyDatabaseLauncher &launcher = screen();
    // The button is found by its text, so a changed label makes the assertion after the loop fail.
    QPushButton *create = nullptr;
    for (QPushButton *button : launcher.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Create Album"))
            create = button;
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(create, Qt::LeftButton);
    AlbumEditorSheet *sheet = launcher.sheets().albumEditor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 400);
    EXPECT_FALSE(sheet->includeMatches()->isChecked());
    // isVisibleTo() asks whether the rules would show whenever the sheet does, so the check is
    // about their own state and not about the window's.
    EXPECT_FALSE(sheet->rules()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), QStringLiteral("\t"));
    // A tab key moves the focus on in a form, so the name field is given it back before the blanks
    // are typed.
    sheet->nameField()->setFocus();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("  "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "blank";
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(database.albums().size(), 2u) << "Return does nothing while Save is disabled";

    // A failed write: the message shows in the sheet, which stays.
    database.setLockWait(std::chrono::milliseconds(50));
    {
        // A second lock on the database's lock file plays another process that is writing. It
        // lasts until the end of this block; with the short wait set above, the save gives up soon
        // instead of holding up the test.
        FileLock lock(database.file() + QStringLiteral(".lock"));
        ASSERT_TRUE(lock.lock(std::chrono::milliseconds(0)));
        // The two blanks from before are still in the field, so the name is now "  x  ", and the
        // one visible character is enough to enable Save.
        QTest::keyClicks(sheet->nameField(), QStringLiteral("x  "));
        EXPECT_TRUE(sheet->saveButton()->isEnabled());
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        EXPECT_EQ(launcher.sheets().albumEditor(), sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->errorLabel()->isVisible());
        // The sheet and the launcher's status must carry the same message. The fallback to an
        // empty string avoids reading a missing one.
        EXPECT_EQ(sheet->errorLabel()->text(), launcher.state().status().message().value_or(QString()));
        EXPECT_EQ(database.albums().size(), 2u);
    }
    // The lock is gone, so the same sheet with the same text now saves: a failure loses nothing
    // that was typed.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_EQ(database.albums().size(), 3u);
    // Blanks count only in deciding whether a name is empty; the name itself is stored as typed.
    EXPECT_EQ(database.albums().back().name, QStringLiteral("  x  "));
    EXPECT_EQ(albumKey, uuidText(database.albums().back().id));
    EXPECT_FALSE(launcher.state().sheet());
    // The state ends its sheet at once, but the widget goes away through the event loop and has to
    // be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return launcher.sheets().albumEditor() == nullptr; }, 2000));
    EXPECT_TRUE(launcher.albumTabs()->tabs().back()->isSelected());
    // The new album is selected, matching is off and no study was added, so the table has nothing
    // to list.
    EXPECT_EQ(emptyTitle(), QStringLiteral("Empty album"));

    // "Edit Album…" of an album without the flag: the toggle on, the rules shown.
    launcher.albumTabs()->tab(QStringLiteral("Bones"))->menu()->actions()[0]->trigger();
    sheet = launcher.sheets().albumEditor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(launcher.state().sheet(), QStringLiteral("Edit Album"));
    EXPECT_TRUE(sheet->includeMatches()->isChecked());
    EXPECT_TRUE(sheet->rules()->isVisibleTo(sheet));
    EXPECT_NE(sheet->rules()->field(QStringLiteral("Modality")), nullptr);
    EXPECT_EQ(sheet->rules()->field(QStringLiteral("Name")), nullptr) << "album mode";
    EXPECT_NE(sheet->rules()->dates(), nullptr);
    QTest::keyClicks(sheet->rules()->field(QStringLiteral("Modality")), QStringLiteral("MR"));
    // The toggle hides the rules after one was typed, to show that hiding does not erase it.
    sheet->includeMatches()->setChecked(false);
    EXPECT_FALSE(sheet->rules()->isVisibleTo(sheet));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The albums stay in their order, with Lungs at 0, Bones at 1 and the new one at 2, so an edit
    // must not move Bones.
    const StudyAlbum &saved = database.albums()[1];
    EXPECT_EQ(saved.rules.modality, QStringLiteral("MR")) << "turning matching off keeps the rules";
    // The flag now holds false instead of being absent. Leaving it absent would count as matching
    // being on.
    EXPECT_EQ(saved.automaticallyIncludesMatches, false);

    // Escape is a way of closing too: the state's sheet ends.
    launcher.state().albums().createAlbum();
    sheet = launcher.sheets().albumEditor();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(launcher.state().sheet());
}

TEST_F(AlbumsOnScreen, DeleteAlbumAsksFirstAndShowsTheNameAsPlainText)
{
    StudyDatabaseLauncher &launcher = screen();
    // The album is chosen first, so that deleting it later also tests what happens to a key whose
    // album is gone.
    launcher.state().albums().selectAlbum(lungs.id);
    // The second entry of a tab's menu is the deletion; the first, used by the editor test, opens
    // the editor.
    launcher.albumTabs()->tab(lungs.name)->menu()->actions()[1]->trigger();
    QMessageBox *alert = launcher.sheets().albumAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(database.albums().size(), 2u) << "nothing is deleted before the confirmation";
    EXPECT_EQ(alert->text(), QStringLiteral("Delete album?"));
    EXPECT_EQ(alert->informativeText(), lungs.name);
    // This is the object name that Qt itself gives the label inside a message box. There is no
    // accessor for the label, and its text format can only be read from the widget.
    auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);

    QPushButton *cancel = nullptr;
    QPushButton *remove = nullptr;
    for (QAbstractButton *button : alert->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            cancel = qobject_cast<QPushButton *>(button);
        if (button->text() == QStringLiteral("Delete Album"))
            remove = qobject_cast<QPushButton *>(button);
    }
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(alert->buttonRole(remove), QMessageBox::DestructiveRole);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Cancelling must also clear the album waiting for deletion in the state, not just close the
    // box; otherwise the question would still count as open.
    EXPECT_FALSE(launcher.state().albums().pendingAlbum());
    EXPECT_EQ(database.albums().size(), 2u);

    launcher.albumTabs()->tab(lungs.name)->menu()->actions()[1]->trigger();
    // The second request comes straight after the first alert was closed, so the new box may need
    // a turn of the event loop to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.sheets().albumAlert() != nullptr; }, 2000));
    alert = launcher.sheets().albumAlert();
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == QStringLiteral("Delete Album"))
            QTest::mouseClick(button, Qt::LeftButton);
    // Also covers the loop above: if no button had the expected text, nothing was clicked and the
    // count would still be 2.
    ASSERT_EQ(database.albums().size(), 1u);
    // The deleted album was the chosen one, so the key falls back to the empty text of "All
    // Studies".
    EXPECT_EQ(albumKey, QString(QLatin1String("")));
    EXPECT_TRUE(launcher.albumTabs()->tabs().front()->isSelected());
}

TEST_F(AlbumsOnScreen, TheFilterPopoverEditsTheWindowsFiltersAtOnce)
{
    StudyDatabaseLauncher &launcher = screen();
    LauncherTile *tile = launcher.header().tile(QStringLiteral("Filter"));
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->isActive());
    QTest::mouseClick(tile, Qt::LeftButton);
    FilterPopover *popover = launcher.header().filterPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_EQ(popover->width(), 335);
    // The popover's geometry is in screen coordinates and the tile's in those of its parent, so
    // the tile's bottom edge is mapped before the two are compared.
    EXPECT_GT(popover->geometry().top(), tile->mapToGlobal(QPoint(0, tile->height() - 1)).y()) << "under its tile";

    QLineEdit *modality = popover->fields()->field(QStringLiteral("Modality"));
    ASSERT_NE(modality, nullptr);
    EXPECT_EQ(modality->placeholderText(), QStringLiteral("e.g. NM"));
    QTest::keyClicks(modality, QStringLiteral("mr "));
    EXPECT_EQ(filters.modality, QStringLiteral("mr ")) << "untrimmed, at every keystroke";
    EXPECT_TRUE(tile->isActive());
    // The trailing blank is part of the filter, and "mr " matches neither study. Without it, the
    // text finds study B below although its modality is stored as "MR", so case is ignored.
    EXPECT_EQ(emptyTitle(), QStringLiteral("No matching studies"));
    modality->clear();
    QTest::keyClicks(modality, QStringLiteral("mr"));
    EXPECT_EQ(launcher.table()->model()->rowCount(), 1);

    QComboBox *status = popover->fields()->statusPicker();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->accessibleName(), QStringLiteral("Filter by status"));
    EXPECT_EQ(status->itemText(0), QStringLiteral("All Statuses"));
    EXPECT_EQ(status->itemText(1), QStringLiteral("Unassigned"));
    EXPECT_EQ(status->itemText(2), QStringLiteral("Read"));
    status->setCurrentIndex(1);
    // Setting the index from code does not emit activated(), which Qt sends only for a choice by
    // the user, so the test sends it itself.
    Q_EMIT status->activated(1);
    // "Unassigned" filters for an empty status, whereas "All Statuses" below removes the filter.
    // The optional keeps the two apart: it holds an empty string here and nothing there.
    EXPECT_EQ(filters.status, QString(QLatin1String("")));
    status->setCurrentIndex(0);
    Q_EMIT status->activated(0);
    EXPECT_FALSE(filters.status);

    popover->dates()->preset(LauncherDateFilter::customRange)->click();
    EXPECT_TRUE(popover->dates()->from()->isVisibleTo(popover));
    // Choosing the custom range fills in a start date at once, before any date is typed.
    EXPECT_FALSE(filters.since.isEmpty());
    QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
    // Comparing with a new object covers the modality and the dates together, and any field that
    // this test did not set.
    EXPECT_EQ(filters, StudyFilters());
    EXPECT_FALSE(tile->isActive());
    EXPECT_FALSE(popover->dates()->from()->isVisibleTo(popover)) << "Clear hides the pickers";
    EXPECT_TRUE(popover->dates()->preset(LauncherDateFilter::allDates)->isSelected());
    EXPECT_TRUE(modality->text().isEmpty());
    EXPECT_EQ(launcher.table()->model()->rowCount(), 2);
    EXPECT_TRUE(popover->isVisible()) << "Clear keeps the popover";

    QTest::mouseClick(popover->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return launcher.header().filterPopover() == nullptr; }, 2000));
    // The tile again opens it; a second press closes it.
    launcher.header().toggleFilterPopover();
    ASSERT_NE(launcher.header().filterPopover(), nullptr);
    launcher.header().toggleFilterPopover();
    EXPECT_TRUE(QTest::qWaitFor([&] { return launcher.header().filterPopover() == nullptr; }, 2000));
}

// The filter popover's and the album editor's pickers (status, the two dates
// of a custom range): a notch over one the user has not chosen leaves the
// filters alone and goes on to the form; once chosen, the wheel turns it.
TEST_F(AlbumsOnScreen, TheFilterPickersTakeTheWheelOnlyOnceChosen)
{
    StudyDatabaseLauncher &launcher = screen();
    FilterPopover *popover = customRangePopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->dates()->from()->isVisible());
    std::size_t checked = 0;
    // Returns a copy, so the wheel check can compare the filters before and after a notch.
    const std::function<StudyFilters()> windowFilters = [this] { return filters; };
    wheeltest::expectWheelRuleForAll(*popover, *popover, windowFilters, checked);
    // The count proves that the helper found the pickers at all. A search that found none would
    // pass without checking anything.
    EXPECT_EQ(checked, 3u) << "the status picker and the two dates";
    // The popover is closed before the album editor opens, so the second half deals with the sheet
    // alone.
    launcher.header().toggleFilterPopover();
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.header().filterPopover() == nullptr; }, 2000));

    launcher.state().albums().createAlbum();
    AlbumEditorSheet *sheet = launcher.sheets().albumEditor();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    sheet->includeMatches()->click();
    sheet->rules()->dates()->preset(LauncherDateFilter::customRange)->click();
    ASSERT_TRUE(sheet->rules()->dates()->from()->isVisible());
    checked = 0;
    // The sheet edits the draft in the state, not the popover's filters or a saved album, so the
    // draft's rules are what a stray notch would change.
    const std::function<StudyFilters()> albumRules = [&launcher] { return launcher.state().albums().draftAlbum.rules; };
    wheeltest::expectWheelRuleForAll(*sheet, *sheet, albumRules, checked);
    // One fewer than in the popover: the sheet's form has no status picker among its rules.
    EXPECT_EQ(checked, 2u) << "the two dates";
    // Closes without saving, so the draft with its changed dates does not become an album.
    sheet->reject();
}

TEST_F(AlbumsOnScreen, DigitsTypedIntoTheDatePickersAreKept)
{
    StudyDatabaseLauncher &launcher = screen();
    FilterPopover *popover = customRangePopover();
    ASSERT_NE(popover, nullptr);
    // The rows run in order on one popover, and each starts from the dates the last one left.
    // After the first both are 2031-04-05. The second puts Through before From, so both become
    // 2030-11-28. In the third, From moves back to 2019-02-03, which is in order, and Through
    // stays. Reordering the rows would change the expected dates.
    const struct {
        QDateEdit *picker;
        const char *typed;
        QString since;
        QString until;
    } cases[] = {
        // A From date after Through moves Through along; a Through date before From moves From.
        {popover->dates()->from(), "2031-04-05", QStringLiteral("2031-04-05"), QStringLiteral("2031-04-05")},
        {popover->dates()->through(), "2030-11-28", QStringLiteral("2030-11-28"), QStringLiteral("2030-11-28")},
        {popover->dates()->from(), "2019-02-03", QStringLiteral("2019-02-03"), QStringLiteral("2030-11-28")},
    };
    for (const auto &c : cases) {
        QDateEdit *picker = c.picker;
        picker->setFocus();
        // Typing goes into the selected section, so the year is selected for the eight digits to
        // fill year, month and day in turn.
        picker->setSelectedSection(QDateTimeEdit::YearSection);
        // The digits alone: each section passes to the next once it is full.
        QTest::keyClicks(picker, QString::fromLatin1(c.typed).remove(u'-'));
        // Checked before Return. While a year is half typed the date may lie outside the range,
        // and correcting the picker at that moment would overwrite digits.
        EXPECT_EQ(picker->text(), QString::fromLatin1(c.typed)) << "every digit stays where it was typed";
        // Return completes the entry; the filters and the other picker are compared only after it.
        QTest::keyClick(picker, Qt::Key_Return);
        EXPECT_EQ(filters.since, c.since) << c.typed;
        EXPECT_EQ(filters.until, c.until) << c.typed;
        // The pickers must show what the filters hold, including the one that was not typed into
        // but moved along.
        EXPECT_EQ(popover->dates()->from()->date(), QDate::fromString(c.since, Qt::ISODate)) << c.typed;
        EXPECT_EQ(popover->dates()->through()->date(), QDate::fromString(c.until, Qt::ISODate)) << c.typed;
    }
    launcher.header().toggleFilterPopover();
}

} // namespace albumscreen_test
