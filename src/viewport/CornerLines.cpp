/*
 * Collects the overlay's texts into three columns, leaving out what is empty, switched off at the
 * station or hidden as patient data, so no blank lines remain. The other functions give the font
 * size and column width, and clearLine narrows one line's box horizontally without changing its
 * top or height.
 */
#include "viewport/CornerLines.h"

#include <algorithm>

CornerLines cornerLines(const CornerTexts &texts, const StationConfiguration &station, bool hidePatientData)
{
    const ClinicalMetadata &m = texts.metadata;
    CornerLines lines;
    const std::pair<const char *, QString> patient[] = {
        {"Acquisition Date", m.date},
        {"Patient Name", m.patient},
        {"Patient ID", m.id.isEmpty() ? QString() : QStringLiteral("ID ") + m.id},
        {"Age", m.age},
        {"Sex", m.sex},
    };
    for (const auto &[item, text] : patient) {
        // The same string is the station's overlay key and the name the privacy check compares, so
        // renaming an item affects both.
        const QString name = QString::fromLatin1(item);
        if (!station.showsOverlay(name) || text.isEmpty())
            continue;
        if (hidePatientData && name != QLatin1String("Acquisition Date"))
            continue;
        lines.patient.append(text);
    }

    const QString institution =
        !hidePatientData && station.showsOverlay(QStringLiteral("Hospital")) ? m.institution : QString();
    for (const QString &text : {institution, m.series, texts.secondSeries, texts.processing})
        if (!text.isEmpty())
            lines.series.append(text);

    if (station.showsOverlay(QStringLiteral("Slice Thickness")) && m.thickness && *m.thickness > 0)
        lines.bottom.append(QStringLiteral("Th: ") + station.formatLength(*m.thickness, 2));
    if (station.showsOverlay(QStringLiteral("Image Number")) && texts.image)
        lines.bottom.append(QStringLiteral("Im: %1 / %2").arg(texts.image->first).arg(texts.image->second));
    return lines;
}

double cornerFontSize(const StationConfiguration &station)
{
    return station.overlaySize == QLatin1String("Small") ? 10 : 13;
}

double cornerColumnWidth(double paneWidth)
{
    const double width = (paneWidth - 22) / 2;
    // A NaN width fails the comparison too and gives 1. A pane 322 wide gives 150.
    return width >= 1 ? width : 1;
}

QRectF clearLine(const QRectF &line, bool trailing, std::span<const QRectF> keepClear, double gap)
{
    double left = line.left();
    double right = line.right();
    for (const QRectF &box : keepClear) {
        // Boxes that merely touch the line's top or bottom do not count as beside it.
        if (!(box.bottom() > line.top() && box.top() < line.bottom()))
            continue;
        // A rectangle over the line's aligned edge moves that edge past it.
        if (!trailing && box.left() <= line.left() && box.right() + gap > line.left())
            left = std::max(left, box.right() + gap);
        else if (!trailing && box.left() > line.left())
            right = std::min(right, box.left() - gap);
        if (trailing && box.right() >= line.right() && box.left() - gap < line.right())
            right = std::min(right, box.left() - gap);
        else if (trailing && box.right() < line.right())
            left = std::max(left, box.right() + gap);
    }
    // The edges have crossed, so the empty box is placed at the edge the text is aligned to.
    if (right < left)
        return trailing ? QRectF(QPointF(right, line.top()), QSizeF(0, line.height()))
                        : QRectF(QPointF(left, line.top()), QSizeF(0, line.height()));
    return QRectF(QPointF(left, line.top()), QPointF(right, line.bottom()));
}
