// The export plan inside a saved workspace: a plan survives the file bit for
// bit, Python's plistlib reads its crops in the stored layout, and saved
// workspaces of other versions (no plan, a damaged plan) read as the format says.

#include "workspace/SavedWorkspace.h"

#include "base/ImportError.h"
#include "support/DicomTools.h"
#include "support/WordFixture.h"
#include "workspace/StudyFixture.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {


// The entry of a dictionary under a key; throws when there is none.
PropertyList &entryOf(PropertyList &dictionary, const char *key)
{
    // A value that is not a dictionary ends in the same throw as an absent key, so a wrong path
    // names the key it failed on. The returned reference points into the caller's tree, which lets
    // a test edit the file through it.
    PropertyList::Dictionary *entries = dictionary.asDictionary();
    if (entries)
        for (PropertyList::Entry &entry : *entries)
            if (entry.key == QLatin1String(key))
                return entry.value;
    throw std::runtime_error(std::string("no key ") + key);
}

// A turning projection export with two crops, as the user left it.
BatchPlan::Saved projectionPlan()
{
    BatchPlan plan;
    // Each bit of k picks one side of the box on one axis: k = 5 (binary 101) takes the high x,
    // the low y and the high z, giving (201.3, -149.9, 90.7).
    for (int k = 0; k < 8; ++k)
        plan.corners.push_back({(k & 1) ? 201.3f : -198.7f, (k & 2) ? 150.1f : -149.9f, (k & 4) ? 90.7f : -89.3f});
    plan.projectionCorners = plan.corners;
    plan.center = {1.3f, 0.1f, 0.7f};
    plan.projectionCenter = {1.3f, 0.1f, 0.7f};
    // The axial numbers fit the box above: -89.3 plus 72 steps of 2.5 is 90.7, its upper z, so 73
    // positions span it.
    plan.stacks[Pane::axial] = {{0, 0, 1}, -89.3f, 2.5f, 73, {}};
    plan.stacks[Pane::sagittal] = {{1, 0, 0}, -198.7f, 0.7815f, 513, {}};
    plan.target.set(Pane::mip);
    plan.rotationStep.set(15);
    plan.startAngle.set(33.3f);
    plan.thickness.set(1.7f);
    // 0.0123456789 does not fit a float, and few of the decimals here have an exact binary form,
    // so a detour through float or through shortened text would show up as a difference.
    plan.crops.set({{Pane::mip, QRectF(0.0123456789, 0.25, 0.7, 0.5)}, {Pane::axial, QRectF(0.1, 0.2, 0.3, 0.4)}});
    plan.slices.set({{Pane::axial, 12}, {Pane::coronal, 40}});
    plan.ranges.set({{Pane::axial, {3, 60}}});
    plan.zoom.set({{Pane::mip, 1.37f}});
    plan.roll.set({{Pane::axial, 0.1f}});
    plan.flips.set({{Pane::coronal, Vec2{-1, 1}}});
    plan.pan.set({{Pane::sagittal, Vec2{2.5f, -3.25f}}});
    plan.previewSizes.set({{Pane::mip, QSizeF(401.5, 377)}});
    plan.namePattern.set(QStringLiteral("{series} {plane}"));
    plan.sourceName = QStringLiteral("WB PET");
    plan.modalityName = QStringLiteral("PT/CT");
    return plan.snapshot();
}

// Puts the plan at root, tabs, export, batch. The Python script and the test that removes a key
// both walk this same path.
savedworkspace::Session sessionWith(const BatchPlan::Saved &plan)
{
    savedworkspace::Session session;
    session.studies = {QStringLiteral("1.2.3")};
    savedworkspace::SavedPane exportTab;
    exportTab.batch = plan;
    session.root.tabs[QStringLiteral("export")] = exportTab;
    return session;
}

TEST(SavedExportPlan, SurvivesTheFileBitForBitAndPlistlibReadsTheCrops)
{
    const BatchPlan::Saved saved = projectionPlan();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Workspace.plist"));
    ASSERT_TRUE(wordtest::writeBytes(path, sessionWith(saved).toBinary()));

    // Crops are stored as one flat list in which a pane name and its rectangle alternate, so the
    // script steps by two and joins items i and i + 1 into a dictionary that JSON can carry.
    const char *script = R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    plan = plistlib.load(f)['root']['tabs']['export']['batch']
crops = plan['crops']
print(json.dumps({'crops': {crops[i]: crops[i + 1] for i in range(0, len(crops), 2)},
                  'target': plan['target'], 'step': plan['rotationStep'],
                  'hasWidth': 'restoredWidth' in plan, 'keys': len(plan)}))
)";
    // With -c, Python puts the first argument after the script into sys.argv[1], so the path has
    // to follow the script text.
    const auto result = dicomtest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script), path});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(result.output.toUtf8()).object();
    ASSERT_FALSE(seen.isEmpty()) << result.output.toStdString();
    EXPECT_EQ(seen[u"target"].toString(), QStringLiteral("3D MIP"));
    EXPECT_EQ(seen[u"step"].toInt(), 15);
    EXPECT_FALSE(seen[u"hasWidth"].toBool()); // absent: no key
    // Counts the stored keys of a plan without a remembered width. Adding a key to the format or
    // dropping one changes this number.
    EXPECT_EQ(seen[u"keys"].toInt(), 23);
    const QJsonObject crops = seen[u"crops"].toObject();
    // A rectangle is stored as [[x, y], [width, height]]. The second pair is the size 0.7 by 0.5,
    // not the far corner, which would be (0.7123456789, 0.75).
    EXPECT_EQ(crops[u"3D MIP"].toArray(), (QJsonArray{QJsonArray{0.0123456789, 0.25}, QJsonArray{0.7, 0.5}}));
    EXPECT_EQ(crops[u"Axial"].toArray(), (QJsonArray{QJsonArray{0.1, 0.2}, QJsonArray{0.3, 0.4}}));

    const savedworkspace::Session read = savedworkspace::Session::fromBinary(wordtest::fileBytes(path));
    // This reference points into the session read above, which therefore has to stay alive as long
    // as it is used.
    const BatchPlan::Saved &decoded = *read.root.tabs.at(QStringLiteral("export")).batch;
    BatchPlan restored;
    restored.restore(decoded);
    // Going through restore and a second snapshot checks that the live plan takes over every
    // compared value, not only that the file decodes.
    EXPECT_EQ(restored.snapshot(), saved);
    EXPECT_EQ(restored.crops(), saved.crops);
    EXPECT_EQ(restored.startAngle(), 33.3f);
    EXPECT_EQ(restored.thickness(), 1.7f);
}

TEST(SavedExportPlan, RememberedWidthIsWrittenOnlyWhenPresent)
{
    BatchPlan::Saved saved = projectionPlan();
    saved.restoredWidth = 0.6;
    const savedworkspace::Session read = savedworkspace::Session::fromBinary(sessionWith(saved).toBinary());
    EXPECT_EQ(read.root.tabs.at(QStringLiteral("export")).batch->restoredWidth, 0.6);
}

TEST(SavedExportPlan, APlanWithoutZoomDoesNotDecode)
{
    PropertyList file = sessionWith(projectionPlan()).toPropertyList();
    // Read from the inside out: root, tabs, export, batch. Since entryOf returns references, the
    // removal below changes the file's tree itself and not a copy.
    PropertyList &plan = entryOf(entryOf(entryOf(entryOf(file, "root"), "tabs"), "export"), "batch");
    ASSERT_TRUE(plan.remove(u"zoom"));
    try {
        savedworkspace::Session::fromPropertyList(file);
        // Reached only when decoding did not throw. An exception of another type is not caught
        // below and fails the test as well.
        ADD_FAILURE() << "decoded without zoom";
    } catch (const ImportError &error) {
        // The message has to spell out the whole path of the absent key, not just its last part.
        EXPECT_TRUE(error.message.contains(QStringLiteral("root.tabs.export.batch.zoom"))) << error.message.toStdString();
    }
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests that need the workspace
// fixture get a suite name of their own.
class SavedExportPlanApply : public workspacetest::WorkspaceTest
{
};

TEST_F(SavedExportPlanApply, OldWorkspacesWithoutAPlanLeaveTheNewPlanAsItIs)
{
    Workspace window;
    Workspace::SavedPane root;
    root.view.rowSources = {QString(), QString()};
    root.view.paneOrder = GridRows::defaultPaneOrder();
    // Copied before root receives its tabs, so the export pane has the same plain view but no tabs
    // of its own. Its batch stays empty, as in a workspace saved without a plan.
    Workspace::SavedPane exportPane = root;
    root.tabs = {{QStringLiteral("export"), exportPane}};
    root.activeTab = QStringLiteral("export");
    Workspace::SavedPairs pairs;
    Workspace::applySavedPane(root, {}, {}, window.tabs().batchPreferences, pairs, window);
    ASSERT_TRUE(window.tabs().exportTab());
    const BatchPlan &plan = *window.tabs().exportTab()->tabs().batchPlan;
    // The values of a fresh plan: with no saved batch, applying the pane must not touch them.
    EXPECT_EQ(plan.target(), Pane::axial);
    EXPECT_EQ(plan.rotationStep(), 10);
    EXPECT_TRUE(plan.crops().empty());
    EXPECT_TRUE(plan.stacks.empty());
}

TEST_F(SavedExportPlanApply, ASavedPlanRestoresItsRangeTargetAndCropsAndWritesNothingThrough)
{
    Workspace window;
    // Taken before the pane is applied, so that the last check can tell whether restoring the plan
    // changed the shared preferences.
    const float before = window.tabs().batchPreferences->thickness;
    Workspace::SavedPane root;
    root.view.rowSources = {QString(), QString()};
    root.view.paneOrder = GridRows::defaultPaneOrder();
    Workspace::SavedPane exportPane = root;
    BatchPlan::Saved saved = projectionPlan();
    // Replaces the 1.7 of projectionPlan. The plan has to take 500 as it stands, while the
    // window's preferences keep their earlier thickness.
    saved.thickness = 500;
    exportPane.batch = saved;
    root.tabs = {{QStringLiteral("export"), exportPane}};
    Workspace::SavedPairs pairs;
    Workspace::applySavedPane(root, {}, {}, window.tabs().batchPreferences, pairs, window);
    ASSERT_TRUE(window.tabs().exportTab());
    const BatchPlan &plan = *window.tabs().exportTab()->tabs().batchPlan;
    EXPECT_EQ(plan.target(), Pane::mip);
    EXPECT_EQ(plan.ranges(), saved.ranges);
    EXPECT_EQ(plan.crops(), saved.crops);
    EXPECT_EQ(plan.thickness(), 500.0f);
    EXPECT_EQ(window.tabs().batchPreferences->thickness, before);
}

} // namespace
