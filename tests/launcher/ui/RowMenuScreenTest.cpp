// The worklist's context menu and the confirmations it opens, on the
// launcher screen (offscreen): which rows a right click acts on, the delete
// alert from the menu, the Delete tile and Ctrl+Backspace, the merge alert,
// and the "Compare With" sheet.

#include "LauncherScreenFixture.h"
#include "catalog/StudyAlbum.h"
#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherLaunching.h"
#include "launcher/LauncherMerging.h"
#include "launcher/LauncherState.h"
#include "launcher/ui/ComparePickerSheet.h"
#include "launcher/ui/LauncherHeader.h"
#include "launcher/ui/LauncherSheets.h"
#include "launcher/ui/LauncherTile.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "launcher/ui/WorklistTable.h"
#include "platform/PlatformText.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace rowmenuscreen_test {

// A catalogue row without series. The folder is derived from the id, so "A" gives "/studies/A",
// and the patient identifier stays empty unless given.
StudyRecord listed(const QString &id, const QString &patient, const QString &date, const QString &patientID = {})
{
    StudyRecord r;
    r.id = id;
    r.patient = patient;
    r.patientID = patientID;
    r.date = date;
    r.folder = QStringLiteral("/studies/") + id;
    return r;
}

// Each test gets its own launcher with three studies. The helpers look up the table, the menu and
// the alerts anew on each call, since menus and alerts come and go while the launcher stays.
class RowMenuScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen.folder.isValid());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.launcher.get()));
        // The rows may arrive after the window does, so the event loop runs for up to five seconds
        // until all three are there. The tests address rows by number and depend on this.
        ASSERT_TRUE(QTest::qWaitFor([this] { return table()->model()->rowCount() == 3; }, 5000));
    }

    StudyDatabaseLauncher &launcher() { return *screen.launcher; }
    LauncherState &state() { return screen.launcher->state(); }
    QTableView *table() { return screen.launcher->table(); }

    // A right click on the row (table order: newest first: A, B, C).
    QMenu *rightClick(int row)
    {
        // visualRect() answers in viewport coordinates, so the event goes to the viewport, not to
        // the table, and the global position is mapped from the viewport too. The middle of a cell
        // makes sure the point hits the wanted row.
        const QPoint at = table()->visualRect(table()->model()->index(row, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table()->viewport()->mapToGlobal(at));
        // sendEvent() delivers before it returns, so the menu can be read straight away. The
        // result is nullptr if no menu came up.
        QCoreApplication::sendEvent(table()->viewport(), &event);
        return launcher().table()->rowMenu();
    }

    // Finds a top-level entry by its title as the user reads it, with the action's text passed
    // through shownText() first. Entries inside submenus are not searched, and a missing title
    // gives nullptr.
    QAction *entry(QMenu *menu, const QString &title)
    {
        for (QAction *action : menu->actions())
            if (shownText(action->text()) == title)
                return action;
        return nullptr;
    }

    // Finds a button by its exact text, or gives nullptr, which the tests also use to check that a
    // button is offered at all.
    QAbstractButton *alertButton(QMessageBox *alert, const QString &text)
    {
        for (QAbstractButton *button : alert->buttons())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    int rows() { return table()->model()->rowCount(); }

    // The dates fall from A to C, so rows 0, 1 and 2 are A, B and C. A and B share the patient
    // identifier P1 while C has P2, which is what makes a merge of all three fail. A's name
    // carries an ampersand to show how lists treat it.
    launcherscreen::ShownLauncher screen{{listed(QStringLiteral("A"), QStringLiteral("Ann & Co"), QStringLiteral("2024-03-01"), QStringLiteral("P1")),
                                          listed(QStringLiteral("B"), QStringLiteral("Bob"), QStringLiteral("2024-02-01"), QStringLiteral("P1")),
                                          listed(QStringLiteral("C"), QString(), QStringLiteral("2024-01-01"), QStringLiteral("P2"))}};
};

TEST_F(RowMenuScreen, ARightClickActsOnTheSelectionOrTheClickedRowAlone)
{
    table()->selectRow(0);
    // Select adds to the selection where selectRow() replaces it, and Rows widens the one index to
    // its whole row. Together the two calls leave A and B selected.
    table()->selectionModel()->select(table()->model()->index(1, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(state().listing().selection().size(), 2);
    QMenu *menu = rightClick(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("2 Studies Selected"));
    EXPECT_FALSE(menu->actions().front()->isEnabled()) << "a text, not a button";
    EXPECT_EQ(state().listing().selection().size(), 2) << "a selected row: the selection stays";
    menu->close();
    // The next right click must be answered by a new menu, so the old one has to be gone before
    // the test goes on.
    QTRY_VERIFY(launcher().table()->rowMenu() == nullptr);

    // An album name with "&" reads as typed, not as a keyboard mark.
    StudyAlbum album;
    album.name = QStringLiteral("Lungs & Heart");
    // Saved before the right click, so that the album is in the catalogue when the menu is built.
    screen.database.saveAlbums({album});
    menu = rightClick(2);
    ASSERT_NE(menu, nullptr);
    // C was not part of the selection of A and B, so the click replaces that selection instead of
    // adding to it.
    EXPECT_EQ(state().listing().selection(), QSet<QString>{QStringLiteral("C")}) << "another row is selected alone";
    QAction *albums = entry(menu, QStringLiteral("Add Study to Album"));
    ASSERT_NE(albums, nullptr);
    ASSERT_NE(albums->menu(), nullptr);
    ASSERT_EQ(albums->menu()->actions().size(), 1);
    EXPECT_EQ(albums->menu()->actions().front()->text(), QStringLiteral("Lungs && Heart"));
    // The album entry acts on the selection the right click has just made, so C is the study that
    // lands in the album.
    albums->menu()->actions().front()->trigger();
    // The set of included studies is optional. An absent one is read as empty, so the check fails
    // plainly instead of reading a missing value.
    EXPECT_TRUE(
        screen.database.albums().front().includedStudyIDs.value_or(QSet<QString>()).contains(QStringLiteral("C")));
    // For a single study the menu opens with an action, not with the line that counts the selected
    // studies.
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Launch Study"));
    ASSERT_NE(entry(menu, QStringLiteral("Compare With…")), nullptr);
    EXPECT_TRUE(entry(menu, QStringLiteral("Compare With…"))->isEnabled());
    menu->close();
}

TEST_F(RowMenuScreen, DeleteStudyAsksFirstAndCancelKeepsTheRow)
{
    QMenu *menu = rightClick(0);
    ASSERT_NE(menu, nullptr);
    QAction *remove = entry(menu, QStringLiteral("Delete Study"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    // trigger() comes back with the alert already open, so the alert does not hold up the caller
    // in an event loop of its own. That lets the test close the menu and then inspect the alert.
    remove->trigger();
    menu->close();
    QMessageBox *alert = launcher().sheets().deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), QStringLiteral("Delete study from the database?"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("1 selected study\nThe original DICOM files stay in their folder."));
    ASSERT_NE(alertButton(alert, QStringLiteral("Delete Study")), nullptr);
    EXPECT_EQ(alert->buttonRole(alertButton(alert, QStringLiteral("Delete Study"))), QMessageBox::DestructiveRole);
    QTest::mouseClick(alertButton(alert, QStringLiteral("Cancel")), Qt::LeftButton);
    // Closing takes a turn of the event loop, hence the wait. Cancel must clear the alert, the
    // flag that presents it and the list of pending studies, or the next request would start from
    // stale state.
    QTRY_VERIFY(launcher().sheets().deleteAlert() == nullptr);
    EXPECT_FALSE(state().deleting().deletePresented());
    EXPECT_TRUE(state().deleting().studiesToDelete().empty());
    EXPECT_EQ(rows(), 3);

    // Now confirmed: the row goes once the catalogue is written.
    rightClick(0);
    // The cancelled run left A selected and the row in place, so the same route is taken again
    // with a freshly fetched menu.
    entry(launcher().table()->rowMenu(), QStringLiteral("Delete Study"))->trigger();
    launcher().table()->rowMenu()->close();
    ASSERT_NE(launcher().sheets().deleteAlert(), nullptr);
    QTest::mouseClick(alertButton(launcher().sheets().deleteAlert(), QStringLiteral("Delete Study")), Qt::LeftButton);
    // The row count is polled because the removal finishes after the click. An empty status
    // message afterwards shows that no error was reported.
    QTRY_COMPARE(rows(), 2);
    EXPECT_FALSE(state().deleting().deletePresented());
    EXPECT_FALSE(state().status().message());
}

TEST_F(RowMenuScreen, TheDeleteTileAndCtrlBackspaceAskForTheSelectedStudies)
{
    LauncherTile *tile = launcher().header().tile(QStringLiteral("Delete"));
    ASSERT_NE(tile, nullptr);
    table()->clearSelection();
    // The tile follows the selection: off with nothing selected, on again after selectAll() below.
    EXPECT_FALSE(tile->isEnabled());

    // Nothing selected: the keys change nothing.
    launcher().activateWindow();
    // A widget receives keyboard focus only in the active window, so activation is awaited before
    // setFocus().
    ASSERT_TRUE(QTest::qWaitForWindowActive(&launcher()));
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_FALSE(state().deleting().deletePresented());
    EXPECT_EQ(launcher().sheets().deleteAlert(), nullptr);

    // Three selected studies switch the alert to the plural wording, in the question, the count
    // and the button alike.
    table()->selectAll();
    EXPECT_TRUE(tile->isEnabled());
    QTest::mouseClick(tile, Qt::LeftButton);
    QMessageBox *alert = launcher().sheets().deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Delete selected studies from the database?"));
    EXPECT_TRUE(alert->informativeText().startsWith(QStringLiteral("3 selected studies\n")));
    EXPECT_NE(alertButton(alert, QStringLiteral("Delete Studies")), nullptr);
    alert->reject(); // Escape
    QTRY_VERIFY(launcher().sheets().deleteAlert() == nullptr);
    EXPECT_FALSE(state().deleting().deletePresented());

    // A held key asks once.
    launcher().activateWindow();
    // The alert had taken over as the active window, so the launcher has to be activated again
    // before it gets keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&launcher()));
    table()->setFocus();
    // A press without a release stands for a key held down. Ctrl+Delete opens the same alert as
    // Ctrl+Backspace.
    QTest::keyPress(table(), Qt::Key_Delete, Qt::ControlModifier);
    QMessageBox *asked = launcher().sheets().deleteAlert();
    ASSERT_NE(asked, nullptr);
    // The last argument marks the event as an auto-repeat, which is what a held key produces after
    // its first press.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier, QString(), true);
    QCoreApplication::sendEvent(table(), &repeat);
    // The same pointer shows that the alert was not replaced, and the single QMessageBox child
    // shows that no second one was stacked on it.
    EXPECT_EQ(launcher().sheets().deleteAlert(), asked);
    EXPECT_EQ(launcher().findChildren<QMessageBox *>().size(), 1);
    asked->reject();
    QTRY_VERIFY(launcher().sheets().deleteAlert() == nullptr);
    EXPECT_EQ(rows(), 3);
}

TEST_F(RowMenuScreen, MergeAsksWithTheFirstStudysTitleAndDate)
{
    // All rows are selected before the right click. Row 0 is then part of the selection, so the
    // click keeps all three studies.
    table()->selectAll();
    QMenu *menu = rightClick(0);
    ASSERT_NE(menu, nullptr);
    QAction *merge = entry(menu, QStringLiteral("Merge Selected Studies"));
    ASSERT_NE(merge, nullptr);
    merge->trigger();
    menu->close();
    QMessageBox *alert = launcher().sheets().mergeAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Merge 3 selected studies?"));
    // The date is that of A, the first row. listed() sets no study title, so nothing stands
    // between "under " and " (2024-03-01)", which is why two spaces meet there.
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("All series will appear under  (2024-03-01). The original DICOM files keep their study "
                             "identifiers."));
    EXPECT_NE(alertButton(alert, QStringLiteral("Merge Studies")), nullptr);
    QTest::mouseClick(alertButton(alert, QStringLiteral("Cancel")), Qt::LeftButton);
    QTRY_VERIFY(launcher().sheets().mergeAlert() == nullptr);
    // Cancel drops the studies set aside for the merge and starts no work, so the status is not
    // busy.
    EXPECT_TRUE(state().merging().mergeSelection().empty());
    EXPECT_FALSE(state().status().busy());

    // Confirmed for studies of two patients: the refusal in the status line.
    rightClick(0);
    // Cancel left the three studies selected, so a second right click on row 0 offers the same
    // merge again.
    entry(launcher().table()->rowMenu(), QStringLiteral("Merge Selected Studies"))->trigger();
    launcher().table()->rowMenu()->close();
    ASSERT_NE(launcher().sheets().mergeAlert(), nullptr);
    QTest::mouseClick(alertButton(launcher().sheets().mergeAlert(), QStringLiteral("Merge Studies")), Qt::LeftButton);
    // The outcome is read only once the launcher is no longer busy. A and B have P1 and C has P2,
    // so the merge is refused.
    QTRY_VERIFY(!state().status().busy());
    EXPECT_EQ(state().status().message(),
              QStringLiteral("The patient identifiers must match before these studies can be merged."));
    // A refused merge leaves the selection as it was, so the user can correct it and try again.
    EXPECT_EQ(state().listing().selection().size(), 3);
}

TEST_F(RowMenuScreen, TheCompareSheetOffersTheOtherStudiesAndNeedsAVisibleSelection)
{
    // Row 2 is C, which becomes the current study, so the sheet has A and B to offer, in the
    // table's order.
    QMenu *menu = rightClick(2);
    ASSERT_NE(menu, nullptr);
    entry(menu, QStringLiteral("Compare With…"))->trigger();
    menu->close();
    ComparePickerSheet *sheet = launcher().sheets().comparePicker();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->size(), QSize(520, 360));
    EXPECT_EQ(sheet->searchField()->placeholderText(), QStringLiteral("Search by name, ID, date, or modality"));
    ASSERT_EQ(sheet->list()->count(), 2) << "the current study is not offered";
    // A list item shows its text as it stands, so the ampersand is single here, unlike in the
    // menu's entries.
    EXPECT_EQ(sheet->list()->item(0)->text(), QStringLiteral("Ann & Co"));
    EXPECT_FALSE(sheet->compareButton()->isEnabled());

    sheet->select(QStringLiteral("B"));
    EXPECT_TRUE(sheet->compareButton()->isEnabled());
    // The lower-case query still matches "Ann & Co" and hides Bob. The sheet remembers B as
    // selected, but the button needs a selection that is also visible.
    QTest::keyClicks(sheet->searchField(), QStringLiteral("ann"));
    EXPECT_EQ(sheet->list()->count(), 1);
    EXPECT_FALSE(sheet->compareButton()->isEnabled()) << "the selection is hidden by the query";
    sheet->searchField()->clear();
    EXPECT_TRUE(sheet->compareButton()->isEnabled()) << "shown again, still selected";
    // With the query cleared B is back at index 1 and is marked again without a new click.
    EXPECT_TRUE(sheet->list()->item(1)->isSelected());
    QTest::keyClicks(sheet->searchField(), QStringLiteral("nobody"));
    EXPECT_EQ(sheet->list()->count(), 0);
    EXPECT_FALSE(sheet->compareButton()->isEnabled());

    // Escape dismisses the sheet without comparing: no study is kept for comparison and no launch
    // starts.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(launcher().sheets().comparePicker() == nullptr);
    EXPECT_FALSE(state().launching().compareRecord());
    EXPECT_FALSE(state().status().busy()) << "nothing launched";
}

} // namespace rowmenuscreen_test
