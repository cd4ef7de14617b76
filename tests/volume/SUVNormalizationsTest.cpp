/*
 * Checks the ratios that turn body-weight SUV into lean-body-mass and body-surface-area SUV. They
 * are derived from the weight, size and sex stored in a data set, and the tests then look at how
 * factor() applies them to a unit. A missing ratio leads to factor 1 with an unchanged unit, so a
 * value is not labelled as something it was not converted to.
 */
#include "volume/SUVNormalizations.h"

#include "PetFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace petfixture;

namespace {

// An empty string leaves the attribute out instead of storing an empty value.
SUVNormalizations normalizationsOf(const char *weight, const char *size, const char *sex)
{
    Dataset dataset;
    if (*weight)
        dicomtest::setValue(dataset, patientWeight, weight);
    if (*size)
        dicomtest::setValue(dataset, patientSize, size);
    if (*sex)
        dicomtest::setValue(dataset, patientSex, sex);
    return SUVNormalizations(dataset);
}

} // namespace

TEST(SUVNormalizations, LeanBodyMassDependsOnSexAndSurfaceAreaDoesNot)
{
    const auto male = normalizationsOf("70", "1.75", "M");
    ASSERT_TRUE(male.sul && male.bsa);
    EXPECT_NEAR(*male.sul, 0.7980, 0.00005);
    EXPECT_NEAR(*male.bsa, 0.2640, 0.00005);
    // Janmahasatian and Du Bois written out independently.
    const double bmi = 70 / (1.75 * 1.75);
    // The body mass index is 70 ÷ 3.0625 = 22.86, giving 9270 ÷ 11617 = 0.798. The surface formula
    // takes the height in centimetres, and the factor 10 converts m² per kg to cm² per g.
    EXPECT_FLOAT_EQ(*male.sul, float(9270 / (6680 + 216 * bmi)));
    EXPECT_FLOAT_EQ(*male.bsa, float(10 * 0.007184 * std::pow(70, 0.425) * std::pow(175, 0.725) / 70));

    const auto female = normalizationsOf("70", "1.75", "F");
    ASSERT_TRUE(female.sul.has_value());
    EXPECT_NEAR(*female.sul, 0.6457, 0.00005);
    EXPECT_EQ(female.bsa, male.bsa);

    // Only the exact texts M and F select a lean body mass formula; the surface area needs no sex.
    for (const char *sex : {"O", "", "m", "f", "MALE"}) {
        const auto other = normalizationsOf("70", "1.75", sex);
        EXPECT_FALSE(other.sul.has_value()) << sex;
        EXPECT_TRUE(other.bsa.has_value()) << sex;
    }
}

TEST(SUVNormalizations, MissingOrImpossibleBodySizesGiveNoRatios)
{
    // Both ratios need weight and height, so one unusable value removes both.
    const char *cases[][2] = {{"", "1.75"}, {"70", ""}, {"0", "1.75"}, {"70", "-1"}, {"nan", "1.75"}, {"x", "1.75"}};
    for (const auto &c : cases) {
        const auto ratios = normalizationsOf(c[0], c[1], "M");
        EXPECT_EQ(ratios, SUVNormalizations()) << c[0] << " " << c[1];
    }
}

TEST(SUVNormalizations, FactorAppliesOnlyToBodyWeightSUV)
{
    const SUVNormalizations ratios(0.8f, 0.25f);
    struct Case {
        const char *name;
        const char *unit;
        const char *expectedUnit;
        float factor;
    };
    // The first column is the requested name, the second the present unit. The name "SUVlbm / SUL"
    // yields the unit "SUL", while "SUL" itself is not a request name and changes nothing.
    const Case cases[] = {
        {"SUVlbm / SUL", "SUVbw", "SUL", 0.8f},
        {"SUVbsa", "SUVbw", "SUVbsa", 0.25f},
        {"SUVbw", "SUVbw", "SUVbw", 1},
        {"SUL", "SUVbw", "SUVbw", 1},
        {"SUVlbm / SUL", "BQML", "BQML", 1},
        {"SUVbsa", "native", "native", 1},
    };
    for (const auto &c : cases) {
        const Calibration result = ratios.factor(c.name, c.unit);
        EXPECT_EQ(result.unit, c.expectedUnit) << c.name << " " << c.unit;
        EXPECT_EQ(result.factor, c.factor) << c.name << " " << c.unit;
        EXPECT_EQ(result.administrationFactor, 1.0f);
    }
    const SUVNormalizations none;
    EXPECT_EQ(none.factor("SUVlbm / SUL", "SUVbw"), Calibration(1, "SUVbw"));
    EXPECT_EQ(none.factor("SUVbsa", "SUVbw"), Calibration(1, "SUVbw"));
}

TEST(SUVNormalizations, KnownSUVUnits)
{
    // The comparison is exact, including case and trailing spaces.
    const std::pair<const char *, bool> cases[] = {
        {"SUVbw", true}, {"SUL", true},  {"SUVbsa", true},       {"suvbw", false},
        {"SUVlbm / SUL", false}, {"", false}, {"SUL ", false}, {"BQML", false},
    };
    for (const auto &[unit, known] : cases)
        EXPECT_EQ(isKnownSUVNormalization(QString::fromUtf8(unit)), known) << unit;
}
