#pragma once

// The programme-wide accent colours and interface fonts, as data. The views
// turn them into colours and fonts of the toolkit.

#include "preferences/WorkstationAccent.h"

#include <QString>

#include <array>

struct StationConfiguration;

// The built-in colour of an accent is looked up by this asset name:
// "WorkstationAccent" for green, "Accent" + raw value for the others, and
// nothing for custom (its colour comes from the record).
QString accentAssetName(WorkstationAccent accent);
// Our own colour of an asset name; the green asset for unknown names, as the
// colour used where no accent has been set.
AccentRGB accentAssetColor(const QString &assetName);
// The colour of an accent choice: the asset colour, or rgb for custom.
AccentRGB workstationAccentColor(WorkstationAccent accent, const AccentRGB &rgb);
// The record's accent colour, with the selected saved accent's colour for custom.
AccentRGB accentColor(const StationConfiguration &configuration);

// The default custom colour, also the record's default customAccentRGB.
inline constexpr AccentRGB defaultCustomAccentRGB{83.0 / 255.0, 213.0 / 255.0, 138.0 / 255.0};

struct WorkstationFont {
    const char *family;
    double pointSize;
};

// The interface font as the design names it, and what renders it here.
inline constexpr const char *workstationFontName = "HelveticaNeue";
inline constexpr const char *workstationFontFamily = "Helvetica Neue";

struct FontSubstitution {
    const char *family;
    const char *substitute;
};
// Families matched by a metric-compatible font of the system (fonts-urw-base35).
inline constexpr std::array<FontSubstitution, 2> fontSubstitutions{{
    {"Helvetica Neue", "Nimbus Sans"},
    {"HelveticaNeue", "Nimbus Sans"},
}};

inline constexpr WorkstationFont workstationHeadline{workstationFontFamily, 13.0};
inline constexpr WorkstationFont workstationBody{workstationFontFamily, 12.0};
inline constexpr WorkstationFont workstationCaption{workstationFontFamily, 11.5};
