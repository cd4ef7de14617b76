#include "platform/ui/WrappingLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The preferred width before a layout gives one: the text on one line, but
// never wider than a narrow column's share.
constexpr int preferredWidth = 160;

// Lays the text out in lines of at most `width` pixels; the total height.
qreal layOut(QTextLayout &layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

WrappingLabel::WrappingLabel(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingLabel::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

int WrappingLabel::heightForWidth(int width) const
{
    if (text_.isEmpty())
        return 0;
    QTextLayout layout(text_, font());
    return int(std::ceil(layOut(layout, width)));
}

QSize WrappingLabel::sizeHint() const
{
    const int width = std::min(fontMetrics().horizontalAdvance(text_), preferredWidth);
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Any width is enough: the text wraps inside a word if it must.
    return QSize(0, text_.isEmpty() ? 0 : fontMetrics().height());
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QTextLayout layout(text_, font());
    layOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    layout.draw(&painter, QPointF(0, 0));
}

void WrappingLabel::contextMenuEvent(QContextMenuEvent *event)
{
    if (text_.isEmpty())
        return;
    QMenu menu(this);
    const QString text = text_;
    menu.addAction(QStringLiteral("Copy"), [text] { QApplication::clipboard()->setText(text); });
    menu.exec(event->globalPos());
}

void WrappingLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}
