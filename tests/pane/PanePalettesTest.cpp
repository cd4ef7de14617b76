/*
 * Checks which palette a pane gets and how overrides are stored. An override wins; without one the
 * emission pane uses the inverse palette, the MIP pane does so when the flag is set, and the fused
 * pane uses the standard palette.
 */
#include "pane/PanePalettes.h"

#include <QJsonArray>

#include <gtest/gtest.h>

TEST(PanePalettes, OverridesWinThenEmissionPanesUseInverse)
{
    PanePalettes palettes{Palette::pet, {}};
    EXPECT_EQ(palettes.palette(Pane::fused, false), Palette::pet);
    EXPECT_EQ(palettes.palette(Pane::emission, false), Palette::inverse);
    EXPECT_EQ(palettes.palette(Pane::mip, false), Palette::pet);
    EXPECT_EQ(palettes.palette(Pane::mip, true), Palette::inverse);
    palettes.overrides[Pane::emission] = Palette::jet;
    palettes.overrides[Pane::mip] = Palette::rainbow;
    EXPECT_EQ(palettes.palette(Pane::emission, false), Palette::jet);
    EXPECT_EQ(palettes.palette(Pane::mip, true), Palette::rainbow);
}

TEST(PanePalettes, OverridesAreStoredAsAFlatList)
{
    const PanePalettes palettes{Palette::iron, {{Pane::emission, Palette::jet}, {Pane::fused, Palette::bw}}};
    const QJsonObject object = palettes.toJson();
    EXPECT_EQ(object.value("standard").toString(), "HotIron");
    // Panes and palettes alternate in one array: each pane's title is followed by the name of its
    // palette.
    EXPECT_EQ(object.value("overrides").toArray(), (QJsonArray{"PET Only", "Jet", "Fused PET/CT", "BW"}));
    EXPECT_EQ(PanePalettes::fromJson(object), palettes);

    QJsonObject odd = object;
    // An odd count leaves a pane without a palette, so the whole object is refused.
    odd.insert("overrides", QJsonArray{"PET Only"});
    EXPECT_FALSE(PanePalettes::fromJson(odd).has_value());
    QJsonObject unknown = object;
    // Pane titles are matched exactly, and the real one is "PET Only".
    unknown.insert("overrides", QJsonArray{"PET only", "Jet"});
    EXPECT_FALSE(PanePalettes::fromJson(unknown).has_value());
    EXPECT_FALSE(PanePalettes::fromJson({{"standard", "HotIron"}}).has_value());
}
