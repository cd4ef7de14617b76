#pragma once

// Test-only: lays a widget out at a size, lets its pending work run, and
// grabs what it shows into an image of one pixel per point.

#include "support/EventLoop.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <functional>

namespace viewporttest {

inline void settle(int milliseconds = 60)
{
    testloop::spin(milliseconds);
}

inline bool settleUntil(const std::function<bool()> &done, int milliseconds = 30000)
{
    return testloop::spinUntil(done, milliseconds);
}

inline QImage grabAt(QWidget &widget, QSize size, int settleMilliseconds = 60)
{
    widget.resize(size);
    if (!widget.isVisible())
        widget.show();
    settle(settleMilliseconds);
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.devicePixelRatio() != 1)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

inline bool isBlack(QColor c)
{
    return c.red() < 20 && c.green() < 20 && c.blue() < 20;
}

inline bool isWhitish(QColor c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

inline bool isRed(QColor c)
{
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}

// Any mix of a red over a dark or grey ground.
inline bool isReddish(QColor c)
{
    return c.red() > c.green() + 50 && c.red() > c.blue() + 50;
}

// Any mix of the (green) accent over a dark or grey ground.
inline bool isGreenish(QColor c)
{
    return c.green() > c.red() + 25 && c.green() > c.blue() + 25;
}

inline bool near(QColor c, QColor expected, int tolerance = 40)
{
    return std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance
        && std::abs(c.blue() - expected.blue()) <= tolerance;
}

// How many pixels of the image inside the rectangle match.
inline int count(const QImage &image, const QRect &rectangle, const std::function<bool(QColor)> &matches)
{
    int found = 0;
    const QRect inside = rectangle.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            found += matches(image.pixelColor(x, y)) ? 1 : 0;
    return found;
}

} // namespace viewporttest
