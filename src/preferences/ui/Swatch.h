#pragma once

// A 66 × 10 sample of a colour map: its gradient strip, stretched. Nothing is
// drawn when the colour table could not be loaded.

#include "preferences/Palette.h"

#include <QWidget>

class QPainter;

class Swatch : public QWidget
{
public:
    explicit Swatch(Palette colourMap, QWidget *parent = nullptr);

    Palette colourMap() const { return colourMap_; }
    void setColourMap(Palette colourMap);

    QSize sizeHint() const override;

    // Draws the strip of a colour map over the whole rectangle.
    static void paint(QPainter &painter, const QRect &rectangle, Palette colourMap);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Palette colourMap_;
};
