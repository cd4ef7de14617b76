#include "settings/ui/ElidedPathLabel.h"

#include <QFontMetricsF>

ElidedPathLabel::ElidedPathLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The row gives the label its width; the text follows it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumHeight(2 * fontMetrics().lineSpacing());
}

void ElidedPathLabel::setPath(const QString &path)
{
    path_ = path;
    setToolTip(path);
    layOut();
}

QString ElidedPathLabel::twoLines(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    if (width <= 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    // Room for two lines, less a character each: a line breaks between
    // characters, so the first may end short of the full width.
    const qreal room = 2 * (width - metrics.maxWidth());
    const QString elided = metrics.elidedText(text, Qt::ElideMiddle, std::max<qreal>(room, width));
    qsizetype split = 0;
    while (split < elided.size() && metrics.horizontalAdvance(elided.left(split + 1)) <= width)
        ++split;
    const QString second = metrics.elidedText(elided.mid(split), Qt::ElideMiddle, width);
    return second.isEmpty() ? elided.left(split) : elided.left(split) + u'\n' + second;
}

void ElidedPathLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    layOut();
}

void ElidedPathLabel::layOut()
{
    const QString shown = twoLines(path_, QFontMetricsF(font()), contentsRect().width());
    if (shown != text())
        setText(shown);
}
