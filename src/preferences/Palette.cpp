/*
 * Reads the colour table resource once and cuts it into one strip per palette, so that later
 * lookups only index an array. The first call of paletteGradientStrip runs makeStrips, which takes
 * the table from paletteLookupTables. Both results sit in function-local statics, so the pointers
 * handed out stay valid while the process runs normally.
 */
#include "preferences/Palette.h"

#include <QFile>

#include <array>

namespace {

struct PaletteStrips {
    std::array<std::optional<PaletteStrip>, paletteCount> strips;
};

PaletteStrips makeStrips(const QByteArray *table)
{
    PaletteStrips made;
    for (const Palette palette : allCases<Palette>())
        made.strips[paletteIndex(palette)] = makePaletteStrip(table, palette);
    return made;
}

} // namespace

std::optional<PaletteStrip> makePaletteStrip(const QByteArray *table, Palette palette)
{
    const std::size_t index = paletteIndex(palette);
    // sliced needs a range inside the array, so the size and the index are both checked before it.
    if (!table || table->size() != qsizetype(paletteTablesByteCount) || index >= paletteCount)
        return std::nullopt;
    // Rows lie back to back: geColor has index 6, so its strip starts at byte 6 * 1024 = 6144.
    const qsizetype offset = qsizetype(index * paletteTableByteCount);
    return PaletteStrip{table->sliced(offset, qsizetype(paletteTableByteCount))};
}

std::optional<QByteArray> loadPaletteTables(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read one byte past the expected size so that a longer file is noticed
    // without reading all of it.
    QByteArray bytes = file.read(qint64(paletteTablesByteCount) + 1);
    if (bytes.size() != qsizetype(paletteTablesByteCount))
        return std::nullopt;
    return bytes;
}

const QByteArray *paletteLookupTables()
{
    // Function-local statics are made once, safely, whichever thread asks first.
    static const std::optional<QByteArray> tables =
        loadPaletteTables(QStringLiteral(":/NuclearPalettes.rgba"));
    return tables ? &*tables : nullptr;
}

const PaletteStrip *paletteGradientStrip(Palette palette)
{
    static const PaletteStrips strips = makeStrips(paletteLookupTables());
    const std::size_t index = paletteIndex(palette);
    if (index >= paletteCount || !strips.strips[index])
        return nullptr;
    return &*strips.strips[index];
}
