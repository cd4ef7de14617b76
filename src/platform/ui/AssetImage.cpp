/*
 * Passes icon requests on to one TintedSvgFolder, set on the Qt resource folder :/icons and shared
 * by both functions.
 */
#include "platform/ui/AssetImage.h"

#include "platform/ui/TintedSvg.h"

namespace {

const TintedSvgFolder icons{QStringLiteral(":/icons")};

} // namespace

namespace AssetImage {

QImage image(const QString &name, QSizeF size, const QColor &tint, qreal devicePixelRatio)
{
    return icons.image(name, size, tint, devicePixelRatio);
}

QStringList names()
{
    return icons.names();
}

} // namespace AssetImage
