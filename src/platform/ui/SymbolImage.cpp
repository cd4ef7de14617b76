#include "platform/ui/SymbolImage.h"

#include "platform/ui/TintedSvg.h"

#include <QDir>

namespace {

const QString symbolFolder = QStringLiteral(":/symbols");
const QString suffix = QStringLiteral(".svg");

} // namespace

namespace SymbolImage {

QImage image(const QString &name, QSizeF size, const QColor &color, qreal devicePixelRatio)
{
    // A name is a file name: nothing that could step out of the folder.
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    return tintedSvgImage(symbolFolder + u'/' + name + suffix, size, color, devicePixelRatio);
}

QStringList names()
{
    QStringList found;
    const QStringList files = QDir(symbolFolder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        found.append(file.chopped(suffix.size()));
    return found;
}

} // namespace SymbolImage
