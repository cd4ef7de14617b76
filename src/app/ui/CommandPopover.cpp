#include "app/ui/CommandPopover.h"

#include "platform/PopoverPlacement.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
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
    adjustSize();
    if (!anchor_)
        return;
    const QRect anchorFrame(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const QScreen *screen = anchor_->screen() ? anchor_->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchorFrame.topLeft(), size());
    setGeometry(PopoverPlacement::frame(anchorFrame, size(), available));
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
