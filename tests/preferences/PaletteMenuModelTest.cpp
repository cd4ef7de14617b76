#include "preferences/PaletteMenuModel.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList rawValues(const std::vector<Palette> &palettes)
{
    QStringList names;
    for (Palette palette : palettes)
        names.append(rawValue(palette));
    return names;
}

TEST(PaletteMenuModel, PinnedColourMapsComeFirstInCaseOrder)
{
    const QStringList plain = rawValues(paletteMenuOrder({}));
    ASSERT_EQ(plain.size(), 28);
    EXPECT_EQ(plain.mid(0, 3), (QStringList{"BW", "BWInverse", "BlackBody"}));
    EXPECT_EQ(plain.last(), "VRRedVessels");

    // The set's own order plays no part; unknown names are ignored.
    const QStringList pinned = rawValues(paletteMenuOrder({"Jet", "BW", "Nope"}));
    ASSERT_EQ(pinned.size(), 28);
    EXPECT_EQ(pinned.mid(0, 5), (QStringList{"BW", "Jet", "BWInverse", "BlackBody", "Cardiac"}));
    EXPECT_EQ(pinned.count("Jet"), 1);
    EXPECT_EQ(pinned.count("BW"), 1);
    QStringList rest = plain;
    rest.removeAll("BW");
    rest.removeAll("Jet");
    EXPECT_EQ(pinned.mid(2), rest);
}

TEST(PaletteMenuModel, ScrollCentresTheRowWithinTheRange)
{
    const int viewport = 405;
    const int rowHeight = PaletteMenuLayout::rowHeight;
    EXPECT_EQ(centredScrollPosition(0, 28, rowHeight, viewport), 0);
    // Row 14 (centre at 362.5) lands in the middle of the viewport.
    EXPECT_EQ(centredScrollPosition(14, 28, rowHeight, viewport), 14 * 25 + 12 - 202);
    // The last row can only go as far as the end of the list.
    EXPECT_EQ(centredScrollPosition(27, 28, rowHeight, viewport), 28 * 25 - viewport);
    // A list shorter than the viewport never scrolls.
    EXPECT_EQ(centredScrollPosition(3, 5, rowHeight, viewport), 0);
}

} // namespace
