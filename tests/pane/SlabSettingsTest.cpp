#include "pane/SlabSettings.h"

#include <gtest/gtest.h>

TEST(SlabSettings, ModesMapToShaderNumbers)
{
    EXPECT_EQ(shaderMode(SlabMode::maximum), 0.0f);
    EXPECT_EQ(shaderMode(SlabMode::minimum), 1.0f);
    EXPECT_EQ(shaderMode(SlabMode::average), 2.0f);
    EXPECT_EQ(rawValue(SlabMode::minimum), "MinIP");
    EXPECT_FALSE(fromRawValue<SlabMode>(u"mip").has_value());
    EXPECT_EQ(SlabSettings::single().thickness, 0.0f);
    EXPECT_EQ(SlabSettings::single().mode, SlabMode::maximum);
}

TEST(SlabSettings, StoredFormNeedsBothKeysAndAKnownMode)
{
    const SlabSettings slab{12.5f, SlabMode::average};
    const QJsonObject object = slab.toJson();
    EXPECT_EQ(object.value("mode").toString(), "Average");
    EXPECT_EQ(SlabSettings::fromJson(object), slab);
    EXPECT_FALSE(SlabSettings::fromJson({{"thickness", 2}}).has_value());
    EXPECT_FALSE(SlabSettings::fromJson({{"thickness", 2}, {"mode", "Maximum"}}).has_value());
    EXPECT_FALSE(SlabSettings::fromJson({{"thickness", "2"}, {"mode", "MIP"}}).has_value());
}
