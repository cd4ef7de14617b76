#pragma once

// Test-only helpers for the guide's views: the text a label shows, the rows
// of the sidebar by title, colours of marked words and of the accent, and
// grabs kept in the build folder's artifacts/.

#include "guide/ui/ClinicalGuide.h"
#include "support/EventLoop.h"
#include "support/WidgetApplication.h"

#include <QImage>
#include <QLabel>
#include <QTextDocument>

#include <cmath>

namespace guidetest {

// What a label shows, markup resolved.
inline QString shownText(const QLabel &label)
{
    if (label.textFormat() == Qt::PlainText)
        return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

inline GuideRow *rowTitled(const ClinicalGuide &guide, const QString &title)
{
    for (GuideRow *row : guide.rows())
        if (row->title() == title)
            return row;
    return nullptr;
}

// The title text of a sidebar row.
inline QLabel *labelOf(const QWidget &row)
{
    return row.findChild<QLabel *>(QStringLiteral("rowTitle"));
}

// Labels inside the widget that show the text (markup resolved).
inline std::vector<QLabel *> labelsShowing(const QWidget &widget, const QString &text)
{
    std::vector<QLabel *> found;
    for (QLabel *label : widget.findChildren<QLabel *>())
        if (label->isVisibleTo(&widget) && shownText(*label) == text)
            found.push_back(label);
    return found;
}

using widgettest::grab;
using widgettest::keepArtifact;

inline QColor blend(const QColor &over, const QColor &ground, double opacity)
{
    return QColor::fromRgbF(float(over.redF() * opacity + ground.redF() * (1 - opacity)),
                            float(over.greenF() * opacity + ground.greenF() * (1 - opacity)),
                            float(over.blueF() * opacity + ground.blueF() * (1 - opacity)));
}

inline bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The marker's yellow over any dark or grey ground: red and green well above
// blue and close to each other.
inline bool isMarkedYellow(const QColor &c)
{
    return c.red() > c.blue() + 45 && c.green() > c.blue() + 35 && std::abs(c.red() - c.green()) < 45;
}

using widgettest::countPixels;

// The widget's rectangle in the coordinates of an ancestor.
inline QRect rectIn(const QWidget &widget, const QWidget &ancestor)
{
    return QRect(widget.mapTo(&ancestor, QPoint(0, 0)), widget.size());
}

} // namespace guidetest
