#include "app/ui/CommandPopover.h"

#include "platform/ui/PopoverFrame.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

CommandPopover::CommandPopover(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    // The padding is measured from the popover's edge: the rim is painted
    // over it rather than taking room of its own.
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(padding, padding, padding, padding);
    stack_->setSpacing(spacing);
    // The frame takes the content's size, also when the content grows or
    // shrinks while open (a section opening).
    stack_->setSizeConstraint(QLayout::SetFixedSize);
    stack_->addSpacerItem(new QSpacerItem(minimumContentWidth - 2 * padding, 0, QSizePolicy::Fixed,
                                          QSizePolicy::Fixed));
}

void CommandPopover::setContent(QWidget *content)
{
    // The old content may be running the slot that replaces it.
    if (content_) {
        content_->hide();
        stack_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (!content)
        return;
    stack_->insertWidget(0, content, 0, Qt::AlignLeft | Qt::AlignTop);
    // A child added to a shown popover appears only on the next pass of the
    // event loop, and the layout would measure it as absent until then.
    content->show();
}

void CommandPopover::open(QWidget *anchor)
{
    anchor_ = anchor;
    reposition();
    show();
    reposition();
}

void CommandPopover::reposition()
{
    // The layout settles the fixed size only when activated; new content
    // would otherwise be measured on the next pass of the event loop.
    stack_->activate();
    if (!anchor_) {
        adjustSize();
        return;
    }
    placing_ = true;
    PopoverFrame::place(*this, *anchor_, PopoverPlacement::Edge::trailing);
    placing_ = false;
}

void CommandPopover::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Content that grows while open (a section of the layout picker opening)
    // must not carry the popover off the screen.
    if (isVisible() && anchor_ && !placing_)
        reposition();
}

void CommandPopover::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QColor rim = palette().color(QPalette::WindowText);
    rim.setAlphaF(0.25f);
    painter.setPen(rim);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CommandPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (content_)
        content_->deleteLater();
    content_ = nullptr;
    Q_EMIT closed();
}
