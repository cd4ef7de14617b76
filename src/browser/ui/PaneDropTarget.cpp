/*
 * Hosts a pane's content beneath a border overlay and answers the program's drags. dragEntered()
 * keeps its decision in decision_ and shows the matching border; dropped() uses that decision up,
 * so a drop takes effect only after an entry that allowed it. The payloads are not kept in between
 * and are decoded again at the drop.
 */
#include "browser/ui/PaneDropTarget.h"

#include "browser/ui/WorkstationDrag.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QPainter>

namespace {

constexpr int dropBorderWidth = 2;

Qt::DropAction toDropAction(DragOperation operation)
{
    switch (operation) {
    case DragOperation::copy:
        return Qt::CopyAction;
    case DragOperation::move:
        return Qt::MoveAction;
    case DragOperation::none:
        break;
    }
    return Qt::IgnoreAction;
}

} // namespace

PaneDropTarget::PaneDropTarget(QWidget *parent)
    : QWidget(parent), border_(new PaneBorderOverlay(PaneBorderOverlay::Line::band, std::nullopt, this))
{
    border_->hide();
    WorkstationDrag::instance().registerTarget(this);
}

PaneDropTarget::~PaneDropTarget()
{
    // Pairs with the registration in the constructor, so that no pointer to a destroyed target
    // stays registered.
    WorkstationDrag::instance().unregisterTarget(this);
}

void PaneDropTarget::setContent(QWidget *content)
{
    if (content_ == content)
        return;
    // The target owns its content and deletes the old one at once. If that widget was already
    // destroyed elsewhere, the QPointer is null and the delete does nothing.
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
    // A newly parented child lies on top of its siblings, so the border has to be raised again.
    border_->raise();
}

void PaneDropTarget::resizeEvent(QResizeEvent *)
{
    if (content_)
        content_->setGeometry(rect());
    border_->setGeometry(rect());
}

DropPayloads PaneDropTarget::payloads(const QMimeData &data)
{
    DropPayloads result;
    if (data.hasFormat(WorkstationType::pane))
        result.pane = PaneDrag::fromPayload(data.data(WorkstationType::pane));
    if (data.hasFormat(WorkstationType::series))
        result.series = BrowserSeries::fromPayload(data.data(WorkstationType::series));
    return result;
}

Qt::DropAction PaneDropTarget::dragEntered(const QMimeData &data)
{
    // Only the program's own drags reach here; the platform's never do.
    decision_ = DropDecision::enter(true, payloads(data), functions_);
    switch (decision_.border) {
    // A decision without a border is a refusal; a border left from an earlier entry goes too.
    case DropBorder::none:
        border_->hide();
        return Qt::IgnoreAction;
    case DropBorder::grey:
        border_->setStroke(PaneBorderOverlay::Stroke{grey(), dropBorderWidth});
        break;
    case DropBorder::accent:
        // Read at entry, so a drag shows the accent of the moment.
        border_->setStroke(PaneBorderOverlay::Stroke{currentAccentColor(), dropBorderWidth});
        break;
    }
    border_->setGeometry(rect());
    border_->raise();
    border_->show();
    return toDropAction(decision_.allowed);
}

void PaneDropTarget::dragLeft()
{
    border_->hide();
}

bool PaneDropTarget::dropped(const QMimeData &data)
{
    // The decision is read and cleared before the functions run, so it cannot serve a second drop.
    const bool allowed = decision_.allowed != DragOperation::none;
    decision_ = {};
    border_->hide();
    // The functions may rebuild the owner: nothing of this is touched after.
    const DropFunctions functions = functions_;
    return allowed && DropDecision::perform(true, payloads(data), functions);
}

QColor PaneDropTarget::borderColor() const
{
    // isHidden() tells whether the border itself was hidden, so the colour is also reported while
    // the window is not on screen.
    return !border_->isHidden() && border_->stroke() ? border_->stroke()->color.value_or(QColor()) : QColor();
}
