/*
 * Supplies the fonts, tones, dividers and labels from which the guide's pages are built. A marked
 * label asks the query for the ranges to highlight, turns text and ranges into escaped HTML and
 * shows that as rich text; a plain label bypasses the query and the HTML. Colours put into a
 * palette or into HTML are fixed when the widget is made, while GuideBackdrop asks for its fill at
 * each paint.
 */
#include "guide/ui/GuideStyle.h"

#include "base/TextFormat.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace GuideStyle {

namespace {

// How strongly the quaternary tone shows the text colour.
constexpr double quaternaryStrength = 0.18;
constexpr double highlightOpacity = 0.34;

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(formatFixed(color.alphaF(), 3));
}

// Neither choice includes the flags for links, so a label can be selected at most.
Qt::TextInteractionFlags interaction(bool selectable)
{
    return selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction;
}

} // namespace

QFont font(double size, QFont::Weight weight)
{
    QFont result = workstationFont({workstationFontFamily, size});
    result.setWeight(weight);
    return result;
}

QFont monospacedFont(double size)
{
    QFont result = font(size);
    result.setFamily(QStringLiteral("monospace"));
    // The hint lets Qt choose another fixed-pitch font where no family called "monospace" is
    // installed.
    result.setStyleHint(QFont::Monospace);
    return result;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor quaternary(const QWidget &widget, double opacity)
{
    return withOpacity(widget.palette().color(QPalette::WindowText), quaternaryStrength * opacity);
}

QColor highlight()
{
    return withOpacity(QColor(255, 214, 10), highlightOpacity);
}

QFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain QFrame line is drawn in the WindowText colour, so the tone goes there. With opaque
    // text the alpha is 0.18 × 1.6 = 0.288, stronger than the card fills.
    palette.setColor(QPalette::WindowText, quaternary(*parent, 1.6));
    line->setPalette(palette);
    return line;
}

void useSecondaryColor(QWidget *widget, const QWidget &reference)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(reference));
    widget->setPalette(palette);
}

// Writes each character once, inside or outside a marker. For "abcdef" with a range at 1 of length
// 2 it gives "a", a marked "bc", then "def".
QString markedHtml(const QString &text, const std::vector<TextRange> &ranges, double lineSpacing)
{
    QString html = QStringLiteral("<p style=\"margin:0; white-space:pre-wrap;");
    // The line-distance type adds the pixels between lines, where a plain line-height would set
    // the height of the line itself.
    if (lineSpacing > 0)
        html += QStringLiteral(" line-height:%1px; -qt-line-height-type:line-distance;").arg(formatFixed(lineSpacing, 1));
    html += QStringLiteral("\">");
    const QString open = QStringLiteral("<span style=\"background-color:%1\">").arg(cssColor(highlight()));
    int at = 0;
    for (const TextRange &range : mergedRanges(ranges)) {
        // Clamping to the position already written keeps overlapping ranges from repeating text,
        // and clamping to the size cuts a range that runs past the end. As the position never
        // exceeds the size, the bounds stay in order, which std::clamp requires.
        const int start = std::clamp(range.start, at, int(text.size()));
        const int end = std::clamp(range.start + range.length, start, int(text.size()));
        html += text.mid(at, start - at).toHtmlEscaped();
        if (end > start)
            html += open + text.mid(start, end - start).toHtmlEscaped() + QStringLiteral("</span>");
        at = end;
    }
    html += text.mid(at).toHtmlEscaped();
    html += QStringLiteral("</p>");
    return html;
}

QLabel *markedLabel(const QString &text, const GuideQuery &query, const QFont &font, QWidget *parent,
                    double lineSpacing, bool selectable)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(markedHtml(text, query.highlight(text), lineSpacing));
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(interaction(selectable));
    // Links are never followed: the text is the manual's, not markup.
    label->setOpenExternalLinks(false);
    label->setAccessibleName(text);
    return label;
}

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent, bool selectable)
{
    auto *label = new QLabel(text, parent);
    // By default QLabel guesses the format, and a text that looks like markup would be rendered as
    // such.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(interaction(selectable));
    return label;
}

} // namespace GuideStyle

// The fill must hold a callable, because paintEvent() calls it every time; it receives this
// widget, so it can read the current palette.
GuideBackdrop::GuideBackdrop(double radius, Fill fill, QWidget *parent)
    : QWidget(parent), radius_(radius), fill_(std::move(fill))
{
}

void GuideBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    if (radius_ > 0)
        outline.addRoundedRect(QRectF(rect()), radius_, radius_);
    else
        outline.addRect(QRectF(rect()));
    painter.fillPath(outline, fill_(*this));
}
