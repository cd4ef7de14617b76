/*
 * Checks a pane's intensity settings: an anatomical window with an optional preset name, and an
 * emission range. The tests cover how a window finds its preset name, how width and level become a
 * lower and an upper bound, and which stored forms are refused.
 */
#include "pane/PaneIntensity.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

TEST(AnatomicalWindow, MatchingPresetPrefersTheRememberedName)
{
    std::vector<CTWindowPreset> presets = CTWindowPreset::standard();
    presets.push_back({"My Soft", {400, 40}});

    AnatomicalWindow window{{400, 40}, std::nullopt};
    // Two presets share 400 / 40; with no remembered name the first in the list wins.
    EXPECT_EQ(window.matchingPresetName(presets), "Soft Tissue");
    window.presetName = "My Soft";
    EXPECT_EQ(window.matchingPresetName(presets), "My Soft");
    window.presetName = "Lung"; // a name whose window no longer matches
    EXPECT_EQ(window.matchingPresetName(presets), "Soft Tissue");
    // The remembered name counts only while its window equals the current one, and no preset has
    // width 401.
    EXPECT_FALSE((AnatomicalWindow{{401, 40}, "Soft Tissue"}).matchingPresetName(presets).has_value());
    EXPECT_FALSE((AnatomicalWindow{{NAN, 40}, std::nullopt}).matchingPresetName(presets).has_value());
}

TEST(AnatomicalWindow, NaNNeverEquals)
{
    const AnatomicalWindow window{{NAN, 40}, std::nullopt};
    // NaN differs from itself in floating-point comparison, so a window that holds one is not
    // equal even to itself.
    EXPECT_FALSE(window == window);
    EXPECT_NE((AnatomicalWindow{{400, 40}, "A"}), (AnatomicalWindow{{400, 40}, std::nullopt}));
}

TEST(PaneIntensity, DefaultsAndWindowRange)
{
    const PaneIntensity intensity;
    EXPECT_EQ(intensity.window(), (Vec2{400, 40}));
    EXPECT_FALSE(intensity.anatomicalSetting.presetName.has_value());
    // The bounds are level - width / 2 and level + width / 2: 40 - 200 = -160 and 40 + 200 = 240.
    EXPECT_EQ(intensity.windowRange(), (ClosedRange{-160, 240}));
    EXPECT_EQ(intensity.emissionLower(), 0.0f);
    EXPECT_EQ(intensity.emissionUpper(), 10.0f);
    PaneIntensity lung;
    lung.anatomicalSetting.values = {1500, -600};
    EXPECT_EQ(lung.windowRange(), (ClosedRange{-1350, 150}));
}

TEST(PaneIntensity, StoredFormRejectsInvertedRangesAndMissingKeys)
{
    PaneIntensity intensity;
    intensity.anatomicalSetting = {{350, 50}, "Mediastinum"};
    intensity.emission = {0.5, 7.25};
    const QJsonObject object = intensity.toJson();
    EXPECT_EQ(PaneIntensity::fromJson(object), intensity);
    EXPECT_FALSE(object.value("anatomicalSetting").toObject().isEmpty());

    const PaneIntensity plain;
    // An absent name is left out of the object altogether, and reading that object back gives an
    // absent name again.
    EXPECT_FALSE(plain.toJson().value("anatomicalSetting").toObject().contains("presetName"));
    EXPECT_EQ(PaneIntensity::fromJson(plain.toJson()), plain);

    QJsonObject inverted = object;
    inverted.insert("emission", QJsonArray{8, 2});
    EXPECT_FALSE(PaneIntensity::fromJson(inverted).has_value());
    QJsonObject missing = object;
    missing.remove("emission");
    EXPECT_FALSE(PaneIntensity::fromJson(missing).has_value());
}
