/*
 * Shows the series of one study as a grid of cards and passes on what the user does with them.
 * setRecord() is the way in: it brings the shared selection in line, then rebuilds, marks and
 * places the cards. A click goes the other way: it changes the selection, whose signal marks the
 * cards again, and a double click or menu entry also calls the action callback with the record and
 * the series. The selection object holds which series is chosen; the cards only display it.
 */
#include "launcher/ui/LauncherSeriesPreview.h"

#include "launcher/LauncherPreviewSelection.h"
#include "launcher/ui/SeriesPreviewCard.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

LauncherSeriesPreview::LauncherSeriesPreview(LauncherPreviewSelection &selection, LauncherThumbnailCache &cache,
                                             QWidget *parent)
    : QWidget(parent), selection_(selection), cache_(cache)
{
    setAccessibleName(QStringLiteral("Series preview panel"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Series Preview"), this);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(workstationFont(workstationHeadline));
    layout->addWidget(title);
    empty_ = new QLabel(QStringLiteral("Select a study"), this);
    empty_->setObjectName(QStringLiteral("previewEmpty"));
    empty_->setTextFormat(Qt::PlainText);
    QPalette faded = empty_->palette();
    faded.setColor(QPalette::WindowText, secondaryTextColor(*this));
    empty_->setPalette(faded);
    layout->addWidget(empty_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // placeCards() sizes the grid itself; a resizable scroll area would override that size.
    scroll_->setWidgetResizable(false);
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("previewGrid"));
    scroll_->setWidget(grid_);
    // The viewport can change width without the panel doing so, for instance when the vertical
    // scroll bar appears, so its resizes are watched separately.
    scroll_->viewport()->installEventFilter(this);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);
    layout->addStretch(0);
    connect(&selection_, &LauncherPreviewSelection::seriesIDChanged, this, &LauncherSeriesPreview::markSelection);
    // Puts the panel into its empty state. It must stay last, since it uses the label, the scroll
    // area and the grid made above.
    setRecord(std::nullopt);
}

void LauncherSeriesPreview::setRecord(const std::optional<StudyRecord> &record)
{
    // Taken before record_ is overwritten, because follow() needs the old study's ID next to the
    // new record.
    const std::optional<QString> previousID = record_ ? std::optional<QString>(record_->id) : std::nullopt;
    const bool sameStudy = record && previousID == record->id;
    // Reading record_ is sound here: sameStudy holds only if there was a previous ID, and so a
    // previous record.
    const bool sameSeries = sameStudy && record_->series == record->series;
    record_ = record;
    selection_.follow(previousID, record_ ? &*record_ : nullptr);
    empty_->setVisible(!record_);
    scroll_->setVisible(record_.has_value());
    // Same study with equal series: the new record is kept for later actions, but the cards stay
    // as they are.
    if (sameSeries)
        return;
    if (!sameStudy) {
        // Another study: its cards and their thumbnail state are discarded.
        for (SeriesPreviewCard *card : cards_)
            delete card;
        cards_.clear();
    }
    rebuildCards();
}

// Reuses cards by series ID so that a changed study keeps what its cards already hold. With cards
// A, B, C and a new order C, A, D, the cards C and A are updated and moved, D is created, and B,
// left over in the map, is deleted.
void LauncherSeriesPreview::rebuildCards()
{
    std::map<QString, SeriesPreviewCard *> kept;
    for (SeriesPreviewCard *card : cards_)
        kept[card->series().id] = card;
    std::vector<SeriesPreviewCard *> next;
    if (record_)
        for (const SeriesIndex &series : previewSeriesOrder(*record_)) {
            SeriesPreviewCard *card = nullptr;
            if (const auto found = kept.find(series.id); found != kept.end()) {
                card = found->second;
                kept.erase(found);
                card->setSeries(series);
            } else {
                card = new SeriesPreviewCard(series, cache_, grid_);
                // The handlers keep the ID, not the card or the series: setSeries() can give the
                // card newer data later, and the lookup at the click finds what is current, or
                // nothing.
                const QString id = series.id;
                connect(card, &SeriesPreviewCard::clicked, this, [this, id](bool doubleClick) {
                    SeriesPreviewCard *clicked = this->card(id);
                    if (!clicked || !record_)
                        return;
                    selection_.select(record_->id, id);
                    if (doubleClick)
                        perform(SeriesPreviewAction::open, clicked->series());
                });
                connect(card, &SeriesPreviewCard::openRequested, this, [this, id] {
                    if (SeriesPreviewCard *target = this->card(id))
                        perform(SeriesPreviewAction::open, target->series());
                });
                connect(card, &SeriesPreviewCard::menuRequested, this, [this, id](const QPoint &at) {
                    if (SeriesPreviewCard *target = this->card(id))
                        showMenu(target, at);
                });
                // A child added to a parent that is already visible stays hidden until it is
                // shown.
                card->show();
            }
            next.push_back(card);
        }
    for (const auto &[id, card] : kept)
        delete card;
    // Has to precede the next two calls, which both work on cards_.
    cards_ = std::move(next);
    markSelection();
    placeCards();
}

// A row of n columns has only n - 1 gaps, so one gap is added to the width before dividing. If the
// minimum were 100 and the gap 10, a width of 320 would give 330 / 110 = 3 columns and 319 only 2.
// The result is at least 1, so callers may divide by it.
int LauncherSeriesPreview::columnsFor(int width)
{
    return std::max(1, (width + columnSpacing) / (minimumColumnWidth + columnSpacing));
}

void LauncherSeriesPreview::placeCards()
{
    const int width = std::max(minimumColumnWidth, scroll_->viewport()->width());
    const int columns = columnsFor(width);
    // The columns share the width left after the gaps; a remainder of the division stays free at
    // the right.
    const int cellWidth = std::max(minimumColumnWidth, (width - columnSpacing * (columns - 1)) / columns);
    // Every cell takes the height the first card asks for, which keeps the rows even.
    const int cellHeight = cards_.empty() ? 0 : cards_.front()->sizeHint().height();
    const int inset = 2;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        // Cards fill row by row: with 3 columns, the card at index 4 lands in column 1 of row 1,
        // both counted from 0.
        const int column = int(i) % columns;
        const int row = int(i) / columns;
        cards_[i]->setGeometry(column * (cellWidth + columnSpacing), inset + row * (cellHeight + rowSpacing),
                               cellWidth, cellHeight);
    }
    // Rounds up so that a partly filled row counts: 7 cards in 3 columns give (7 + 2) / 3 = 3
    // rows. The height then holds 3 cells, 2 gaps and the inset at top and bottom.
    const int rows = (int(cards_.size()) + columns - 1) / columns;
    const int height = rows == 0 ? 0 : 2 * inset + rows * cellHeight + (rows - 1) * rowSpacing;
    grid_->resize(width, height);
}

// If the selection names no series for this study, every card is unmarked.
void LauncherSeriesPreview::markSelection()
{
    const std::optional<QString> selected =
        selection_.selectedIn(record_ ? std::optional<QString>(record_->id) : std::nullopt);
    for (SeriesPreviewCard *card : cards_)
        card->setSelected(selected && card->series().id == *selected);
}

std::vector<SeriesPreviewCard *> LauncherSeriesPreview::cards() const
{
    return cards_;
}

SeriesPreviewCard *LauncherSeriesPreview::card(const QString &seriesID) const
{
    for (SeriesPreviewCard *card : cards_)
        if (card->series().id == seriesID)
            return card;
    return nullptr;
}

void LauncherSeriesPreview::showMenu(SeriesPreviewCard *source, const QPoint &globalPosition)
{
    if (!source || !record_)
        return;
    if (menu_)
        menu_->close();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Kept by value because the card may be deleted while the menu is open.
    const QString id = source->series().id;
    for (const SeriesPreviewAction choice : allCases<SeriesPreviewAction>()) {
        QAction *entry = menu->addAction(rawValue(choice));
        entry->setData(rawValue(choice));
        // Without a canPerform callback every entry is enabled.
        entry->setEnabled(!canPerform || canPerform(choice));
        connect(entry, &QAction::triggered, this, [this, id, entry] {
            // Turned back from the entry's text: a text that names no action does nothing.
            const std::optional<SeriesPreviewAction> chosen =
                fromRawValue<SeriesPreviewAction>(entry->data().toString());
            // popup() returns at once, so the record may have changed before an entry is chosen;
            // card and record are therefore looked up again.
            SeriesPreviewCard *target = card(id);
            if (!chosen || !target || !record_)
                return;
            selection_.select(record_->id, id);
            perform(*chosen, target->series());
        });
    }
    menu_ = menu;
    menu->popup(globalPosition);
}

// Does nothing while no callback is set or no study is shown.
void LauncherSeriesPreview::perform(SeriesPreviewAction chosen, const SeriesIndex &series)
{
    if (action && record_)
        action(chosen, *record_, series);
}

void LauncherSeriesPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

bool LauncherSeriesPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Only reacts and does not consume the event, so the viewport still handles its own resize.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        placeCards();
    return QWidget::eventFilter(watched, event);
}
