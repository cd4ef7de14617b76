/*
 * Shows the launcher's rows as a table and keeps it in step with LauncherState. republish hands
 * the listing's rows to the model; selectionFromTable and selectionFromState carry the selection
 * either way, with syncingSelection_ stopping the echo. A list with other identities is held back
 * while a cell editor is open and taken once it closes. Clicks, keys and menus go out to the
 * listing, the database or the callbacks in actions_. The constructor sets the model first,
 * because the header's sections and the selection model come with it.
 */
#include "launcher/ui/WorklistTable.h"

#include "base/TextFormat.h"
#include "database/StudyDatabase.h"
#include "launcher/DatabaseFolderNotice.h"
#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/StudyMetadataEdit.h"
#include "launcher/ui/ReportCell.h"
#include "launcher/ui/RowMenuView.h"
#include "launcher/ui/StudyStatusMenu.h"
#include "launcher/ui/WorklistDelegate.h"
#include "launcher/ui/WorklistModel.h"
#include "platform/FileSystem.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/StationConfiguration.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace worklisttable_parts {

// The narrowest a column may become: its own minimum, or room for the widest
// value it usually shows between the cell's insets, whichever is wider.
int minimumWidth(int column, const QFontMetrics &metrics)
{
    const WorklistModel::Width width = WorklistModel::width(column);
    if (!width.widest)
        return width.minimum;
    // The delegate's inset of 4 on each side, plus 2 spare. If "066Y" measures 30, Age needs 40
    // and its own minimum of 34 gives way; if it measures 20, the 34 stays.
    constexpr int insets = 4 + 4 + 2;
    return std::max(width.minimum, metrics.horizontalAdvance(QString::fromUtf8(width.widest)) + insets);
}

} // namespace worklisttable_parts

WorklistTable::WorklistTable(LauncherState &state, Actions actions, QWidget &screen)
    : QTableView(&screen), state_(state), actions_(std::move(actions)), screen_(screen)
{
    rows_ = new WorklistModel(this);
    setModel(rows_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts with a click on an already selected cell or with the platform's edit key. A
    // double-click is left out because it launches.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // Study rows drag onto the album tabs.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    verticalHeader()->hide();
    setShowGrid(true);
    setWordWrap(false);
    setUpColumns();
    setUpDelegate();
    statusMenu_ = new StudyStatusMenu(state_.database(), screen_);
    connectGestures();
    buildEmptyState();
    viewport()->installEventFilter(this);

    // Slots run in the order they were connected, so the rows are up to date, unless held back,
    // before the arrow is set.
    connect(&state_.listing(), &LauncherListing::rowsChanged, this, &WorklistTable::republish);
    connect(&state_.listing(), &LauncherListing::rowsChanged, this, &WorklistTable::showSortIndicator);
    connect(&state_.listing(), &LauncherListing::selectionChanged, this, &WorklistTable::selectionFromState);
}

// A click on a column's title sorts by it, a double-click launches, a right
// click opens the row menu, and the selection goes to the listing.
void WorklistTable::connectGestures()
{
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // "Report" has no key, so a click on its title changes no order and only puts the arrow
        // back.
        if (const std::optional<LauncherSortKey> key = WorklistModel::sortKey(column))
            state_.listing().sortBy(*key);
        // The header moves its arrow on every click, "Report" too: it shows the state's order.
        showSortIndicator();
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (actions_.launch)
            actions_.launch();
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &WorklistTable::showRowMenu);
    // Has to come after setModel, which gives the view a new selection model; a connection made to
    // an earlier one would stay silent.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &WorklistTable::selectionFromTable);
}

WorklistTable::~WorklistTable() = default;

// Each column starts at its ideal width, never below its minimum; the
// worklist's minimum width is the sum of the minimums.
void WorklistTable::setUpColumns()
{
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    int tableWidth = 0;
    minimumWidths_.assign(WorklistModel::columns, 0);
    for (int column = 0; column < WorklistModel::columns; ++column) {
        const int minimum = worklisttable_parts::minimumWidth(column, fontMetrics());
        minimumWidths_[std::size_t(column)] = minimum;
        // Large fonts can push the minimum past the ideal, and the wider of the two wins: Age
        // opens at 45 with a minimum of 40, but at 50 with a minimum of 50.
        setColumnWidth(column, std::max(WorklistModel::width(column).ideal, minimum));
        tableWidth += minimum;
    }
    // The header knows one limit for all sections, so it gets the smallest in
    // WorklistModel::width, that of Age. The limits of the single columns are in
    // minimumColumnWidth.
    horizontalHeader()->setMinimumSectionSize(34);
    horizontalHeader()->setStretchLastSection(true);
    // The sorted column shows its arrow, pointing its way.
    horizontalHeader()->setSortIndicatorShown(true);
    // The fixed minimums add up to 705, so the floor of 870 decides until wide text in Age or Scan
    // Date adds more than 165.
    state_.listing().minimumStudyTableWidth = std::max(870, tableWidth);
}

// The cells' painting and editing: comments and study types stored as typed,
// the chevron expanding a study, the Status cell opening its menu.
void WorklistTable::setUpDelegate()
{
    auto *delegate = new WorklistDelegate(
        [this](int column, const QString &rowID, const QString &text) {
            const QString key = column == WorklistModel::comment ? MetadataEdit::comment : MetadataEdit::studyType;
            // Refused text stays in the editor to be mended; the cell keeps what it stored last.
            if (const std::optional<QString> refusal = MetadataEdit::cellRefusal(key, text)) {
                state_.status().setMessage(refusal);
                return;
            }
            if (column == WorklistModel::comment)
                state_.database().setComment(text, rowID);
            else if (column == WorklistModel::studyType)
                state_.database().setStudyType(text, rowID);
        },
        this);
    setItemDelegate(delegate);
    // The signal carries a row number, so it is checked against the current rows and turned into
    // an identity before the listing is asked.
    connect(delegate, &WorklistDelegate::chevronClicked, this, [this](int row) {
        if (row >= 0 && row < int(rows_->rows().size()))
            state_.listing().toggleExpanded(rows_->rows()[std::size_t(row)].id());
    });
    // The menu is placed at the cell's lower left corner; the rectangle is in viewport
    // coordinates, hence the mapping through the viewport and not the table.
    connect(delegate, &WorklistDelegate::statusClicked, this, [this](int row, const QRect &cell) {
        if (row >= 0 && row < int(rows_->rows().size()))
            statusMenu_->show(rows_->rows()[std::size_t(row)].record().id, viewport()->mapToGlobal(cell.bottomLeft()));
    });
    // Takes up the list that republish held back. The call is queued because the editor is still a
    // child of the viewport while this signal runs: called directly, republish would find it and
    // put the reset off again.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] {
        if (pendingReset_)
            QMetaObject::invokeMethod(this, &WorklistTable::republish, Qt::QueuedConnection);
    });
}

// The empty state, which lies over the rows.
void WorklistTable::buildEmptyState()
{
    empty_ = new QWidget(viewport());
    auto *emptyLayout = new QVBoxLayout(empty_);
    auto *symbol = new QLabel(empty_);
    const QColor secondary = secondaryTextColor(screen_);
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::image(QStringLiteral("tray"), QSizeF(40, 40), secondary,
                                                            devicePixelRatioF())));
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    emptyTitle_ = new QLabel(empty_);
    // Plain text keeps angle brackets or ampersands in a message from being read as markup.
    emptyTitle_->setTextFormat(Qt::PlainText);
    QFont titleFont = workstationFont(workstationHeadline);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 4);
    titleFont.setBold(true);
    emptyTitle_->setFont(titleFont);
    emptyText_ = new QLabel(empty_);
    emptyText_->setTextFormat(Qt::PlainText);
    for (QLabel *label : {symbol, emptyTitle_, emptyText_}) {
        label->setAlignment(Qt::AlignHCenter);
        emptyLayout->addWidget(label, 0, Qt::AlignHCenter);
    }
    // The overlay covers part of the viewport, so clicks must pass through it to reach the table's
    // own handling.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

double WorklistTable::minimumColumnWidth(int column) const
{
    return double(minimumWidths_[std::size_t(std::clamp(column, 0, int(WorklistModel::columns) - 1))]);
}

void WorklistTable::republish()
{
    // publish makes the same comparison, but by then it is too late: it would reset the model at
    // once, and a reset closes the open editor.
    const std::vector<LauncherRow> &rows = state_.listing().rowList();
    bool sameIDs = rows.size() == rows_->rows().size();
    for (std::size_t i = 0; sameIDs && i < rows.size(); ++i)
        sameIDs = rows[i].id() == rows_->rows()[i].id();
    // Any line edit below the viewport counts as an open editor, so a widget placed in a cell must
    // not contain one, or changed lists would be held back for as long as it exists.
    const bool editing = viewport()->findChild<QLineEdit *>() != nullptr;
    if (!sameIDs && editing) {
        // Only the fact is noted, not the rows: the later call reads the listing afresh and so
        // shows the newest list. Until then selection and empty state stay as they are too.
        pendingReset_ = true;
        return;
    }
    pendingReset_ = false;
    const int studies = int(state_.listing().studyRows().size());
    const bool reset = rows_->publish(rows, state_.listing().expanded());
    // Must follow publish: a reset removes the widgets set on cells, and the reports are read from
    // the model's new rows.
    refreshReportCells();

    // Rows no longer listed leave the selection: the selected rows are those listed.
    QSet<QString> kept;
    for (const LauncherRow &row : state_.listing().selectedRows())
        kept.insert(row.id());
    // If A and B were selected and B is no longer listed, the selection becomes A. If nothing
    // dropped out but the model was reset, the table has lost its own selection without a signal
    // while the listing still has it, so the signal is sent by hand and selectionFromState
    // restores it.
    if (kept != state_.listing().selection())
        state_.listing().setSelection(kept);
    else if (reset)
        Q_EMIT state_.listing().selectionChanged();

    showEmptyState(studies);
    Q_EMIT published(studies);
}

void WorklistTable::showEmptyState(int studies)
{
    empty_->setVisible(studies == 0);
    const StudyDatabase &database = state_.database();
    // A lambda, so that the folder is looked at only when the worklist is empty and not on each
    // republish.
    const auto unusable = [&database] {
        return DatabaseFolderNotice::check(FileSystem::folderOf(database.file()),
                                           StationConfiguration::defaults().databasePath);
    };
    // Tested from the broadest cause to the narrowest: no studies at all, then an empty album,
    // then a search or filter that matches nothing. The texts are set even while the panel is
    // hidden.
    if (database.worklist().empty()) {
        if (const std::optional<DatabaseFolderNotice> notice = unusable()) {
            emptyTitle_->setText(QString::fromUtf8(DatabaseFolderNotice::title));
            emptyText_->setText(notice->text());
        } else {
            emptyTitle_->setText(QStringLiteral("No studies imported"));
            emptyText_->setText(QStringLiteral("Import a DICOM folder to add studies."));
        }
    } else if (state_.albums().showsEmptyAlbum()) {
        emptyTitle_->setText(QStringLiteral("Empty album"));
        emptyText_->setText(QStringLiteral("Drag study rows from All Studies onto this album tab."));
    } else {
        emptyTitle_->setText(QStringLiteral("No matching studies"));
        emptyText_->setText(QStringLiteral("Adjust the search or filters."));
    }
    placeEmptyState();
}

void WorklistTable::placeEmptyState()
{
    // The size must follow the new text before the position is worked out. In a viewport of 900 by
    // 600 a panel of 300 by 150 goes to 300, 150: centred across, a third of the spare height
    // down. A viewport too small pins it to 0.
    empty_->adjustSize();
    empty_->move(std::max(0, (viewport()->width() - empty_->width()) / 2),
                 std::max(0, (viewport()->height() - empty_->height()) / 3));
}

void WorklistTable::showSortIndicator()
{
    QHeaderView *header = horizontalHeader();
    const std::vector<LauncherSort> &sort = state_.listing().sort();
    // Section -1 takes the arrow off every column.
    if (sort.empty()) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    // The header can show one arrow, so only the first of the sort criteria appears.
    header->setSortIndicator(WorklistModel::columnOf(sort.front().key),
                             sort.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void WorklistTable::selectionFromTable()
{
    if (syncingSelection_)
        return;
    QSet<QString> ids;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        if (index.row() < int(rows_->rows().size()))
            ids.insert(rows_->rows()[std::size_t(index.row())].id());
    // Setting the selection can make the listing signal back; the flag makes selectionFromState
    // ignore that, so the table's selection is not rebuilt in the middle of the user's own change.
    syncingSelection_ = true;
    state_.listing().setSelection(ids);
    syncingSelection_ = false;
    Q_EMIT selectionShown();
}

// A selection set by the state (an import's studies) is shown in the table.
void WorklistTable::selectionFromState()
{
    if (syncingSelection_)
        return;
    syncingSelection_ = true;
    QItemSelection selection;
    for (int row = 0; row < int(rows_->rows().size()); ++row)
        if (state_.listing().selection().contains(rows_->rows()[std::size_t(row)].id()))
            selection.select(rows_->index(row, 0), rows_->index(row, WorklistModel::columns - 1));
    // Replaces the table's selection in one step. Identities the table does not show are passed
    // over, and an empty set clears it.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncingSelection_ = false;
    revealImported();
    Q_EMIT selectionShown();
}

void WorklistTable::revealImport()
{
    // The flag stays up until a selected row could be scrolled to, so this may be called before
    // the imported studies are listed; each later selection from the state tries again.
    revealImport_ = true;
    revealImported();
}

void WorklistTable::forgetImport()
{
    revealImport_ = false;
}

void WorklistTable::revealImported()
{
    if (!revealImport_)
        return;
    const std::vector<LauncherRow> &selected = state_.listing().selectedRows();
    if (selected.empty())
        return;
    // The table may lag behind the listing while a reset is held back. Then the row is not found,
    // and the flag stays set for the next attempt.
    if (const std::optional<int> row = rows_->rowOf(selected.front().id())) {
        scrollTo(rows_->index(*row, 0));
        revealImport_ = false;
    }
}

QMenu *WorklistTable::rowMenu() const
{
    return rowMenu_;
}

void WorklistTable::showRowMenu(const QPoint &viewportPosition)
{
    if (!state_.armed() || !actions_.rowMenuHandlers)
        return;
    // For a scroll area the requested position is already in viewport coordinates, as indexAt
    // expects.
    const QModelIndex index = indexAt(viewportPosition);
    if (!index.isValid() || index.row() >= int(rows_->rows().size()))
        return;
    const QString clicked = rows_->rows()[std::size_t(index.row())].id();
    QSet<QString> ids = state_.listing().selection();
    // With A and B selected, a right click on B keeps both for the menu, while one on C selects C
    // alone first.
    if (!ids.contains(clicked)) {
        ids = {clicked};
        state_.listing().setSelection(ids);
    }
    const std::vector<RowMenuEntry> entries = RowMenu::entries(state_, ids, actions_.rowMenuHandlers());
    if (entries.empty())
        return;
    if (rowMenu_)
        rowMenu_->close();
    rowMenu_ = RowMenuView::build(entries, &screen_);
    // popup returns at once, so the menu is still open when this method ends; that is why a
    // previous one is closed above.
    rowMenu_->popup(viewport()->mapToGlobal(viewportPosition));
}

ReportCell *WorklistTable::reportCell(int row) const
{
    return qobject_cast<ReportCell *>(indexWidget(rows_->index(row, WorklistModel::report)));
}

void WorklistTable::refreshReportCells()
{
    if (!actions_.openReport)
        return;
    const QPointer<WorklistTable> self(this);
    for (int row = 0; row < int(rows_->rows().size()); ++row) {
        const LauncherRow &line = rows_->rows()[std::size_t(row)];
        const QModelIndex index = rows_->index(row, WorklistModel::report);
        const std::vector<StudyReport> reports =
            line.isStudyRow() ? line.record().reports.value_or(std::vector<StudyReport>()) : std::vector<StudyReport>();
        auto *shown = qobject_cast<ReportCell *>(indexWidget(index));
        // Rows without reports, acquisition and series rows among them, must lose a cell left from
        // before, since an in-place update keeps the widgets.
        if (reports.empty()) {
            if (shown)
                setIndexWidget(index, nullptr);
            continue;
        }
        // An unchanged cell is kept, so a republish does not rebuild widgets the user may be
        // pointing at.
        if (shown && shown->reports() == reports)
            continue;
        // The view takes ownership of the new cell and deletes the one it replaces. The guarded
        // pointer covers a click that arrives when the table is gone.
        setIndexWidget(index, new ReportCell(reports, [self](const StudyReport &report) {
            if (self)
                self->actions_.openReport(report);
        }));
    }
}

bool WorklistTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != viewport())
        return QTableView::eventFilter(watched, event);
    if (event->type() == QEvent::Resize)
        placeEmptyState();
    // A click in the rows reaches the screen first; the table still takes it.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && actions_.clicked)
        actions_.clicked();
    // The event is only watched and still goes on to the normal handling.
    return QTableView::eventFilter(watched, event);
}

void WorklistTable::paintEvent(QPaintEvent *event)
{
    std::vector<std::pair<QRect, QColor>> tinted;
    if (model()) {
        // rowAt gives -1 where no row lies. At the top that becomes 0; at the bottom, when the
        // rows end above the edge, the last row. With no rows last stays -1 and the loop does not
        // run.
        const int first = std::max(0, rowAt(0));
        int last = rowAt(viewport()->height() - 1);
        if (last < 0)
            last = model()->rowCount() - 1;
        for (int row = first; row <= last; ++row) {
            const QColor tint = model()->index(row, 0).data(WorklistModel::statusTintRole).value<QColor>();
            if (!tint.isValid())
                continue;
            const QRect line(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
            tinted.emplace_back(line, tint);
        }
    }
    {
        // The wash goes under the cells, so it is painted before the base class draws. The block
        // ends this painter first, because a widget takes one active painter at a time and
        // QTableView opens its own.
        QPainter painter(viewport());
        for (const auto &[line, tint] : tinted) {
            QColor wash = tint;
            wash.setAlphaF(0.14f);
            painter.fillRect(line, wash);
        }
    }
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(currentAccentColor(), 1));
    painter.setBrush(Qt::NoBrush);
    for (const auto &[line, tint] : tinted) {
        const int row = rowAt(line.center().y());
        // Only tinted rows get an outline, drawn over the cells, and only when the whole row is
        // selected. The half-unit inset keeps the line sharp and inside the row.
        if (row >= 0 && selectionModel() && selectionModel()->isRowSelected(row, {}))
            painter.drawRoundedRect(QRectF(line).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void WorklistTable::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // The outline spans the viewport, beyond what the base class repaints for the changed cells,
    // so the full band is refreshed with 1 spare above and below. Rows from 40 to 84 give a band
    // starting at 39 and 46 high.
    for (const QItemSelection *change : {&selected, &deselected})
        for (const QItemSelectionRange &range : *change)
            viewport()->update(QRect(0, rowViewportPosition(range.top()) - 1, viewport()->width(),
                                     rowViewportPosition(range.bottom()) + rowHeight(range.bottom())
                                         - rowViewportPosition(range.top()) + 2));
}

void WorklistTable::keyPressEvent(QKeyEvent *event)
{
    // The editor's Return, which it leaves to its parent, comes here too.
    if (returnKey_.pressed(event->key(), event->isAutoRepeat(), state() == EditingState) && actions_.launch) {
        // The key is used up here and does not reach the table, so the same press cannot also act
        // on the current cell.
        actions_.launch();
        return;
    }
    QTableView::keyPressEvent(event);
}

void WorklistTable::keyReleaseEvent(QKeyEvent *event)
{
    // returnKey_ has to hear of releases as well as presses, with the auto-repeat flag, to follow
    // the key's state.
    returnKey_.released(event->key(), event->isAutoRepeat());
    QTableView::keyReleaseEvent(event);
}
