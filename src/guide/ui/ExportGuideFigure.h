#pragma once

// The drawing of the export range on the first export topic: a box of slice
// lines on a dark ground, the current slice in the accent colour, with two
// fixed lines of explanation and a caption. Its texts are never marked by a
// search.

#include <QColor>
#include <QSizeF>
#include <QWidget>

class QPainter;

class ExportGuideFigure final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSizeF drawingSize{140, 84};

    explicit ExportGuideFigure(QWidget *parent = nullptr);

    // Paints the figure into (0, 0, size), y growing downwards.
    static void draw(QPainter &painter, QSizeF size, const QColor &accent);
    // The drawing area inside this widget.
    QRect drawingRect() const;

private:
    QWidget *drawing_ = nullptr;
};
