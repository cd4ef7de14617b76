/*
 * Checks how two CT scans compared in rows are tied together along z by a scale and an offset, and
 * which label says where that tie came from. `differentFrames` builds the pair, `compare` loads it
 * and starts the comparison, and the tests then read the offset or move one row's crosshair and
 * see where the other lands. Calls to `linkComparisonScans` build on each other: a call on linked
 * rows drops the offset, a call on unlinked rows computes a new one.
 */
#include "workspace/Workspace.h"

#include "workspace/VolumeBoxes.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class ScanAlignment : public WorkspaceTest
{
};

// A CT whose box spans z from `low` to `high` (mm), acquired on `day`.
std::shared_ptr<Volume> ctSpanning(float low, float high, const QString &study, const QString &frame,
                                   const QString &day)
{
    const std::int64_t slices = 40;
    const float pitch = (high - low) / float(slices);
    // The origin is the centre of the first slice, hence the half pitch. For -100 to 300 the pitch
    // is 400 / 40 = 10, the first centre lies at -95 and the last at 295, so the slice edges fall
    // exactly on `low` and `high`.
    auto volume = box({.frame = frame, .size = {4, 4, slices}, .spacing = {10, 10, pitch},
                       .origin = {0, 0, low + pitch / 2}, .depths = {}, .study = study});
    volume->acquisition = AcquisitionInfo(day, 600, QString());
    volume->patientKey = QStringLiteral("PATIENT-1");
    return volume;
}

struct Rows {
    std::shared_ptr<Volume> current;
    std::shared_ptr<Volume> prior;
};

// Compares two scans of one patient side by side, one pane a row.
void compare(Workspace &workspace, const Rows &rows)
{
    std::vector<BrowserStudy> studies;
    for (const auto &volume : {rows.current, rows.prior}) {
        if (!volume)
            continue;
        BrowserStudy study;
        study.id = volume->study;
        study.volumes = {volume};
        // Grouping works on the study's volumes, so they have to be filled in before this call.
        study.group();
        studies.push_back(study);
    }
    workspace.studies().browserStudies.set(studies);
    workspace.rows().startComparison({1, 2, false}, {}, {});
}

Workspace &row(Workspace &workspace, int slot)
{
    // `at` throws for a slot that has no workspace, so a comparison that failed to fill a row ends
    // the test here.
    return *workspace.rows().assignedPanes().at(slot);
}

float shownZ(Workspace &workspace, int slot)
{
    Workspace &shown = row(workspace, slot);
    return shown.views().sliceLocationFor(shown.focusedPane()).z;
}

Rows differentFrames()
{
    // Both boxes are 400 mm long, so coverage gives a scale of 1, and their centres at z 100 and
    // 50 differ by -50.
    return {ctSpanning(-100, 300, QStringLiteral("A"), QStringLiteral("1.1"), QStringLiteral("20240301")),
            ctSpanning(-150, 250, QStringLiteral("B"), QStringLiteral("2.2"), QStringLiteral("20230301"))};
}

TEST_F(ScanAlignment, ScansOnDifferentFramesAlignTheirCoverage)
{
    Workspace workspace;
    compare(workspace, differentFrames());
    // Filling the prior row aligned the rows.
    EXPECT_EQ(workspace.rows().scanAlignment(), QStringLiteral("Relative scan coverage"));
    EXPECT_FLOAT_EQ(workspace.rows().scanScale, 1.0f);
    ASSERT_TRUE(workspace.rows().scanOffset().has_value());
    EXPECT_NEAR(*workspace.rows().scanOffset(), -50.0f, 1e-3);

    // While the rows are linked, moving the first crosshair moves the second: 0 × 1 - 50 = -50.
    row(workspace, 0).views().setPaneLocation({0, 0, 0}, row(workspace, 0).focusedPane());
    EXPECT_NEAR(shownZ(workspace, 1), -50.0f, 1e-3);
}

TEST_F(ScanAlignment, ScansOnOneFrameUsePatientZ)
{
    Workspace workspace;
    Rows rows = differentFrames();
    // The box is still 50 mm lower than the current one. Coverage would therefore give -50, and an
    // offset of exactly 0 shows that the shared frame takes precedence.
    rows.prior = ctSpanning(-150, 250, QStringLiteral("B"), QStringLiteral("1.1"), QStringLiteral("20230301"));
    compare(workspace, rows);
    EXPECT_EQ(workspace.rows().scanAlignment(), QStringLiteral("DICOM patient Z"));
    EXPECT_FLOAT_EQ(workspace.rows().scanScale, 1.0f);
    EXPECT_EQ(workspace.rows().scanOffset(), std::optional<float>(0.0f));
}

TEST_F(ScanAlignment, LandmarksAndRecomputingFromTheVolumes)
{
    Workspace workspace;
    compare(workspace, differentFrames());

    // The comparison starts out linked, so this call unlinks. The argument matters when a call
    // links: true uses the two crosshairs as landmarks, false does not.
    workspace.rows().linkComparisonScans(false);
    EXPECT_FALSE(workspace.rows().scanOffset().has_value());
    // Unlinked, each crosshair goes to the vertebra on its own.
    row(workspace, 0).views().setPaneLocation({0, 0, 120}, row(workspace, 0).focusedPane());
    row(workspace, 1).views().setPaneLocation({0, 0, 95}, row(workspace, 1).focusedPane());
    ASSERT_FLOAT_EQ(shownZ(workspace, 1), 95.0f);

    workspace.rows().linkComparisonScans(true);
    EXPECT_EQ(workspace.rows().scanAlignment(), QStringLiteral("Matched landmark"));
    EXPECT_FLOAT_EQ(workspace.rows().scanScale, 1.0f);
    ASSERT_TRUE(workspace.rows().scanOffset().has_value());
    // The offset is prior minus current, 95 - 120 = -25, so linking leaves both crosshairs where
    // they were.
    EXPECT_NEAR(*workspace.rows().scanOffset(), -25.0f, 1e-3);
    EXPECT_NEAR(shownZ(workspace, 1), 95.0f, 1e-3);

    // Unlinking keeps the label; linking again without landmarks replaces
    // the landmark offset.
    workspace.rows().linkComparisonScans(false);
    EXPECT_EQ(workspace.rows().scanAlignment(), QStringLiteral("Matched landmark"));
    workspace.rows().linkComparisonScans(false);
    EXPECT_EQ(workspace.rows().scanAlignment(), QStringLiteral("Relative scan coverage"));
    EXPECT_NEAR(*workspace.rows().scanOffset(), -50.0f, 1e-3);
}

TEST_F(ScanAlignment, AFlatScanCountsAsAThousandthOfAMillimetre)
{
    // One slice of 1e-5 mm makes a box far thinner than the lower bound of 0.001 mm, which keeps
    // the scale's divisor away from zero.
    auto flat = box({.frame = QStringLiteral("1.1"), .size = {4, 4, 1}, .spacing = {10, 10, 1e-5f},
                     .origin = {0, 0, 20}, .depths = {}, .study = QStringLiteral("A")});
    flat->acquisition = AcquisitionInfo(QStringLiteral("20240301"), 600, QString());
    Workspace workspace;
    compare(workspace, {flat, differentFrames().prior});
    EXPECT_EQ(workspace.rows().scanAlignment(), QStringLiteral("Relative scan coverage"));
    EXPECT_TRUE(std::isfinite(workspace.rows().scanScale));
    EXPECT_NEAR(workspace.rows().scanScale, 400.0f / 0.001f, 1.0f);
    ASSERT_TRUE(workspace.rows().scanOffset().has_value());
    EXPECT_TRUE(std::isfinite(*workspace.rows().scanOffset()));
}

TEST_F(ScanAlignment, WithoutTwoScansNothingIsAligned)
{
    {
        Workspace workspace;
        compare(workspace, {differentFrames().current, nullptr});
        // A label set by hand beforehand reveals whether the refused call writes to it.
        workspace.rows().scanAlignment.set(QStringLiteral("DICOM patient Z"));
        workspace.rows().linkComparisonScans(false);
        EXPECT_FALSE(workspace.rows().scanOffset().has_value());
        EXPECT_EQ(workspace.rows().scanAlignment(), QStringLiteral("DICOM patient Z"));
    }
    {
        // Both rows on the same scan.
        Workspace workspace;
        compare(workspace, differentFrames());
        const auto choice = workspace.rows().scanChoices().front();
        // Naming one scan for both rows leaves nothing to align, even though two studies are
        // loaded.
        workspace.rows().startComparison({1, 2, false}, {}, {choice, choice});
        workspace.rows().scanAlignment.set(QStringLiteral("Matched landmark"));
        workspace.rows().linkComparisonScans(false);
        EXPECT_FALSE(workspace.rows().scanOffset().has_value());
        EXPECT_EQ(workspace.rows().scanAlignment(), QStringLiteral("Matched landmark"));
    }
}

} // namespace
