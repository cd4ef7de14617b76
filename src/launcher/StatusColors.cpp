/*
 * Picks a status colour for a record and derives a readable text colour from it. textColor blends
 * the tint into the background to get the row, then walks the tint towards black or white,
 * measuring each step by luminance. Blending works on the encoded components, while luminance
 * first makes them linear.
 */
#include "launcher/StatusColors.h"

#include "catalog/StudyRecord.h"

#include <algorithm>
#include <cmath>

namespace StatusColors {

const std::vector<BuiltIn> &builtIn()
{
    static const std::vector<BuiltIn> list{
        {QStringLiteral("Read"), {0.0f, 0.478f, 1.0f}},
        {QStringLiteral("Reviewed"), {0.686f, 0.322f, 0.871f}},
        {QStringLiteral("Pending"), {1.0f, 0.584f, 0.0f}},
        {QStringLiteral("Signed"), {0.204f, 0.78f, 0.349f}},
    };
    return list;
}

StatusRGB secondary()
{
    return {0.557f, 0.557f, 0.576f};
}

std::optional<StatusRGB> color(const StudyRecord &record)
{
    if (!record.statusName || record.statusName->isEmpty())
        return std::nullopt;
    // Stored components are used only as a complete set; one value outside 0…1, or a wrong count,
    // drops them all and the name decides.
    if (const auto &rgb = record.statusRGB; rgb && rgb->size() == 3
        && std::all_of(rgb->begin(), rgb->end(), [](double c) { return c >= 0.0 && c <= 1.0; }))
        return StatusRGB{float((*rgb)[0]), float((*rgb)[1]), float((*rgb)[2])};
    for (const BuiltIn &status : builtIn())
        if (status.name == *record.statusName)
            return status.color;
    return secondary();
}

namespace {

float linear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

StatusRGB mix(StatusRGB a, StatusRGB b, float w)
{
    // w is the share of b: 0 gives a, 1 gives b.
    return {a.red * (1 - w) + b.red * w, a.green * (1 - w) + b.green * w, a.blue * (1 - w) + b.blue * w};
}

} // namespace

float luminance(StatusRGB color)
{
    return 0.2126f * linear(color.red) + 0.7152f * linear(color.green) + 0.0722f * linear(color.blue);
}

float contrast(StatusRGB a, StatusRGB b)
{
    const float la = luminance(a);
    const float lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

StatusRGB textColor(StatusRGB tint, StatusRGB background)
{
    const StatusRGB row = mix(background, tint, 0.14f);
    const float rowLuminance = luminance(row);
    // Near 0.179 black and white contrast equally: 0.229 / 0.05 and 1.05 / 0.229 are both about
    // 4.58. The chosen end can therefore reach 4.5 on either side of the limit.
    const StatusRGB target = rowLuminance > 0.179f ? StatusRGB{0, 0, 0} : StatusRGB{1, 1, 1};
    StatusRGB candidate = tint;
    // Step 0 tests the tint itself, so a tint that is already legible stays unchanged; step 20 is
    // pure black or white.
    for (int i = 0; i <= 20; ++i) {
        candidate = mix(tint, target, float(i) / 20.0f);
        const float lc = luminance(candidate);
        if ((std::max(rowLuminance, lc) + 0.05f) / (std::min(rowLuminance, lc) + 0.05f) >= 4.5f)
            return candidate;
    }
    return candidate;
}

} // namespace StatusColors
