#pragma once

// The reading statuses' colours: the four built-in statuses with fixed sRGB
// colours, the colour a study record shows, and the text colour that stays
// legible on a row washed in that colour. Colours are gamma-encoded sRGB
// components in 0…1, computed in single precision.

#include <QString>

#include <optional>
#include <vector>

struct StudyRecord;

struct StatusRGB {
    float red = 0;
    float green = 0;
    float blue = 0;
    friend bool operator==(const StatusRGB &, const StatusRGB &) = default;
};

namespace StatusColors {

struct BuiltIn {
    QString name;
    StatusRGB color;
};

// "Read" blue, "Reviewed" purple, "Pending" orange, "Signed" green: the
// desktop's standard system colours of those names, fixed here so that
// every window and every machine shows a status alike.
const std::vector<BuiltIn> &builtIn();
// The neutral grey of a status without a colour of its own.
StatusRGB secondary();

// None without a status name; a stored colour of three components in 0…1;
// else the built-in of exactly that name; else the neutral grey.
std::optional<StatusRGB> color(const StudyRecord &record);

// The tint moved towards black or white until its contrast with the washed
// row (0.14 tint over the background) reaches 4.5, in twentieths.
StatusRGB textColor(StatusRGB tint, StatusRGB background);
// The WCAG relative luminance and contrast ratio.
float luminance(StatusRGB color);
float contrast(StatusRGB a, StatusRGB b);

} // namespace StatusColors
