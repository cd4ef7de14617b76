#pragma once

// The PET & SPECT page's rules: the injected-activity unit, the default colour
// map, the default SUV window typed in two number fields, and the default
// CT ↔ PET balance. Main thread only.
//
// The SUV fields read and write numbers in the user's locale and keep
// 0 ≤ minimum < maximum: an entry that breaks it, or that is no number at
// all, is ignored and the field shows the stored value again.

#include "base/LocaleDecimal.h"
#include "preferences/Palette.h"
#include "preferences/SettingRange.h"
#include "settings/PreferencesForm.h"
#include "settings/SliderScale.h"

#include <QString>

#include <vector>

class PETPage
{
public:
    static constexpr const char *activityTitle = "Activity and quantification";
    static constexpr const char *displayTitle = "PET/SPECT display";
    static constexpr const char *fusionTitle = "Fusion";
    static constexpr const char *activityLabel = "Injected activity";
    static constexpr const char *correctedLabel = "Auto-Select Attenuation-Corrected (AC) Series";
    static constexpr const char *lutLabel = "Default LUT";
    static constexpr const char *minimumLabel = "Default SUV minimum";
    static constexpr const char *maximumLabel = "Default SUV maximum";
    // Decimals a SUV field shows at most.
    static constexpr int fieldDecimals = 3;

    static constexpr SliderScale balanceScale{OfferedRange::balance.lowest, OfferedRange::balance.highest,
                                               OfferedRange::balance.step};

    // "MBq", "mCi".
    static const std::vector<QString> &doseUnits();
    // "WarmMetal (HotMetal)" for the metal palette, else the raw value.
    static QString paletteItemTitle(Palette palette);
    // The 28 palettes in declaration order, each storing its raw value.
    static const std::vector<PickerOption> &lutOptions();
    // "Default CT ↔ PET balance · 37%": the balance held within 0…1, × 100,
    // rounded half away from zero.
    static QString balanceLabel(double balance);

    // Numbers in the given locale; without one, in the default locale at the
    // time of each call.
    explicit PETPage(PreferencesForm &form, LocaleDecimal numbers = {}) : form_(form), numbers_(numbers) {}

    QString minimumText() const;
    QString maximumText() const;
    // The field's whole text, strictly; true when it was stored.
    bool commitMinimum(const QString &text);
    bool commitMaximum(const QString &text);

    // Stored only when ≥ 0 and below the stored maximum.
    bool setDefaultSUVMinimum(double value);
    // Stored only when finite and above the stored minimum.
    bool setDefaultSUVMaximum(double value);

private:
    PreferencesForm &form_;
    LocaleDecimal numbers_;
};
