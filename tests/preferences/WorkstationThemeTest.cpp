/*
 * Checks how an accent choice becomes a colour, and which fonts are set. Built-in accents lead
 * through an asset name to a colour, while the custom accent has no asset and takes its colour
 * from the configuration. The font case compares point sizes and looks up the substitute for the
 * body family.
 */
#include "preferences/WorkstationTheme.h"

#include "preferences/StationConfiguration.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(WorkstationTheme, AccentsResolveToTheirAssets)
{
    EXPECT_EQ(accentAssetName(WorkstationAccent::green), QStringLiteral("WorkstationAccent"));
    EXPECT_EQ(accentAssetName(WorkstationAccent::blue), QStringLiteral("AccentBlue"));
    EXPECT_EQ(accentAssetName(WorkstationAccent::orange), QStringLiteral("AccentOrange"));
    EXPECT_TRUE(accentAssetName(WorkstationAccent::custom).isEmpty());

    // Every built-in accent has a colour of its own, all different.
    QSet<QString> colours;
    for (const WorkstationAccent accent : allCases<WorkstationAccent>()) {
        // The custom accent has no colour of its own to count; it depends on the record.
        if (accent == WorkstationAccent::custom)
            continue;
        const AccentRGB rgb = workstationAccentColor(accent, {0, 0, 0});
        for (const double c : rgb)
            EXPECT_TRUE(c >= 0 && c <= 1);
        // Equal colours give the same text and fall together in the set, so a size of 6 needs six
        // different ones. QString::number keeps six significant digits by default.
        colours.insert(QString::number(rgb[0]) + u',' + QString::number(rgb[1]) + u',' + QString::number(rgb[2]));
    }
    EXPECT_EQ(colours.size(), 6);
    // Green is the default asset, never "AccentGreen".
    EXPECT_EQ(accentAssetColor(QStringLiteral("AccentGreen")), accentAssetColor(QStringLiteral("WorkstationAccent")));
}

TEST(WorkstationTheme, CustomAccentUsesTheRecordsColour)
{
    StationConfiguration c = StationConfiguration::defaults();
    EXPECT_EQ(c.customAccentRGB, defaultCustomAccentRGB);
    c.accent = WorkstationAccent::custom;
    c.customAccentRGB = {0.1, 0.2, 0.3};
    EXPECT_EQ(accentColor(c), c.customAccentRGB);
    const NamedAccent saved{QUuid::createUuid(), QStringLiteral("Sea"), {0.0, 0.4, 0.8}};
    c.savedAccents = {saved};
    // The selection goes by id. With the accent still custom, the saved {0.0, 0.4, 0.8} now comes
    // before customAccentRGB with {0.1, 0.2, 0.3}.
    c.selectedAccentID = saved.id;
    EXPECT_EQ(accentColor(c), saved.rgb);
    // A built-in accent overrides both the selected and the custom colour, though they stay set.
    c.accent = WorkstationAccent::pink;
    EXPECT_EQ(accentColor(c), accentAssetColor(QStringLiteral("AccentPink")));
}

TEST(WorkstationTheme, FontsAndTheirSubstitute)
{
    EXPECT_EQ(workstationHeadline.pointSize, 13.0);
    EXPECT_EQ(workstationBody.pointSize, 12.0);
    EXPECT_EQ(workstationCaption.pointSize, 11.5);
    // Stays false if no entry names the body family; with several such entries, the last one
    // decides.
    bool substituted = false;
    for (const FontSubstitution &s : fontSubstitutions)
        if (QLatin1String(s.family) == QLatin1String(workstationBody.family))
            substituted = QLatin1String(s.substitute) == QLatin1String("Nimbus Sans");
    EXPECT_TRUE(substituted);
}

} // namespace
