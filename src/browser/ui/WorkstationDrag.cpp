/*
 * Runs a drag inside the program, from begin through move to release or cancel. Each move shifts
 * the label and hit-tests the registered targets; enter then tells the old target that the drag
 * left and asks the new one which action it allows. A release delivers the data only if that
 * answer matches the drag's own action. Both endings go through finish, which clears the shared
 * state, and data_ being non-null is what marks a drag as active.
 */
#include "browser/ui/WorkstationDrag.h"

#include "browser/ui/PaneDropTarget.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int labelHeight = 24;
constexpr int labelMaximumWidth = 260;
constexpr int textMargin = 8;

QFont labelFont()
{
    return workstationFont({workstationFontFamily, 12});
}

// The label sits beside the pointer, never under it.
constexpr QPoint labelOffset{12, 8};

} // namespace

DragLabel::DragLabel(const QString &text)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), text_(text)
{
    // The label is a window of its own, so it must neither intercept the mouse nor take activation
    // from the window being dragged over.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeFor(text));
}

QSize DragLabel::sizeFor(const QString &text)
{
    const double advance = QFontMetricsF(labelFont()).horizontalAdvance(text);
    // A text 100.2 points wide gives 101 + 16 = 117. Beyond 244 points of text the cap of 260
    // applies and paintEvent elides.
    const double width = std::min<double>(labelMaximumWidth, std::ceil(advance) + 2 * textMargin);
    return {int(width), labelHeight};
}

void DragLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(plate, palette().color(QPalette::Window));
    painter.setFont(labelFont());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect textRect = rect().adjusted(textMargin, 3, -textMargin, -3);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text_, Qt::ElideRight, textRect.width()));
}

WorkstationDrag &WorkstationDrag::instance()
{
    static WorkstationDrag *drag = new WorkstationDrag; // lives as long as the program
    return *drag;
}

void WorkstationDrag::registerTarget(PaneDropTarget *target)
{
    targets_.push_back(target);
}

void WorkstationDrag::unregisterTarget(PaneDropTarget *target)
{
    targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
    // The list and current_ hold plain pointers, so both must forget the target here; otherwise a
    // later enter or finish would call dragLeft on it after its destruction.
    if (current_ == target)
        current_ = nullptr;
}

void WorkstationDrag::begin(QWidget *source, std::unique_ptr<QMimeData> data, Qt::DropAction action,
                            const QString &label, QPoint globalPosition)
{
    if (isActive())
        cancel();
    source_ = source;
    data_ = std::move(data);
    action_ = action;
    label_ = std::make_unique<DragLabel>(label);
    label_->move(globalPosition + labelOffset);
    label_->show();
    qApp->installEventFilter(this);
    // Needs the source, data and label set above. It enters a target at once if the pointer
    // already lies over one.
    move(globalPosition);
}

PaneDropTarget *WorkstationDrag::targetAt(QPoint globalPosition) const
{
    PaneDropTarget *found = nullptr;
    // Where overlapping targets are not nested, the one registered first is kept.
    for (PaneDropTarget *target : targets_) {
        if (!target->isVisible() || !target->window()->isVisible())
            continue;
        const QRect area(target->mapToGlobal(QPoint(0, 0)), target->size());
        if (!area.contains(globalPosition))
            continue;
        // A target inside another wins.
        if (!found || found->isAncestorOf(target))
            found = target;
    }
    return found;
}

void WorkstationDrag::enter(PaneDropTarget *target)
{
    // A target is asked once per entry, and its answer stays in currentAllowed_ while the pointer
    // remains over it.
    if (current_ == target)
        return;
    if (current_)
        current_->dragLeft();
    current_ = target;
    currentAllowed_ = current_ ? current_->dragEntered(*data_) : Qt::IgnoreAction;
}

void WorkstationDrag::move(QPoint globalPosition)
{
    if (!isActive())
        return;
    // The QPointer turns null when the source widget is destroyed, which ends the drag.
    if (!source_) {
        cancel();
        return;
    }
    label_->move(globalPosition + labelOffset);
    enter(targetAt(globalPosition));
}

bool WorkstationDrag::release(QPoint globalPosition)
{
    if (!isActive())
        return false;
    // Brings the target up to date with the release point. If the source has gone, this cancels
    // the drag and leaves current_ null, so nothing is dropped.
    move(globalPosition);
    bool taken = false;
    if (current_ && currentAllowed_ != Qt::IgnoreAction && currentAllowed_ == action_) {
        // The drop may rebuild the grid and delete targets: hold the data.
        const std::unique_ptr<QMimeData> data = std::move(data_);
        PaneDropTarget *target = current_;
        // Cleared before the drop so that finish sends no dragLeft to a target that has taken the
        // data or been deleted by it.
        current_ = nullptr;
        taken = target->dropped(*data);
    }
    finish();
    return taken;
}

void WorkstationDrag::cancel()
{
    finish();
}

void WorkstationDrag::finish()
{
    // Only a drag that ends without a delivered drop still has a target to notify here.
    if (current_)
        current_->dragLeft();
    current_ = nullptr;
    currentAllowed_ = Qt::IgnoreAction;
    qApp->removeEventFilter(this);
    source_ = nullptr;
    data_.reset();
    label_.reset();
}

bool WorkstationDrag::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            cancel();
            // Consumes the key, so Escape ends the drag without also acting on the focused widget.
            return true;
        }
        break;
    case QEvent::ApplicationDeactivate:
        cancel();
        break;
    case QEvent::Hide:
        // The filter sees events for the whole application, so hides of other widgets must be let
        // through.
        if (watched == source_)
            cancel();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
