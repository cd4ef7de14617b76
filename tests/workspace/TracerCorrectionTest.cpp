/*
 * Edits the documented dose or injection time of PET volumes through a Workspace and checks what
 * follows in memory, on screen and on disk. The fixture points the workspace's annotation store at
 * a temporary folder and gathers its error messages in `reports`. A test builds volumes with a
 * tracer record, puts them in `workspace.volumes`, applies an edit, then compares each
 * calibration's current record and multiplier with the documented ones. Accepted edits must reach
 * the volumes that share study and injection, while refused edits must throw and leave no trace.
 */
#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "volume/TracerCalibration.h"
#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace workspacetest;
using namespace std::chrono;

class TracerCorrection : public WorkspaceTest
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so nothing runs without a writable
    // temporary folder. The two callbacks capture the fixture and read its members when they are
    // called, not now.
    void SetUp() override
    {
        ASSERT_TRUE(database.isValid());
        StudyAnnotations &store = workspace.marks().patientNotes->annotationFiles;
        store.databaseFolder = [this] { return database.path(); };
        store.reportError = [this](const QString &message) { reports << message; };
    }

    // A PET of the study, documented with `record`, stored in `unit`.
    std::shared_ptr<Volume> pet(const QString &stack, const TracerAdministration &record,
                                const QString &unit = QStringLiteral("SUVbw"))
    {
        // Each volume gets a calibration object of its own, even for an equal record. Two volumes
        // that change together therefore do so because the workspace updated both, not because
        // they share a pointer.
        auto volume = scan({.modality = QStringLiteral("PT"), .stack = stack});
        volume->unit = unit;
        volume->tracerCalibration = std::make_shared<TracerCalibration>(record);
        return volume;
    }

    // `database` and `reports` must stay declared before `workspace`: members are destroyed in
    // reverse order, so the callbacks installed in SetUp still have valid targets while the
    // workspace is torn down.
    QTemporaryDir database;
    QStringList reports;
    Workspace workspace;
};

// Builds a record with the scan one hour after the injection: hour 7 gives 07:00 and 08:00 on the
// same day. A half-life of 0 stands for a record that lacks one.
TracerAdministration injection(double doseMBq, int hour, double halfLife = 6586.2)
{
    const sys_days day = sys_days(year(2024) / January / 5);
    TracerAdministration record;
    record.doseMBq = doseMBq;
    record.injection = day + hours(hour);
    record.acquisition = day + hours(hour + 1);
    record.halfLife = halfLife;
    record.correction = QStringLiteral("ADMIN");
    return record;
}

// Returns the message of an ImportError, or an empty string when the action throws nothing.
// Exceptions of other types pass through and fail the calling test.
QString thrownBy(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

TEST_F(TracerCorrection, EveryReconstructionOfTheInjectionChangesOnceAndAnotherInjectionKeepsItsValues)
{
    const TracerAdministration documented = injection(370, 7);
    auto corrected = pet(QStringLiteral("ac"), documented);
    auto uncorrected = pet(QStringLiteral("nac"), documented, QStringLiteral("BQML"));
    auto otherInjection = pet(QStringLiteral("second"), injection(200, 9));
    auto otherStudy = pet(QStringLiteral("ac"), documented);
    otherStudy->study = QStringLiteral("1.2.840.99");
    // `corrected` is listed twice on purpose: the factor must not be applied a second time to a
    // volume that occurs twice. `otherInjection` differs in dose and time, `otherStudy` only in
    // its study.
    workspace.volumes.set({corrected, uncorrected, corrected, otherInjection, otherStudy});

    auto row = workspace.rows().makeAssignedPane(1, corrected);
    // The spies are attached after the row exists, so that they count signals of the edit and not
    // of the set-up.
    QSignalSpy mainRedraws(&workspace, &Workspace::willChange);
    QSignalSpy rowRedraws(row.get(), &Workspace::willChange);

    // Edited from a comparison row: the study is found through the row's owner.
    row->applyTracerAdministration(TracerField::dose, QStringLiteral("185"), QStringLiteral("MBq"), uncorrected);

    // The expected record comes from the same edit done directly on the documented one. 185 is
    // half of the documented 370, so the factor between the two cannot be 1.
    const TracerAdministration edited = documented.edited(TracerField::dose, QStringLiteral("185"), QStringLiteral("MBq"));
    // One SUV-stored volume is enough for the one multiplier all of them get.
    const float multiplier = edited.multiplier(documented);
    EXPECT_NE(multiplier, 1.0f);
    for (const auto &volume : {corrected, uncorrected}) {
        EXPECT_EQ(volume->tracerCalibration->current(), edited);
        EXPECT_EQ(volume->tracerCalibration->multiplier(), multiplier);
        EXPECT_EQ(volume->tracerCalibration->original, documented) << "the documented record never changes";
    }
    for (const auto &volume : {otherInjection, otherStudy}) {
        EXPECT_EQ(volume->tracerCalibration->current(), volume->tracerCalibration->original);
        EXPECT_EQ(volume->tracerCalibration->multiplier(), 1.0f);
    }
    EXPECT_GE(mainRedraws.count(), 1);
    EXPECT_GE(rowRedraws.count(), 1);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();

    // The correction survives reopening: a fresh calibration picks it up.
    auto reopened = pet(QStringLiteral("nac"), documented, QStringLiteral("BQML"));
    // `reopened` was never in `workspace.volumes`, so its correction can only come from the store.
    // It matches by study and documented record; its stack differs in nothing that the lookup may
    // depend on.
    workspace.marks().patientNotes->annotationFiles.restoreTracer(*reopened);
    EXPECT_EQ(reopened->tracerCalibration->current(), edited);
}

TEST_F(TracerCorrection, WithoutSUVVolumesTheMultiplierIsOneAndNoHalfLifeIsNeeded)
{
    const TracerAdministration documented = injection(370, 7, 0);
    auto counts = pet(QStringLiteral("counts"), documented, QStringLiteral("BQML"));
    workspace.volumes.set({counts});
    // The factor 3 has to be replaced by 1, not kept or multiplied, because no volume in the list
    // is stored in SUV. The missing half-life must then not block the edit either.
    counts->tracerCalibration->update(documented, 3); // an earlier, stale factor
    workspace.applyTracerAdministration(TracerField::dose, QStringLiteral("100"), QStringLiteral("MBq"), counts);
    EXPECT_EQ(counts->tracerCalibration->current().doseMBq, 100);
    EXPECT_EQ(counts->tracerCalibration->multiplier(), 1.0f);
}

TEST_F(TracerCorrection, RefusedEditsChangeNothing)
{
    // Decay-corrected to the scan start: the multiplier needs the half-life.
    TracerAdministration noHalfLife = injection(370, 7, 0);
    noHalfLife.correction = QStringLiteral("START");
    auto suv = pet(QStringLiteral("suv"), noHalfLife);
    auto plain = scan({.stack = QStringLiteral("ct")});
    workspace.volumes.set({suv, plain});
    // Created after the volumes are set, so a count of 0 means that no refused edit announced a
    // change.
    QSignalSpy redraws(&workspace, &Workspace::willChange);

    struct Case {
        const char *name;
        std::shared_ptr<Volume> volume;
        TracerField field;
        QString text;
        QString expected;
    };
    // The last case uses the volume without a half-life too, yet expects the time message: the
    // text is parsed before a multiplier is worked out.
    const Case cases[] = {
        {"no calibration", plain, TracerField::dose, QStringLiteral("100"),
         QStringLiteral("A single documented tracer administration is required.")},
        {"no volume", nullptr, TracerField::dose, QStringLiteral("100"),
         QStringLiteral("A single documented tracer administration is required.")},
        {"SUV without half-life", suv, TracerField::dose, QStringLiteral("100"),
         QStringLiteral("Missing radionuclide half-life.")},
        {"time format", suv, TracerField::injected, QStringLiteral("7 o'clock"),
         QStringLiteral("Enter time as HH:mm:ss.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownBy([&] { workspace.applyTracerAdministration(c.field, c.text, QStringLiteral("MBq"), c.volume); }),
                  c.expected);
    }
    EXPECT_EQ(suv->tracerCalibration->current(), noHalfLife);
    EXPECT_EQ(redraws.count(), 0);
    // The filter leaves out "." and "..", which would otherwise count as entries.
    EXPECT_TRUE(QDir(database.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) << "nothing stored";
}

} // namespace
