/*
 * Pins the texts of the pane, layout and window target enums and the order of the panes. Pane
 * titles also serve as keys in stored palette overrides, so rewording one would affect more than
 * the display.
 */
#include "pane/Pane.h"
#include "pane/GridLayout.h"
#include "pane/PaneIntensity.h"

#include <gtest/gtest.h>

TEST(Pane, TitlesAreRawValuesInDeclarationOrder)
{
    const char *titles[] = {"Axial", "Sagittal", "Coronal", "3D MIP", "CT Only", "PET Only", "Fused PET/CT"};
    const auto panes = allCases<Pane>();
    ASSERT_EQ(panes.size(), std::size(titles));
    for (std::size_t i = 0; i < panes.size(); ++i) {
        EXPECT_EQ(rawValue(panes[i]), titles[i]);
        EXPECT_EQ(fromRawValue<Pane>(QString::fromLatin1(titles[i])), panes[i]);
    }
    // Lookup is exact: case, inner spaces and a leading space all count.
    for (const char *other : {"axial", "Fused PET / CT", " Axial", "3D Mip", ""})
        EXPECT_FALSE(fromRawValue<Pane>(QString::fromLatin1(other)).has_value()) << other;
}

TEST(Pane, LayoutAndWindowTargetTitles)
{
    EXPECT_EQ(rawValue(GridLayout::clinical), "CT / PET / Fusion / MIP");
    EXPECT_EQ(rawValue(GridLayout::mpr), "Axial / Sagittal / Coronal / MIP");
    EXPECT_EQ(rawValue(WindowTarget::emission), "emission");
    EXPECT_EQ(fromRawValue<WindowTarget>(u"anatomy"), WindowTarget::anatomy);
}
