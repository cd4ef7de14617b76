/*
 * Turns an accent choice into an sRGB colour. A built-in accent goes by its asset name to a search
 * of one small table, while custom skips the table and takes the colour passed in.
 */
#include "preferences/WorkstationTheme.h"

#include "preferences/StationConfiguration.h"

namespace {

struct AssetColor {
    const char *name;
    AccentRGB rgb;
};

// Our own accent shades, bright enough to read on the dark theme and dark
// enough on the light one.
constexpr std::array<AssetColor, 6> assetColors{{
    {"WorkstationAccent", defaultCustomAccentRGB},
    {"AccentBlue", {0.24, 0.55, 0.96}},
    {"AccentTeal", {0.16, 0.71, 0.73}},
    {"AccentPurple", {0.63, 0.45, 0.93}},
    {"AccentPink", {0.94, 0.40, 0.67}},
    {"AccentOrange", {0.97, 0.58, 0.20}},
}};

} // namespace

QString accentAssetName(WorkstationAccent accent)
{
    switch (accent) {
    case WorkstationAccent::green:
        return QStringLiteral("WorkstationAccent");
    case WorkstationAccent::custom:
        return {};
    default:
        // Blue gives "AccentBlue". The table must spell the name the same way, or the accent shows
        // as green.
        return QStringLiteral("Accent") + rawValue(accent);
    }
}

AccentRGB accentAssetColor(const QString &assetName)
{
    for (const AssetColor &asset : assetColors)
        if (assetName == QLatin1String(asset.name))
            return asset.rgb;
    // The green entry must stay first: it answers for every unmatched name, the empty name of
    // custom included.
    return assetColors[0].rgb;
}

AccentRGB workstationAccentColor(WorkstationAccent accent, const AccentRGB &rgb)
{
    if (accent == WorkstationAccent::custom)
        return rgb;
    return accentAssetColor(accentAssetName(accent));
}

AccentRGB accentColor(const StationConfiguration &configuration)
{
    return workstationAccentColor(configuration.accent, configuration.accentRGB());
}
