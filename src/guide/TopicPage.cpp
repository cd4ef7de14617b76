/*
 * Computes a topic page's chapter line, whether it carries the export figure, and the figure's
 * layout for a given size.
 */
#include "guide/TopicPage.h"

QString chapterLine(int number, const ManualChapter &chapter)
{
    return QStringLiteral("Chapter ") + QString::number(number) + QStringLiteral(" \u00B7 ") + chapter.title;
}

bool showsExportFigure(int number, const ManualChapter &chapter, const ManualTopic &topic)
{
    return number == 7 && !chapter.topics.empty() && chapter.topics.front().title == topic.title;
}

ExportFigureGeometry ExportFigureGeometry::forSize(QSizeF size)
{
    ExportFigureGeometry geometry;
    geometry.area = QRectF(QPointF(0, 0), size);
    // A size of 236 by 124 gives a box of 200 by 100 at (18, 12), with lines from y 24.5 to 99.5
    // in steps of 12.5.
    geometry.box = geometry.area.adjusted(insetX, insetY, -insetX, -insetY);
    // Eight equal bands: the seven lines between them.
    for (std::size_t index = 0; index < geometry.lineYs.size(); ++index)
        geometry.lineYs[index] = geometry.box.top() + double(index + 1) * geometry.box.height() * 0.125;
    return geometry;
}
