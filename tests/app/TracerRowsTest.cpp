/*
 * Checks the text rows that describe an injected tracer, the choice of the volume that speaks for
 * a scene, and the short title made from a row. The scenes are built from tiny uniform volumes. An
 * emission volume set on the scene answers for itself. With just a CT, the emission volumes of the
 * CT's acquisition answer, and they must agree.
 */
#include "app/TracerRows.h"

#include "measure/MeasureFixture.h"
#include "volume/TracerCalibration.h"

#include <gtest/gtest.h>

using namespace measuretest;

namespace {

// Both doses are the same amount, as 1 mCi is 37 MBq. Three spaces stand on each side of a dot.
const QString row = QStringLiteral("FDG   \u00b7   Dose 370.00 MBq / 10.00 mCi   \u00b7   Injected 10:00:00");

std::shared_ptr<Volume> volumeOf(const QString &modality, QStringList rows)
{
    VolumeSpec spec;
    spec.size = {2, 2, 2};
    spec.modality = modality;
    spec.tracerRows = std::move(rows);
    return uniformVolume(spec, 1);
}

TracerAdministration administration(double dose)
{
    TracerAdministration a;
    a.doseMBq = dose;
    return a;
}

// A study whose one acquisition holds the CT and the given emission volumes.
TracerScene ctOnlyScene(std::vector<std::shared_ptr<Volume>> emissions)
{
    // The emission stays unset here, and the CT is shared between the scene and its acquisition,
    // which links the two.
    TracerScene scene;
    scene.anatomy = volumeOf(QStringLiteral("CT"), {});
    BrowserAcquisition acquisition;
    acquisition.volumes.push_back(scene.anatomy);
    for (auto &volume : emissions)
        acquisition.volumes.push_back(volume);
    BrowserStudy study;
    study.acquisitions.push_back(acquisition);
    scene.studies.push_back(study);
    return scene;
}

} // namespace

TEST(TracerRows, DoseInThePreferredUnit)
{
    EXPECT_EQ(doseInUnit(row, QStringLiteral("mCi")),
              QStringLiteral("FDG   \u00b7   Dose 10.00 mCi   \u00b7   Injected 10:00:00"));
    EXPECT_EQ(doseInUnit(row, QStringLiteral("MBq")),
              QStringLiteral("FDG   \u00b7   Dose 370.00 MBq   \u00b7   Injected 10:00:00"));
    // Three parts are no pair of units, so the text comes back unchanged. A single dose is not
    // converted either.
    const QString odd = QStringLiteral("Dose 1 / 2 / 3");
    EXPECT_EQ(doseInUnit(odd, QStringLiteral("mCi")), odd);
    EXPECT_EQ(doseInUnit(QStringLiteral("Dose 5 MBq"), QStringLiteral("mCi")), QStringLiteral("Dose 5 MBq"));
}

TEST(TracerRows, EmissionRowsOrTheAgreeingRowsOfTheCTsAcquisition)
{
    TracerScene scene;
    scene.emission = volumeOf(QStringLiteral("PT"), {row});
    EXPECT_EQ(tracerRows(scene, QStringLiteral("mCi")).size(), 1);
    // The emission is still set, yet its rows disappear once the reference is shown.
    scene.showsReference = true;
    EXPECT_TRUE(tracerRows(scene, QStringLiteral("mCi")).isEmpty());
    EXPECT_FALSE(calibratedVolume(scene));

    const auto agreeing = ctOnlyScene({volumeOf(QStringLiteral("PT"), {row}), volumeOf(QStringLiteral("PT"), {row})});
    EXPECT_EQ(tracerRows(agreeing, QStringLiteral("mCi")).front(), doseInUnit(row, QStringLiteral("mCi")));

    // A volume without rows counts as disagreeing with one that has them.
    const auto differing = ctOnlyScene({volumeOf(QStringLiteral("PT"), {row}), volumeOf(QStringLiteral("NM"), {})});
    EXPECT_TRUE(tracerRows(differing, QStringLiteral("mCi")).isEmpty());

    EXPECT_TRUE(tracerRows(ctOnlyScene({}), QStringLiteral("MBq")).isEmpty());
}

TEST(TracerRows, CalibratedVolumeNeedsAgreeingAdministrations)
{
    const auto first = volumeOf(QStringLiteral("PT"), {row});
    const auto second = volumeOf(QStringLiteral("PT"), {row});
    // Scenes hold pointers to the same two volumes, so a calibration set below shows up in the
    // next scene built. One calibrated volume of two is not enough, and with equal doses the first
    // one is returned.
    EXPECT_FALSE(calibratedVolume(ctOnlyScene({first, second})));
    first->tracerCalibration = std::make_shared<TracerCalibration>(administration(370));
    EXPECT_FALSE(calibratedVolume(ctOnlyScene({first, second})));
    second->tracerCalibration = std::make_shared<TracerCalibration>(administration(370));
    EXPECT_EQ(calibratedVolume(ctOnlyScene({first, second})), first);
    second->tracerCalibration = std::make_shared<TracerCalibration>(administration(200));
    EXPECT_FALSE(calibratedVolume(ctOnlyScene({first, second})));

    TracerScene direct;
    direct.emission = second;
    EXPECT_EQ(calibratedVolume(direct), second);
}

TEST(TracerRows, TitleLeavesOutTheEditableComponents)
{
    const auto volume = volumeOf(QStringLiteral("PT"),
                                 {QStringLiteral("FDG   \u00b7   F-18   \u00b7   Dose 1 / 2   \u00b7   Uptake 60 min")});
    // Dose and uptake are dropped, and the wide spacing around the dot shrinks to one space.
    EXPECT_EQ(tracerTitle(*volume), QStringLiteral("FDG \u00b7 F-18"));
    EXPECT_EQ(tracerTitle(*volumeOf(QStringLiteral("PT"), {})), QString());
}
