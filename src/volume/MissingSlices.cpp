#include "volume/MissingSlices.h"

#include "base/TextFormat.h"
#include "volume/Volume.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// The position as the notice shows it: to a tenth of a millimetre, without
// a trailing ".0".
QString millimetres(float position)
{
    QString text = formatFixed(std::round(double(position) * 10) / 10, 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// The patient axis (x, y or z) the slice direction follows most.
int runningAxis(const Vec3 &direction)
{
    int axis = 2;
    for (int a = 0; a < 2; ++a)
        if (std::fabs(direction[a]) > std::fabs(direction[axis]))
            axis = a;
    return axis;
}

} // namespace

QStringList missingSlices(const Volume &volume)
{
    // Evenly spaced volumes keep no depths: nothing is missing from them.
    const std::vector<float> &depths = volume.depths;
    if (depths.size() < 3)
        return {};
    std::vector<float> gaps(depths.size() - 1);
    for (std::size_t k = 0; k + 1 < depths.size(); ++k)
        gaps[k] = (depths[k + 1] - depths[k]) * volume.spacing.z;
    std::vector<float> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const float usual = sorted[sorted.size() / 2];
    if (!(usual > 0))
        return {};

    const int axis = runningAxis(volume.axes.column(2));
    QStringList notices;
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        if (!(gaps[k] > missingSliceFactor * usual))
            continue;
        const Vec3 before = volume.worldPoint(Vec3{0, 0, float(k)});
        const Vec3 after = volume.worldPoint(Vec3{0, 0, float(k + 1)});
        notices.append(QStringLiteral("Missing slices between %1 and %2 mm")
                           .arg(millimetres(before[axis]), millimetres(after[axis])));
    }
    return notices;
}
