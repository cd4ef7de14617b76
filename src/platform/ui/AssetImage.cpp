#include "platform/ui/AssetImage.h"

#include "platform/ui/TintedSvg.h"

#include <QDir>

namespace {

const QString iconFolder = QStringLiteral(":/icons");
const QString suffix = QStringLiteral(".svg");

} // namespace

namespace AssetImage {

QImage image(const QString &name, QSizeF size, const QColor &tint, qreal devicePixelRatio)
{
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    return tintedSvgImage(iconFolder + u'/' + name + suffix, size, tint, devicePixelRatio);
}

QStringList names()
{
    QStringList found;
    const QStringList files = QDir(iconFolder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        found.append(file.chopped(suffix.size()));
    return found;
}

} // namespace AssetImage
