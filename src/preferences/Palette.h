#pragma once

// The 28 colour maps of emission and fused images. Case order is the row order
// of the colour table resource and the value of paletteIndex.

#include "base/RawValue.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <optional>

enum class Palette {
    bw,
    inverse,
    blackBody,
    cardiac,
    flow,
    french,
    geColor,
    grayRainbow,
    hotGreen,
    iron,
    metal,
    hue1,
    hue2,
    jet,
    nih,
    pet,
    perfusion,
    rainbow,
    rainbow2,
    rainbow3,
    ratio,
    rred,
    spectrum,
    stern,
    ucla,
    bones,
    musclesBones,
    redVessels,
};

template <>
struct RawValues<Palette> {
    static constexpr std::array<std::pair<Palette, const char *>, 28> table{{
        {Palette::bw, "BW"},
        {Palette::inverse, "BWInverse"},
        {Palette::blackBody, "BlackBody"},
        {Palette::cardiac, "Cardiac"},
        {Palette::flow, "Flow"},
        {Palette::french, "French"},
        {Palette::geColor, "GEcolor"},
        {Palette::grayRainbow, "GrayRainbow"},
        {Palette::hotGreen, "HotGreen"},
        {Palette::iron, "HotIron"},
        {Palette::metal, "HotMetal"},
        {Palette::hue1, "Hue1"},
        {Palette::hue2, "Hue2"},
        {Palette::jet, "Jet"},
        {Palette::nih, "NIH"},
        {Palette::pet, "PET"},
        {Palette::perfusion, "Perfusion"},
        {Palette::rainbow, "Rainbow"},
        {Palette::rainbow2, "Rainbow2"},
        {Palette::rainbow3, "Rainbow3"},
        {Palette::ratio, "Ratio"},
        {Palette::rred, "Rred"},
        {Palette::spectrum, "Spectrum"},
        {Palette::stern, "Stern"},
        {Palette::ucla, "UCLA"},
        {Palette::bones, "VRBones"},
        {Palette::musclesBones, "VRMusclesBones"},
        {Palette::redVessels, "VRRedVessels"},
    }};
};

// A palette hashes like its raw value.
inline size_t qHash(Palette palette, size_t seed = 0)
{
    return qHash(rawValue(palette), seed);
}

// Row of the palette in the colour table, 0 to 27.
constexpr std::size_t paletteIndex(Palette palette)
{
    return caseIndex(palette);
}

// One row: 256 entries of red, green, blue, alpha (not premultiplied).
inline constexpr std::size_t paletteTableByteCount = 1024;
inline constexpr std::size_t paletteCount = RawValues<Palette>::table.size();
inline constexpr std::size_t paletteTablesByteCount = paletteCount * paletteTableByteCount;

// The colour table ":/NuclearPalettes.rgba", read once per process from any
// thread; absent (null) when the resource is missing, unreadable or not
// exactly 28 672 bytes. A failed load is not retried.
const QByteArray *paletteLookupTables();

// Reads a colour table file; nothing unless it holds exactly 28 672 bytes.
std::optional<QByteArray> loadPaletteTables(const QString &path);

// A 256 × 1 strip of a colour map: 1024 bytes of RGBA in sRGB, alpha last and
// not premultiplied, for the views to wrap in an image.
struct PaletteStrip {
    static constexpr int width = 256;
    static constexpr int height = 1;
    static constexpr int bytesPerRow = 1024;
    QByteArray rgba;
};

// The strip of one colour map cut from a table; nothing without a table of
// exactly 28 672 bytes.
std::optional<PaletteStrip> makePaletteStrip(const QByteArray *table, Palette palette);

// The strip of a colour map, or null when the table was absent when the strips
// were made (all 28 are made together on first use).
const PaletteStrip *paletteGradientStrip(Palette palette);
