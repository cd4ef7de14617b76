/*
 * Pins the built-in CT window presets, their order and values, and the rules for reading a preset
 * back from JSON.
 */
#include "pane/CTWindowPreset.h"

#include <QJsonArray>

#include <gtest/gtest.h>

TEST(CTWindowPreset, SevenBuiltInPresetsInMenuOrder)
{
    struct Expected {
        const char *name;
        float width;
        float level;
    };
    const Expected expected[] = {{"Soft Tissue", 400, 40}, {"Lung", 1500, -600}, {"Bone", 2000, 300},
                                 {"Brain", 80, 40},        {"Mediastinum", 350, 50}, {"Liver", 150, 30},
                                 {"Vascular", 600, 150}};
    const auto &presets = CTWindowPreset::standard();
    ASSERT_EQ(presets.size(), std::size(expected));
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i].name, expected[i].name);
        // A window holds width first, then level, so Lung is {1500, -600}.
        EXPECT_EQ(presets[i].window, (Vec2{expected[i].width, expected[i].level})) << expected[i].name;
    }
    // A second call must return the same object, not a fresh list.
    EXPECT_EQ(&CTWindowPreset::standard(), &presets);
}

TEST(CTWindowPreset, StoredFormNeedsNameAndWindow)
{
    const CTWindowPreset preset{"Custom", {123.5f, -7}};
    EXPECT_EQ(CTWindowPreset::fromJson(preset.toJson()), preset);
    // A missing window, or a name that is not text, gives an empty result rather than a partly
    // filled preset.
    EXPECT_FALSE(CTWindowPreset::fromJson({{"name", "Custom"}}).has_value());
    EXPECT_FALSE(CTWindowPreset::fromJson({{"name", 3}, {"window", QJsonArray{1, 2}}}).has_value());
}
