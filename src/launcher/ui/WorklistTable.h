#pragma once

// The launcher's worklist table: a line per row of the state's listing in the
// nine columns, the sorted column's arrow, the empty state over it, a Report
// cell per study with reports, the Status cell's menu and the row menu. Its
// selection is the listing's both ways; Return and a double-click launch the
// selection; study rows drag onto the album tabs. A study row with a status
// is washed in its colour beneath the cells, and outlined in the accent
// colour while selected: one shape per row, not per cell. Decisions live in
// LauncherListing, WorklistModel and RowMenu; the table paints and forwards.

#include "launcher/LauncherKeyDecision.h"
#include "launcher/RowMenu.h"

#include <QPointer>
#include <QTableView>

#include <functional>
#include <vector>

class LauncherState;
class QLabel;
class QMenu;
class ReportCell;
class StudyStatusMenu;
class WorklistModel;
struct StudyReport;

class WorklistTable final : public QTableView
{
    Q_OBJECT

public:
    // What the rows' gestures ask of the screen; an empty one does nothing.
    struct Actions {
        // Return, a double-click.
        std::function<void()> launch;
        // What the entries of the row menu do.
        std::function<RowMenuHandlers()> rowMenuHandlers;
        // A report of a Report cell; without it the table shows no Report cells.
        std::function<void(const StudyReport &)> openReport;
        // A left click in the rows, before the table takes it.
        std::function<void()> clicked;
    };

    // Made in the screen, which the menus and the custom status editor open
    // over: it stays enabled while the table is not.
    WorklistTable(LauncherState &state, Actions actions, QWidget &screen);
    ~WorklistTable() override;

    // The narrowest a column may become in the table's font.
    double minimumColumnWidth(int column) const;

    // Shows the listing's rows, unless an editor is open and the rows' order
    // changed: then once the editor closes, so that the reset does not close
    // it under the user's typing. Rows no longer listed leave the selection.
    void republish();
    // The header's arrow shows the listing's first sort key.
    void showSortIndicator();
    // An import ended with its studies selected: the first is scrolled to once
    // it is listed, unless the user moves on first (forgetImport).
    void revealImport();
    void forgetImport();

    // The context menu for a right click at the point of the viewport: on a
    // selected row it acts on the selection, on another row it selects that
    // row alone and acts on it.
    void showRowMenu(const QPoint &viewportPosition);
    // The open context menu, else null.
    QMenu *rowMenu() const;
    StudyStatusMenu &statusMenu() const { return *statusMenu_; }
    // The Report cell of the study row, null for a row without reports.
    ReportCell *reportCell(int row) const;

Q_SIGNALS:
    // The rows were published; studies is how many the listing lists.
    void published(int studies);
    // The selection the table shows changed, from a click or from the state.
    void selectionShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // The outline runs along the row's grid lines, which a repaint of the
    // changed cells leaves out: the whole line of each row is repainted.
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void setUpColumns();
    void setUpDelegate();
    void connectGestures();
    void buildEmptyState();
    void showEmptyState(int studies);
    void placeEmptyState();
    void selectionFromTable();
    void selectionFromState();
    void revealImported();
    void refreshReportCells();

    LauncherState &state_;
    Actions actions_;
    QWidget &screen_;
    WorklistModel *rows_ = nullptr;
    StudyStatusMenu *statusMenu_ = nullptr;
    QWidget *empty_ = nullptr;
    QLabel *emptyTitle_ = nullptr;
    QLabel *emptyText_ = nullptr;
    QPointer<QMenu> rowMenu_;
    WorklistReturnKey returnKey_;
    // Each column's minimum width in the table's font.
    std::vector<int> minimumWidths_;
    // An import ended and its first study is to be scrolled into view.
    bool revealImport_ = false;
    bool syncingSelection_ = false;
    bool pendingReset_ = false;
};
