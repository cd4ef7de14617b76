/*
 * Derives two patient ratios that convert body-weight SUV to lean-mass or body-surface SUV, and
 * picks the one a display choice asks for. The constructor fills each ratio separately, so one can
 * be present without the other. The factor lookup reads them later and falls back to plain SUVbw
 * when the wanted ratio is empty.
 */
#include "volume/SUVNormalizations.h"

#include "dicom/Tags.h"

#include <cmath>

namespace {

std::optional<float> positiveFloat(double value)
{
    const float single = float(value);
    // Tested after narrowing, so a positive double too small for a float, which becomes zero, is
    // refused too.
    if (!std::isfinite(single) || !(single > 0))
        return std::nullopt;
    return single;
}

} // namespace

SUVNormalizations::SUVNormalizations(const Dataset &dataset)
{
    const auto weightValue = dataset.floatValue(tags::patientWeight);
    const auto sizeValue = dataset.floatValue(tags::patientSize);
    if (!weightValue || !sizeValue || !std::isfinite(*weightValue) || !std::isfinite(*sizeValue)
        || *weightValue <= 0 || *sizeValue <= 0)
        return;
    const double weight = *weightValue;
    const double height = *sizeValue;

    // Du Bois, with the height in centimetres.
    const double surface = 0.007184 * std::pow(weight, 0.425) * std::pow(100 * height, 0.725);
    // For 70 kg and 1.75 m the surface is about 1.85 m², so the ratio is 18.5 / 70 ≈ 0.264.
    bsa = positiveFloat(10 * surface / weight);

    // Janmahasatian lean body mass divided by the body weight.
    const double bmi = weight / (height * height);
    // Any other sex value leaves sul empty, while bsa is already set.
    const QString sex = dataset.string(tags::patientSex);
    if (sex == u"M")
        sul = positiveFloat(9270 / (6680 + 216 * bmi));
    else if (sex == u"F")
        sul = positiveFloat(9270 / (8780 + 244 * bmi));
}

Calibration SUVNormalizations::factor(const QString &name, const QString &unit) const
{
    // A volume in another unit, SUL included, keeps its values, so a ratio is not applied twice.
    if (unit != u"SUVbw")
        return Calibration(1, unit);
    if (name == u"SUVlbm / SUL" && sul)
        return Calibration(*sul, QStringLiteral("SUL"));
    if (name == u"SUVbsa" && bsa)
        return Calibration(*bsa, QStringLiteral("SUVbsa"));
    return Calibration(1, QStringLiteral("SUVbw"));
}

bool isKnownSUVNormalization(const QString &unit)
{
    return unit == u"SUVbw" || unit == u"SUL" || unit == u"SUVbsa";
}
