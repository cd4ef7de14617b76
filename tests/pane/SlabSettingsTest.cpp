/*
 * Pins the shader numbers, the stored form and the label of the slab settings.
 */
#include "pane/SlabSettings.h"

#include <QLocale>

#include <gtest/gtest.h>

TEST(SlabSettings, ModesMapToShaderNumbers)
{
    // The shader tells the modes apart by these numbers, so reordering the enum must not change
    // them.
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
    // The stored text for this mode is "MIP", so "Maximum" is unknown. The next case has a valid
    // mode but gives the thickness as text.
    EXPECT_FALSE(SlabSettings::fromJson({{"thickness", 2}, {"mode", "Maximum"}}).has_value());
    EXPECT_FALSE(SlabSettings::fromJson({{"thickness", "2"}, {"mode", "MIP"}}).has_value());
}

TEST(SlabSettings, LabelIsTheSameInEveryLocale)
{
    // The default locale is shared by the whole process, so it is put back at the end. EXPECT lets
    // the test reach that line after a failure, where ASSERT would return early.
    const QLocale before;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(SlabSettings::single().label(), "Single plane");
        // German number formatting would give "5,0", but the label keeps the point.
        EXPECT_EQ((SlabSettings{5, SlabMode::maximum}).label(), QString::fromUtf8("5.0 mm · MIP"));
        EXPECT_EQ((SlabSettings{12, SlabMode::average}).label(), QString::fromUtf8("12.0 mm · Average"));
        EXPECT_EQ((SlabSettings{0.5f, SlabMode::minimum}).label(), QString::fromUtf8("0.5 mm · MinIP"));
    }
    QLocale::setDefault(before);
}
