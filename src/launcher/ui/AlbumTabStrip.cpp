/*
 * Draws the row of album tabs and turns clicks, menu choices and drops on them into calls on the
 * launcher state. The strip gives each tab a set of callbacks; the tab calls them and is told from
 * outside how to look. When the album tabs signal a change, refresh matches the tabs with the
 * catalogue by position and id. A full match updates titles and looks in place, and anything else
 * rebuilds the row, which ends in another refresh. One path gives a tab both its painted shape and
 * its click area.
 */
#include "launcher/ui/AlbumTabStrip.h"

#include "base/TextFormat.h"
#include "database/StudyDatabase.h"
#include "launcher/AlbumDrop.h"
#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherState.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

// For a tab of 100 by 26 the outline runs from 0.5 to 99.5 across and from 0.5 to 25.5 down, and
// the cut goes from (87.5, 0.5) to (99.5, 12.5).
QPainterPath launcherAlbumTabPath(const QRectF &rect)
{
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + 3);
    path.quadTo(r.topLeft(), QPointF(r.left() + 3, r.top()));
    path.lineTo(r.right() - 12, r.top());
    path.lineTo(r.right(), r.top() + 12);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

namespace albumtabstrip_look {

constexpr int tabHeight = 26;
constexpr int leadingInset = 11;
// Wider than the leading inset because the cut corner takes 12 of it; the title must stay clear of
// the slope.
constexpr int trailingInset = 18;

} // namespace albumtabstrip_look

AlbumTab::AlbumTab(const QString &title, std::optional<QUuid> albumID, Handlers handlers, QWidget *parent)
    : QAbstractButton(parent), albumID_(std::move(albumID)), handlers_(std::move(handlers))
{
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(workstationFont(workstationBody));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (handlers_.select)
            handlers_.select();
    });
    // Only a tab with an album id takes drops and has a menu. For "All Studies" menu_ stays null,
    // which contextMenuEvent relies on.
    if (albumID_) {
        setAcceptDrops(true);
        menu_ = new QMenu(this);
        connect(menu_->addAction(QStringLiteral("Edit Album…")), &QAction::triggered, this, [this] {
            if (handlers_.edit)
                handlers_.edit();
        });
        connect(menu_->addAction(QStringLiteral("Delete Album")), &QAction::triggered, this, [this] {
            if (handlers_.remove)
                handlers_.remove();
        });
    }
}

void AlbumTab::setTitle(const QString &title)
{
    if (title == text())
        return;
    setText(title);
    setAccessibleName(title);
    // The size policy is fixed, so the layout must be told that sizeHint has changed with the
    // text, or the tab would keep its old width.
    updateGeometry();
}

void AlbumTab::setLook(bool selected, bool dropTarget)
{
    setChecked(selected);
    if (selected == selected_ && dropTarget == dropTarget_)
        return;
    selected_ = selected;
    dropTarget_ = dropTarget;
    update();
}

QSize AlbumTab::sizeHint() const
{
    using namespace albumtabstrip_look;
    // A title 60 wide gives 11 + 60 + 18 = 89 by 26.
    return {leadingInset + fontMetrics().horizontalAdvance(text()) + trailingInset, tabHeight};
}

void AlbumTab::paintEvent(QPaintEvent *)
{
    using namespace albumtabstrip_look;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = launcherAlbumTabPath(QRectF(rect()));
    const QColor accent = currentAccentColor();
    const QColor primary = palette().color(QPalette::WindowText);
    // Under a drag the tab must read as the target even when it is the active one.
    QColor fill;
    QColor outline;
    if (dropTarget_) {
        fill = atOpacity(accent, 0.24);
        outline = accent;
    } else if (selected_) {
        fill = atOpacity(accent, 0.1);
        outline = accent;
    } else {
        fill = atOpacity(primary, 0.025);
        outline = atOpacity(secondaryTextColor(*this), 0.55);
    }
    painter.fillPath(shape, fill);
    QPen pen(outline, 0.85);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(shape);
    painter.setPen(primary);
    // Uses the same insets as sizeHint, so at its preferred width the title fits and is elided
    // only when the tab is narrower.
    const QRect textRect = rect().adjusted(leadingInset, 0, -trailingInset, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

bool AlbumTab::hitButton(const QPoint &pos) const
{
    // Tests the centre of the pixel against the painted shape, so a click in the cut corner does
    // not press the tab. In a tab 100 wide, pixel (98, 1) becomes (98.5, 1.5), which lies above
    // the slope and misses.
    return launcherAlbumTabPath(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// The base class would toggle a checkable button on a click; the empty override leaves setLook as
// the place where the check changes.
void AlbumTab::nextCheckState()
{
    // The checked state shows the active album; the launcher sets it.
}

void AlbumTab::contextMenuEvent(QContextMenuEvent *event)
{
    // An ignored event goes on to the parent widget.
    if (!menu_) {
        event->ignore();
        return;
    }
    menu_->popup(event->globalPos());
}

void AlbumTab::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt gives a drag a source only when it started in this application, so a null source means a
    // drag from elsewhere unless the flag overrides it.
    const bool own = event->source() != nullptr || treatDragsAsOwn;
    if (!albumID_ || !AlbumDrop::accepts(own, event->mimeData()->formats())) {
        event->ignore();
        return;
    }
    // The mark is set only once the drag is accepted; leaving or dropping takes it off again.
    if (handlers_.hover)
        handlers_.hover(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Qt sends moves only to a widget that accepted the enter, so the formats are not checked again
// here.
void AlbumTab::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AlbumTab::dragLeaveEvent(QDragLeaveEvent *)
{
    if (handlers_.hover)
        handlers_.hover(false);
}

void AlbumTab::dropEvent(QDropEvent *event)
{
    const bool own = event->source() != nullptr || treatDragsAsOwn;
    bool taken = false;
    if (albumID_ && AlbumDrop::accepts(own, event->mimeData()->formats())) {
        const QSet<QString> ids =
            AlbumDrop::decode(event->mimeData()->data(QString::fromLatin1(AlbumDrop::mimeFormat)));
        // The handler may change the albums and so rebuild the row, this tab included. The code
        // below can still use the members because rebuild defers the deletion. An empty set of ids
        // never reaches the handler, and the drop is then ignored.
        if (!ids.isEmpty() && handlers_.drop)
            taken = handlers_.drop(ids);
    }
    // No leave follows a drop: the mark is cleared here.
    if (handlers_.hover)
        handlers_.hover(false);
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

AlbumTabStrip::AlbumTabStrip(LauncherState &state, QWidget *parent) : QScrollArea(parent), state_(state)
{
    setObjectName(QStringLiteral("albumTabs"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    row_ = new QWidget(this);
    row_->setAutoFillBackground(false);
    layout_ = new QHBoxLayout(row_);
    layout_->setContentsMargins(14, 7, 14, 0);
    layout_->setSpacing(5);
    layout_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The row already has its layout at this point, as QScrollArea requires; the scroll area takes
    // ownership of the row.
    setWidget(row_);
    viewport()->setAutoFillBackground(false);
    // The top margin of the row plus one tab: 7 + 26 = 33.
    setFixedHeight(7 + albumtabstrip_look::tabHeight);
    connect(&state_.albums(), &LauncherAlbumTabs::albumTabsChanged, this, &AlbumTabStrip::refresh);
    repaintOnPreferenceChanges(this);
    rebuild();
}

// Returns the leftmost match, so of two albums with the same name the earlier one is found; null
// when no tab has the title.
AlbumTab *AlbumTabStrip::tab(const QString &title) const
{
    for (const QPointer<AlbumTab> &tab : tabs_)
        if (tab && tab->text() == title)
            return tab;
    return nullptr;
}

void AlbumTabStrip::setTreatDragsAsOwn(bool own)
{
    // Kept as well as passed on, because rebuild makes new tabs that need the same setting.
    treatDragsAsOwn_ = own;
    for (const QPointer<AlbumTab> &tab : tabs_)
        if (tab)
            tab->treatDragsAsOwn = own;
}

void AlbumTabStrip::refresh()
{
    const std::vector<StudyAlbum> &albums = state_.database().albums();
    // Album i belongs to tab i + 1, so two albums need three tabs. An added, removed or moved
    // album, or a tab that is gone, forces a rebuild; a mere rename does not.
    bool same = tabs_.size() == albums.size() + 1;
    for (std::size_t i = 0; same && i < albums.size(); ++i)
        same = tabs_[i + 1] && tabs_[i + 1]->albumID() == albums[i].id;
    if (!same) {
        rebuild();
        return;
    }
    const std::optional<QUuid> active = state_.albums().activeAlbumID();
    const std::optional<QUuid> &target = state_.albums().dropAlbumID();
    // The comparison above starts at the second tab, so the first needs its own null check. The
    // album tabs below were all found to exist.
    if (tabs_.front())
        tabs_.front()->setLook(!active, false);
    for (std::size_t i = 0; i < albums.size(); ++i) {
        tabs_[i + 1]->setTitle(albums[i].name);
        // An empty optional equals no id, so without an active album or a drop target no album tab
        // is marked.
        tabs_[i + 1]->setLook(active == albums[i].id, target == albums[i].id);
    }
}

void AlbumTabStrip::rebuild()
{
    // A drop rebuilds the row from inside a tab's event: old tabs go later.
    for (const QPointer<AlbumTab> &tab : tabs_)
        if (tab) {
            // Deletion waits for the event loop, so the old tab must leave the view and the layout
            // now or it would show beside its replacement.
            tab->hide();
            layout_->removeWidget(tab);
            tab->deleteLater();
        }
    tabs_.clear();
    // The handlers hold a guarded pointer, so they do nothing once the state is destroyed.
    QPointer<LauncherState> state(&state_);
    AlbumTab::Handlers all;
    all.select = [state] {
        if (state)
            state->albums().selectAlbum(std::nullopt);
    };
    tabs_.emplace_back(new AlbumTab(QStringLiteral("All Studies"), std::nullopt, all, row_));
    for (const StudyAlbum &album : state_.database().albums()) {
        const QUuid id = album.id;
        // The handlers find the album afresh, so they act on its current value.
        const auto current = [state, id]() -> std::optional<StudyAlbum> {
            if (!state)
                return std::nullopt;
            for (const StudyAlbum &candidate : state->database().albums())
                if (candidate.id == id)
                    return candidate;
            return std::nullopt;
        };
        AlbumTab::Handlers handlers;
        handlers.select = [state, id] {
            if (state)
                state->albums().selectAlbum(id);
        };
        handlers.edit = [state, current] {
            if (const std::optional<StudyAlbum> album = current(); state && album)
                state->albums().editAlbum(*album);
        };
        // Only marks the album as pending; the deletion itself comes from the button of the
        // ConfirmationAlert that reads the pending album.
        handlers.remove = [state, current] {
            if (const std::optional<StudyAlbum> album = current(); state && album)
                state->albums().setPendingAlbum(*album);
        };
        handlers.hover = [state, id](bool on) {
            if (state)
                state->albums().hoverAlbum(id, on);
        };
        handlers.drop = [state, id](const QSet<QString> &ids) { return state && state->albums().dropOnAlbum(id, ids); };
        auto *tab = new AlbumTab(album.name, id, std::move(handlers), row_);
        tab->treatDragsAsOwn = treatDragsAsOwn_;
        tabs_.emplace_back(tab);
    }
    for (const QPointer<AlbumTab> &tab : tabs_) {
        layout_->addWidget(tab);
        tab->show();
    }
    // Sets the looks of the new tabs. Their ids now match the albums, so this call takes the
    // in-place path and does not rebuild again.
    refresh();
}
