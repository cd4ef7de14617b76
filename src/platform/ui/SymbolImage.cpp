/*
 * Forwards both calls to one shared TintedSvgFolder on :/symbols, which checks names, renders the
 * pictures and lists the folder.
 */
#include "platform/ui/SymbolImage.h"

#include "platform/ui/TintedSvg.h"

namespace {

const TintedSvgFolder symbols{QStringLiteral(":/symbols")};

} // namespace

namespace SymbolImage {

QImage image(const QString &name, QSizeF size, const QColor &color, qreal devicePixelRatio)
{
    return symbols.image(name, size, color, devicePixelRatio);
}

QStringList names()
{
    return symbols.names();
}

} // namespace SymbolImage
