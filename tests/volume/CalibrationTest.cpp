/*
 * Checks how Calibration turns the facts of a PET data set into a unit name and a voxel factor.
 * The tests start from petfixture::pet(), change a fact or two and construct a Calibration with an
 * acquisition instant or std::nullopt. Stored activity becomes SUVbw when the facts allow it;
 * otherwise the stored unit stays and the factor is 1, so voxel values are not scaled on a guess.
 */
#include "volume/Calibration.h"

#include "PetFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace petfixture;

TEST(Calibration, BecquerelPerMillilitreBecomesDecayCorrectedBodyWeightSUV)
{
    const Calibration calibration(pet(), acquisition());
    EXPECT_EQ(calibration.unit, "SUVbw");
    EXPECT_EQ(calibration.administrationFactor, 1.0f);
    // Injection at 08:30 and acquisition at 09:30 are 3600 s apart, so 2^(-3600/6586.2), about
    // 0.685, of the dose is left. 70 kg are 70000 g, and 70000 / (370e6 × 0.685) is about
    // 2.763e-4, the literal checked below.
    const float decay = std::exp2(-3600.0f / 6586.2f);
    EXPECT_FLOAT_EQ(calibration.factor, 70.0f * 1000.0f / (float(370e6) * decay));
    EXPECT_NEAR(calibration.factor, 2.7634e-4, 0.0001e-4);
}

TEST(Calibration, AdminCorrectionIgnoresTheUptakeInterval)
{
    Dataset dataset = pet();
    dicomtest::setValue(dataset, decayCorrection, "ADMIN");
    // ADMIN means the values are already corrected to the administration time, so the undecayed
    // dose divides the weight: 70000 / 370e6, about 1.892e-4. Passing std::nullopt shows that no
    // acquisition instant is needed.
    const Calibration calibration(dataset, std::nullopt);
    EXPECT_EQ(calibration.unit, "SUVbw");
    EXPECT_FLOAT_EQ(calibration.factor, 70000.0f / float(370e6));
}

TEST(Calibration, MissingOrInconsistentFactsKeepTheStoredUnit)
{
    struct Case {
        const char *what;
        Dataset dataset;
        std::optional<Instant> acquisition;
    };
    Dataset noWeight = pet();
    noWeight.values.erase(patientWeight);
    Dataset zeroWeight = pet();
    dicomtest::setValue(zeroWeight, patientWeight, "0");
    Dataset noCorrection = pet();
    dicomtest::setValue(noCorrection, decayCorrection, "NONE");
    Dataset twoItems = pet();
    twoItems.items[information].push_back(item());
    Dataset zeroHalfLife = pet();
    dicomtest::setValue(zeroHalfLife.items[information][0], halfLife, "0");
    // NaN fails every ordered comparison, so a guard written as "half-life <= 0" would let it
    // through.
    Dataset nanHalfLife = pet();
    dicomtest::setValue(nanHalfLife.items[information][0], halfLife, "nan");
    // 30 February does not exist, 10:30 is an hour after the acquisition, and 1e-300 is below the
    // smallest positive float (about 1.4e-45), so it becomes 0 and would make the factor infinite.
    const Case cases[] = {
        {"no weight", noWeight, acquisition()},
        {"zero weight", zeroWeight, acquisition()},
        {"correction NONE", noCorrection, acquisition()},
        {"two radiopharmaceuticals", twoItems, acquisition()},
        {"zero half-life", zeroHalfLife, acquisition()},
        {"unreadable half-life", nanHalfLife, acquisition()},
        {"no acquisition instant", pet(), std::nullopt},
        {"impossible start date", pet(item("20240230083000")), acquisition()},
        {"injection after acquisition", pet(item("20240105103000")), acquisition()},
        {"zero dose", pet(item("20240105083000", "0")), acquisition()},
        {"dose that underflows to zero", pet(item("20240105083000", "1e-300")), acquisition()},
    };
    for (const auto &c : cases) {
        const Calibration calibration(c.dataset, c.acquisition);
        EXPECT_EQ(calibration.unit, "BQML") << c.what;
        EXPECT_EQ(calibration.factor, 1.0f) << c.what;
    }
}

TEST(Calibration, OtherUnitsPassThroughWithFactorOne)
{
    struct Case {
        const char *units;
        const char *suvType;
        const char *unit;
    };
    const Case cases[] = {
        {"GML", "", "SUVbw"},
        {"GML", "BW", "SUVbw"},
        {"GML", "BSA", "GML"},
        {"CNTS", "", "CNTS"},
        {"", "", "native"},
    };
    for (const auto &c : cases) {
        Dataset dataset = pet();
        // pet() writes BQML, so the element goes first; the row with empty units then tests a data
        // set without one.
        dataset.values.erase(units);
        if (*c.units)
            dicomtest::setValue(dataset, units, c.units);
        if (*c.suvType)
            dicomtest::setValue(dataset, suvType, c.suvType);
        const Calibration calibration(dataset, acquisition());
        EXPECT_EQ(calibration.unit, c.unit) << c.units << "/" << c.suvType;
        EXPECT_EQ(calibration.factor, 1.0f) << c.units << "/" << c.suvType;
    }
}
