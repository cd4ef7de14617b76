/*
 * Turns an SVG resource into a one-colour image. The function checks the sizes before it touches
 * the resource, draws the picture centred on a transparent image and then paints the tint over
 * what was drawn. TintedSvgFolder maps plain names to paths for that function and lists its folder
 * by the same suffix.
 */
#include "platform/ui/TintedSvg.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Far beyond any icon; keeps a bad size from asking for gigabytes.
constexpr double largestSide = 4096;

const QString svgSuffix = QStringLiteral(".svg");

bool isUsable(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace

QImage tintedSvgImage(const QString &resourcePath, QSizeF size, const QColor &tint, qreal devicePixelRatio)
{
    if (!isUsable(size.width()) || !isUsable(size.height()) || !isUsable(devicePixelRatio))
        return {};
    // Rounded up so that no part of a pixel is lost: 16.5 wide at ratio 1.5 is 24.75, so 25
    // pixels.
    const double pixelWidth = std::ceil(size.width() * devicePixelRatio);
    const double pixelHeight = std::ceil(size.height() * devicePixelRatio);
    // Compared as doubles, before the conversion to int below, which could not hold a huge value.
    if (pixelWidth > largestSide || pixelHeight > largestSide)
        return {};
    if (!QFile::exists(resourcePath))
        return {};
    QSvgRenderer renderer(resourcePath);
    if (!renderer.isValid())
        return {};

    QImage image(int(pixelWidth), int(pixelHeight), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A drawing without a default size fills the image. Otherwise 20 by 10 in a 32 by 32 image
    // scales to 32 by 16 and starts at y = 8.
    QSizeF drawn = renderer.defaultSize().isEmpty() ? QSizeF(image.size())
                                                    : QSizeF(renderer.defaultSize());
    drawn.scale(QSizeF(image.size()), Qt::KeepAspectRatio);
    const QRectF target((image.width() - drawn.width()) / 2, (image.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    // Keeps the drawing's coverage and replaces its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    painter.end();
    // Set only after painting: a ratio set earlier would make the painter scale the target, which
    // is already in device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QImage TintedSvgFolder::image(const QString &name, QSizeF size, const QColor &tint, qreal devicePixelRatio) const
{
    // A name is a file name: nothing that could step out of the folder.
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    return tintedSvgImage(path + u'/' + name + svgSuffix, size, tint, devicePixelRatio);
}

QStringList TintedSvgFolder::names() const
{
    QStringList found;
    const QStringList files = QDir(path).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    // The filter lets through only names with this ending, so "xmark.svg" gives "xmark".
    for (const QString &file : files)
        found.append(file.chopped(svgSuffix.size()));
    return found;
}
