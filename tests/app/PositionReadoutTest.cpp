#include "app/PositionReadout.h"

#include "support/TestApplication.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/Workspace.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// A CT box around the patient points of the tests: 8 voxels of 20 mm from
// (-80, -80, 0).
std::shared_ptr<Volume> readoutCT()
{
    workspacetest::GeometryBox spec;
    spec.spacing = {20, 20, 20};
    spec.origin = {-80, -80, 0};
    return workspacetest::box(spec);
}

// A one-slice planar NM frame of 128 × 128 detector pixels of 1 mm at the
// origin, marked as a detector view.
std::shared_ptr<Volume> detectorFrame()
{
    workspacetest::GeometryBox spec;
    spec.modality = QStringLiteral("NM");
    spec.size = {128, 128, 1};
    const std::shared_ptr<Volume> frame = workspacetest::box(spec);
    frame->detectorView = Volume::DetectorView{QStringLiteral("1.2.3.4"), QStringLiteral("ANT"), false, false};
    return frame;
}

// The process locale, German for the test's duration: Qt's default and,
// where the system has it, the C library's.
class GermanLocale
{
public:
    GermanLocale() : saved_(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        if (const char *now = std::setlocale(LC_NUMERIC, nullptr))
            numeric_ = now;
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~GermanLocale()
    {
        QLocale::setDefault(saved_);
        std::setlocale(LC_NUMERIC, numeric_.c_str());
    }

private:
    QLocale saved_;
    std::string numeric_ = "C";
};

} // namespace

TEST(PositionReadoutTest, PatientMillimetresWithOneDecimalInAnyLocale)
{
    struct Case {
        Vec3 point;
        const char *text;
    };
    const Case cases[] = {
        {{12.34f, -5.06f, 100.0f}, "LPS   12.3   -5.1   100.0 mm"},
        {{0, 0, 0}, "LPS   0.0   0.0   0.0 mm"},
        {{-250.26f, 1234.56f, -0.04f}, "LPS   -250.3   1234.6   0.0 mm"},
        // Zero has no sign, also where a coordinate just below zero rounds to it.
        {{-0.0f, -0.03f, -3.8f}, "LPS   0.0   0.0   -3.8 mm"},
        {{-0.05f, 0.049f, -0.0f}, "LPS   -0.1   0.0   0.0 mm"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(positionReadoutText(c.point, nullptr).toStdString(), c.text);
        const GermanLocale german;
        EXPECT_EQ(positionReadoutText(c.point, nullptr).toStdString(), c.text) << "with the German locale";
    }
}

TEST(PositionReadoutTest, DetectorPixelsCountFromOneAndRound)
{
    const std::shared_ptr<Volume> frame = detectorFrame();
    // Voxel (0, 63.6) is the patient point (0, 63.6, 0) on this frame.
    EXPECT_EQ(positionReadoutText({0, 63.6f, 0}, frame.get()).toStdString(), "Detector   1, 65 px");
    EXPECT_EQ(positionReadoutText({126.6f, 0.2f, 0}, frame.get()).toStdString(), "Detector   128, 1 px");
    // Half a pixel before the first column reads as column 0, without a sign.
    EXPECT_EQ(positionReadoutText({-1.3f, 0, 0}, frame.get()).toStdString(), "Detector   0, 1 px");
}

TEST(PositionReadoutTest, AWorkspaceReadsItsFocusedCursorOrShowsNothing)
{
    dicomtest::ensureCoreApplication();
    Workspace empty;
    EXPECT_FALSE(positionReadout(empty)) << "no volume, no readout";

    Workspace ct;
    ct.studies().loadVolumes(readoutCT(), nullptr, {12.34f, -5.06f, 100.0f});
    const Vec3 cursor = ct.views().cursorLocation(ct.focusedPane());
    ASSERT_EQ(positionReadout(ct), positionReadoutText(cursor, nullptr));
    EXPECT_TRUE(positionReadout(ct)->startsWith(QStringLiteral("LPS   ")));

    // With a reference series on screen the readout goes.
    ReferenceSeries series;
    series.id = QStringLiteral("1.2.3.9");
    series.frames.emplace_back();
    ct.referenceSeries.set(series);
    EXPECT_FALSE(positionReadout(ct));

    // A planar detector view reads in detector pixels.
    Workspace planar;
    planar.studies().loadVolumes(nullptr, detectorFrame(), {0, 63.6f, 0});
    ASSERT_TRUE(planar.showsDetectorView());
    const Vec3 at = planar.views().cursorLocation(planar.focusedPane());
    EXPECT_EQ(positionReadout(planar), positionReadoutText(at, planar.nuclear().get()));
    EXPECT_TRUE(positionReadout(planar)->startsWith(QStringLiteral("Detector   ")));
}
