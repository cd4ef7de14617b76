/*
 * Checks the names of the palettes, the table of their colours and the strips cut from it. The
 * table is one byte array with 1024 bytes for each of 28 palettes: 256 entries of red, green, blue
 * and alpha. A palette's index picks its row, so the order of the cases and the layout of the
 * table must agree. The table tests read single colours through entry, and the strip tests compare
 * with slices of the same shared table.
 */
#include "preferences/Palette.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Reads colour i of a palette's row; i must lie in 0 to 255, or the bytes belong to another row.
// For Palette::metal the row starts at 10240, so entry 3 starts at 10252. The casts matter because
// char may be signed and 255 would otherwise read as -1.
std::array<std::uint8_t, 4> entry(const QByteArray &table, Palette palette, int i)
{
    const qsizetype at = qsizetype(paletteIndex(palette) * paletteTableByteCount) + 4 * i;
    return {std::uint8_t(table[at]), std::uint8_t(table[at + 1]), std::uint8_t(table[at + 2]),
            std::uint8_t(table[at + 3])};
}

// Weighs the channels in thousandths to stay in whole numbers: the weights add up to 1000, so
// white gives 255000 and black 0.
int luminance(const std::array<std::uint8_t, 4> &rgba)
{
    return 299 * rgba[0] + 587 * rgba[1] + 114 * rgba[2];
}

TEST(PaletteNames, RawValuesAreExactAndRoundTrip)
{
    EXPECT_EQ(fromRawValue<Palette>(u"HotMetal"), Palette::metal);
    // Names match exactly: another case, a space at either end or an empty text is refused.
    const char16_t *refused[] = {u"hotmetal", u"HotMetal ", u"", u" BW", u"Bw"};
    for (const char16_t *text : refused)
        EXPECT_FALSE(fromRawValue<Palette>(QStringView(text)));

    const auto cases = allCases<Palette>();
    ASSERT_EQ(cases.size(), 28u);
    QSet<QString> names;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(paletteIndex(cases[i]), i);
        const QString name = rawValue(cases[i]);
        names.insert(name);
        EXPECT_EQ(fromRawValue<Palette>(name), cases[i]);
        // The coded form is the raw value as a single text.
        const QJsonArray coded{name};
        const QJsonArray decoded = QJsonDocument::fromJson(QJsonDocument(coded).toJson()).array();
        EXPECT_EQ(fromRawValue<Palette>(decoded.at(0).toString()), cases[i]);
        // A palette hashes like its name under the same seed.
        EXPECT_EQ(qHash(cases[i], 7), qHash(name, 7));
    }
    EXPECT_EQ(names.size(), 28);
    // Row 10 times 1024 bytes is 10240, and row 27, the last, starts at 27648.
    EXPECT_EQ(paletteIndex(Palette::metal) * paletteTableByteCount, 10240u);
    EXPECT_EQ(paletteIndex(Palette::redVessels) * paletteTableByteCount, 27648u);
}

TEST(PaletteTable, ResourceHas28DistinctRowsWithGreyRamps)
{
    const QByteArray *table = paletteLookupTables();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->size(), 28672);
    EXPECT_EQ(paletteLookupTables(), table); // loaded once, then shared

    // Equal rows would fall together in the set, so a size of 28 proves that they all differ.
    std::set<QByteArray> rows;
    for (const Palette palette : allCases<Palette>())
        rows.insert(table->mid(qsizetype(paletteIndex(palette) * 1024), 1024));
    EXPECT_EQ(rows.size(), 28u);

    using E = std::array<std::uint8_t, 4>;
    EXPECT_EQ(entry(*table, Palette::bw, 0), (E{0, 0, 0, 255}));
    EXPECT_EQ(entry(*table, Palette::bw, 255), (E{255, 255, 255, 255}));
    EXPECT_EQ(entry(*table, Palette::inverse, 0), (E{255, 255, 255, 255}));
    EXPECT_EQ(entry(*table, Palette::inverse, 255), (E{0, 0, 0, 255}));
    for (int i = 0; i < 256; ++i) {
        const E grey = entry(*table, Palette::bw, i);
        EXPECT_TRUE(grey[0] == grey[1] && grey[1] == grey[2]) << i;
        if (i > 0) {
            // 256 strictly rising bytes leave room for one ramp only: entry i has the grey value
            // i.
            EXPECT_GT(grey[0], entry(*table, Palette::bw, i - 1)[0]) << i;
        }
    }
}

TEST(PaletteTable, EveryRowIsOpaqueAndSmooth)
{
    const QByteArray *table = paletteLookupTables();
    ASSERT_NE(table, nullptr);
    for (const Palette palette : allCases<Palette>()) {
        int largestStep = 0;
        for (int i = 0; i < 256; ++i) {
            const auto rgba = entry(*table, palette, i);
            EXPECT_EQ(rgba[3], 255) << rawValue(palette).toStdString() << " " << i;
            if (i == 0)
                continue;
            // Entry 0 has no neighbour before it, so the steps start at entry 1. Alpha is left
            // out, having been checked above.
            const auto previous = entry(*table, palette, i - 1);
            for (int c = 0; c < 3; ++c)
                largestStep = std::max(largestStep, std::abs(int(rgba[c]) - int(previous[c])));
        }
        // A smooth ramp never jumps by more than a small part of the range
        // between neighbouring entries (the grey-to-colour seam of GrayRainbow
        // is its one intended edge).
        if (palette != Palette::grayRainbow) {
            EXPECT_LE(largestStep, 32) << rawValue(palette).toStdString();
        }
    }
}

TEST(PaletteTable, HotAndBlackStartedMapsRiseInBrightness)
{
    const QByteArray *table = paletteLookupTables();
    ASSERT_NE(table, nullptr);
    const Palette rising[] = {Palette::bw, Palette::blackBody, Palette::hotGreen, Palette::iron,
                              Palette::metal, Palette::rred, Palette::bones};
    for (const Palette palette : rising) {
        // The weights are positive, so a sum of 0 means that red, green and blue are all 0.
        EXPECT_EQ(luminance(entry(*table, palette, 0)), 0) << rawValue(palette).toStdString();
        // Entries are compared eight apart, which lets small dips between them pass; the last pair
        // is 240 and 248.
        for (int i = 8; i < 256; i += 8)
            EXPECT_GE(luminance(entry(*table, palette, i)), luminance(entry(*table, palette, i - 8)))
                << rawValue(palette).toStdString() << " " << i;
    }
}

TEST(PaletteTable, FilesOfAnyOtherSizeAreAbsent)
{
    QTemporaryDir dir;
    const auto write = [&dir](const char *name, qsizetype size) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        // The file is flushed and closed when the lambda returns, before the path is loaded.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, '\x7f'));
        return path;
    };
    // The bytes are filler, so only the size can decide: 28672 is 28 times 1024.
    EXPECT_TRUE(loadPaletteTables(write("exact", 28672)));
    EXPECT_FALSE(loadPaletteTables(write("short", 28671)));
    EXPECT_FALSE(loadPaletteTables(write("long", 28673)));
    EXPECT_FALSE(loadPaletteTables(write("empty", 0)));
    EXPECT_FALSE(loadPaletteTables(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(loadPaletteTables(dir.path())); // a folder
}

TEST(PaletteStrips, StripsAreRowsOfTheTable)
{
    const QByteArray *table = paletteLookupTables();
    ASSERT_NE(table, nullptr);
    const PaletteStrip *bw = paletteGradientStrip(Palette::bw);
    const PaletteStrip *vessels = paletteGradientStrip(Palette::redVessels);
    ASSERT_TRUE(bw && vessels);
    EXPECT_EQ(bw->rgba, table->first(1024));
    EXPECT_EQ(vessels->rgba, table->last(1024));
    // The same pointer comes back, not merely an equal strip.
    EXPECT_EQ(paletteGradientStrip(Palette::bw), bw); // made once

    // Without a table of the right size no strip is made.
    const QByteArray shortTable = table->first(28671);
    EXPECT_FALSE(makePaletteStrip(nullptr, Palette::bw));
    // One missing byte refuses the whole table, although the row of Palette::bw at its start is
    // complete.
    EXPECT_FALSE(makePaletteStrip(&shortTable, Palette::bw));
    const auto made = makePaletteStrip(table, Palette::metal);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->rgba, table->mid(10240, 1024));
}

} // namespace
