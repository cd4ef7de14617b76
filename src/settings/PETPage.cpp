/*
 * Formats the PET defaults for display and guards the entry of the SUV window. Typed text passes
 * through the locale's parser, then through a setter that compares it with the other stored bound,
 * and is written through the form only if it fits. The palette and balance helpers produce texts
 * and touch no stored state.
 */
#include "settings/PETPage.h"

#include <cmath>

const std::vector<QString> &PETPage::doseUnits()
{
    static const std::vector<QString> units{QStringLiteral("MBq"), QStringLiteral("mCi")};
    return units;
}

QString PETPage::paletteItemTitle(Palette palette)
{
    // Only the title differs here; lutOptions() still stores the raw value.
    if (palette == Palette::metal)
        return QStringLiteral("WarmMetal (HotMetal)");
    return rawValue(palette);
}

const std::vector<PickerOption> &PETPage::lutOptions()
{
    static const std::vector<PickerOption> options = [] {
        std::vector<PickerOption> list;
        for (const Palette palette : allCases<Palette>())
            list.push_back({paletteItemTitle(palette), rawValue(palette)});
        return list;
    }();
    return options;
}

QString PETPage::balanceLabel(double balance)
{
    // Rounding matters because 0.29 * 100 is slightly below 29 in floating point and a plain cast
    // would show 28%.
    const auto percent = static_cast<long long>(std::round(balanceScale.clamped(balance) * 100));
    return QStringLiteral("Default CT \u2194 PET balance \u00B7 %1%").arg(percent);
}

QString PETPage::minimumText() const
{
    return numbers_.text(form_.preferences().snapshot()->suvMin, fieldDecimals);
}

QString PETPage::maximumText() const
{
    return numbers_.text(form_.preferences().snapshot()->suvMax, fieldDecimals);
}

bool PETPage::commitMinimum(const QString &text)
{
    const auto value = numbers_.parse(text);
    // Text that does not parse stops here, so the setter is reached only with a number; both kinds
    // of refusal answer false.
    return value && setDefaultSUVMinimum(*value);
}

bool PETPage::commitMaximum(const QString &text)
{
    const auto value = numbers_.parse(text);
    return value && setDefaultSUVMaximum(*value);
}

bool PETPage::setDefaultSUVMinimum(double value)
{
    // The negated comparisons also refuse NaN. With a stored maximum of 5, an entry of 5 is
    // refused and 4.9 is stored. To move a window from 0–5 to 10–20, the maximum must therefore be
    // committed first.
    if (!(value >= 0) || !(value < form_.preferences().snapshot()->suvMax))
        return false;
    form_.setting(&StationConfiguration::suvMin).write(value);
    return true;
}

bool PETPage::setDefaultSUVMaximum(double value)
{
    // Infinity would pass the comparison with the minimum, hence the separate finite test.
    if (!std::isfinite(value) || !(value > form_.preferences().snapshot()->suvMin))
        return false;
    form_.setting(&StationConfiguration::suvMax).write(value);
    return true;
}
