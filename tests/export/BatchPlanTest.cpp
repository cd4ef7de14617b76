#include "export/BatchPlan.h"

#include "preferences/StationConfiguration.h"

#include <gtest/gtest.h>

namespace {

TEST(BatchFormat, RawValuesInPickerOrderAndExactMatching)
{
    const auto cases = allCases<BatchFormat>();
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_EQ(rawValue(cases[0]), QStringLiteral("DICOM"));
    EXPECT_EQ(rawValue(cases[1]), QStringLiteral("PNG"));
    EXPECT_EQ(rawValue(cases[2]), QStringLiteral("JPEG"));
    EXPECT_EQ(rawValue(cases[3]), QStringLiteral("MP4 Cine"));
    EXPECT_EQ(fromRawValue<BatchFormat>(u"MP4 Cine"), BatchFormat::mp4);
    EXPECT_EQ(fromRawValue<BatchFormat>(u"mp4 cine"), std::nullopt);
    EXPECT_EQ(fromRawValue<BatchFormat>(u""), std::nullopt);
    EXPECT_EQ(batchFormatOrDicom(u"JPEG"), BatchFormat::jpeg);
    EXPECT_EQ(batchFormatOrDicom(u"TIFF"), BatchFormat::dicom);
}

TEST(BatchPreferences, DefaultsComeFromTheStation)
{
    StationConfiguration station;
    station.format = QStringLiteral("PNG");
    station.burn = true;
    const BatchPreferences preferences = BatchPreferences::fromStation(station);
    EXPECT_EQ(preferences.format, BatchFormat::png);
    EXPECT_TRUE(preferences.overlays);
    EXPECT_EQ(preferences.thickness, 3.0f);
    EXPECT_EQ(preferences.namePattern, QStringLiteral("{modality} MPR"));
    EXPECT_EQ(preferences.cropWidth, std::nullopt);

    station.format = QStringLiteral("Movie");
    station.burn = false;
    EXPECT_EQ(BatchPreferences::fromStation(station).format, BatchFormat::dicom);
    EXPECT_FALSE(BatchPreferences::fromStation(station).overlays);
}

TEST(BatchPlan, FormatAndOverlaysWriteThroughToThePreferences)
{
    BatchPlan plan;
    EXPECT_EQ(plan.format(), BatchFormat::dicom);
    EXPECT_FALSE(plan.overlays());
    plan.format.set(BatchFormat::jpeg); // no preferences yet: nothing to write
    auto preferences = std::make_shared<BatchPreferences>();
    plan.preferences = preferences;
    int announced = 0;
    int changed = 0;
    QObject::connect(&plan, &BatchPlan::willChange, [&] { ++announced; });
    QObject::connect(&plan, &BatchPlan::changed, [&] { ++changed; });
    plan.format.set(BatchFormat::mp4);
    plan.overlays.set(true);
    EXPECT_EQ(preferences->format, BatchFormat::mp4);
    EXPECT_TRUE(preferences->overlays);
    // Other properties stay in the plan.
    plan.zoom.set({{Pane::axial, 2.0f}});
    plan.startAngle.set(30);
    EXPECT_EQ(announced, 4);
    EXPECT_EQ(changed, 4);
    EXPECT_EQ(preferences->thickness, 3.0f);
}

} // namespace
