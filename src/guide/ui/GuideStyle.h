#pragma once

// The guide's look: its text styles, the faint fill of cards and bars, and the
// marker of search words. Sizes are logical pixels.

#include "guide/GuideQuery.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QFrame;
class QLabel;

namespace GuideStyle {

inline constexpr double captionSize = 10.5;
inline constexpr double subheadlineSize = 11.5;
inline constexpr double calloutSize = 12.5;
inline constexpr double bodySize = 13.0;
inline constexpr double headlineSize = 13.0;
inline constexpr double chapterHeaderSize = 13.0;
inline constexpr double titleSize = 27.0;
inline constexpr double lineSpacing = 3.0;

QFont font(double size, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double size);

// The faintest of the text's tones, as a fill, at the opacity (0…1).
QColor quaternary(const QWidget &widget, double opacity = 1.0);
QColor withOpacity(QColor color, double opacity);
// The background of a marked search word.
QColor highlight();

// A thin line across (Qt::Horizontal) or down the parent, in a faint tone.
QFrame *divider(Qt::Orientation orientation, QWidget *parent);
// Draws the widget's text in the secondary tone of the reference's text.
void useSecondaryColor(QWidget *widget, const QWidget &reference);

// Rich text that shows the text exactly as written (every character
// escaped, line breaks kept), with the ranges on the highlight colour.
QString markedHtml(const QString &text, const std::vector<TextRange> &ranges, double lineSpacing = 0);

// A label of the text with the query's words marked: selectable and copyable
// when asked, wrapping, never reading the text as markup.
QLabel *markedLabel(const QString &text, const GuideQuery &query, const QFont &font, QWidget *parent,
                    double lineSpacing = 0, bool selectable = true);
// A label of fixed text, never marked.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent, bool selectable = true);

} // namespace GuideStyle

// A rounded rectangle (radius 0: a plain one) behind its children, filled
// with a tone picked at paint time, so that the accent and the theme show as
// they are now.
class GuideBackdrop : public QWidget
{
public:
    using Fill = std::function<QColor(const QWidget &)>;

    GuideBackdrop(double radius, Fill fill, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double radius_;
    Fill fill_;
};
