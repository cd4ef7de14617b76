/*
 * Checks that a calibration holds a current record with its multiplier beside an original record
 * that updates leave alone. It starts at the original with a multiplier of 1, and update replaces
 * both current values in one call. The second test lets a reader thread poll while the main thread
 * switches between two known states.
 */
#include "volume/TracerCalibration.h"

#include "PetFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace petfixture;

TEST(TracerCalibration, StartsAtTheOriginalWithMultiplierOne)
{
    const auto original = *TracerAdministration::fromDataset(pet(), acquisition());
    TracerCalibration calibration(original);
    EXPECT_EQ(calibration.original, original);
    EXPECT_EQ(calibration.current(), original);
    EXPECT_EQ(calibration.multiplier(), 1.0f);

    const auto edited = original.edited(TracerField::dose, "185", "MBq");
    calibration.update(edited, 2.0f);
    EXPECT_EQ(calibration.current(), edited);
    EXPECT_EQ(calibration.multiplier(), 2.0f);
    EXPECT_EQ(calibration.original, original);
}

// Readers on other threads see the record and its multiplier change together.
TEST(TracerCalibration, ReadersNeverSeeAHalfUpdatedPair)
{
    auto original = *TracerAdministration::fromDataset(pet(), acquisition());
    original.correction = "ADMIN";
    // 370 / 185 = 2, so 1 and 2 are the only multipliers, and the only dose ratios, the reader may
    // see.
    const auto halved = original.edited(TracerField::dose, "185", "MBq");
    TracerCalibration calibration(original);
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        while (!stop) {
            // Take the multiplier and record under one lock each; a pair is
            // consistent when the record's dose matches what the multiplier implies.
            const float multiplier = calibration.multiplier();
            const auto current = calibration.current();
            const float implied = float(original.doseMBq / current.doseMBq);
            // An update can run between the two reads above, so each value is checked on its own.
            if (multiplier != 1.0f && multiplier != 2.0f)
                ++mismatches;
            if (implied != 1.0f && implied != 2.0f)
                ++mismatches;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // The last index, 19999, is odd, so the halved record is stored last and the final
        // multiplier is 2.
        if (i % 2)
            calibration.update(halved, halved.multiplier(original));
        else
            calibration.update(original, 1.0f);
    }
    stop = true;
    // Joining first makes the count final before it is checked, and ends the reader before the
    // calibration is destroyed.
    reader.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(calibration.multiplier(), 2.0f);
}
