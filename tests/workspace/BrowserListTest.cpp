/*
 * Exercises the workspace's browser list: folding studies and acquisitions by id, and merging
 * newly written series into a study already listed. The tests start from the same two entries,
 * change them through studies(), then read back the list, the flat reference list and the
 * visibility flag. A merge takes the series together with a study id, and that id decides which
 * entry receives them.
 */
#include "workspace/Workspace.h"

#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace workspacetest;

class BrowserList : public WorkspaceTest
{
};

// Two entries: a study of two acquisitions, and a merged study keyed by its
// group whose series belong to study "1.2.840.20".
void hold(Workspace &workspace)
{
    // Minutes count from midnight, so the two scans are at 08:00 and 15:00. group() runs once
    // volumes and references are in place; together with the capture they give the three
    // acquisitions that the toggle test expects.
    BrowserStudy first;
    first.id = QStringLiteral("1.2.840.10");
    first.volumes = {scan({.minute = 480}), scan({.minute = 900})};
    first.references = {captureSeries(QStringLiteral("CR"), first.id, QStringLiteral("9.1"))};
    first.group();
    BrowserStudy merged;
    merged.id = QStringLiteral("GROUP");
    merged.volumes = {scan({.study = QStringLiteral("1.2.840.20")})};
    merged.group();
    workspace.studies().browserStudies.set({first, merged});
    workspace.studies().references.set(first.references);
    // Hidden at first, so that a merge which opens the browser can be told from one that changes
    // nothing.
    workspace.studies().browserVisible.set(false);
}

ReferenceSeries written(const QString &id, const QString &study)
{
    ReferenceSeries series = captureSeries(QStringLiteral("OT"), study, id);
    series.acquisition = AcquisitionInfo(QStringLiteral("20240105"), 480, QString());
    return series;
}

TEST_F(BrowserList, TogglesFlipOnlyTheNamedEntry)
{
    Workspace workspace;
    hold(workspace);
    workspace.studies().toggleStudyExpanded(QStringLiteral("GROUP"));
    EXPECT_FALSE(workspace.studies().browserStudies()[1].expanded);
    EXPECT_TRUE(workspace.studies().browserStudies()[0].expanded);
    workspace.studies().toggleStudyExpanded(QStringLiteral("GROUP"));
    EXPECT_TRUE(workspace.studies().browserStudies()[1].expanded);

    // The 08:00 acquisition; the merged study has none at that time.
    const auto &groups = workspace.studies().browserStudies()[0].acquisitions;
    ASSERT_EQ(groups.size(), 3u);
    // The id and the flags are copied out before toggling and the list is read afresh afterwards,
    // so the check does not rest on a reference into a list that has changed.
    const QString acquisition = groups[0].id;
    std::vector<bool> before;
    for (const BrowserAcquisition &group : groups)
        before.push_back(group.expanded);
    workspace.studies().toggleAcquisitionExpanded(acquisition, QStringLiteral("1.2.840.10"));
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(workspace.studies().browserStudies()[0].acquisitions[i].expanded, i == 0 ? !before[i] : before[i]) << i;

    // Plain auto makes a full copy that the calls below cannot alter. They pass an unknown study,
    // a real acquisition under the wrong study, and an unknown acquisition under a real study:
    // both ids must match for a flip.
    const auto unchanged = workspace.studies().browserStudies();
    workspace.studies().toggleStudyExpanded(QStringLiteral("nothing"));
    workspace.studies().toggleAcquisitionExpanded(acquisition, QStringLiteral("GROUP"));
    workspace.studies().toggleAcquisitionExpanded(QStringLiteral("nothing"), QStringLiteral("1.2.840.10"));
    for (std::size_t i = 0; i < unchanged.size(); ++i) {
        EXPECT_EQ(workspace.studies().browserStudies()[i].expanded, unchanged[i].expanded);
        for (std::size_t j = 0; j < unchanged[i].acquisitions.size(); ++j)
            EXPECT_EQ(workspace.studies().browserStudies()[i].acquisitions[j].expanded, unchanged[i].acquisitions[j].expanded);
    }
}

TEST_F(BrowserList, WrittenSeriesReplaceTheirOlderCopyAtTheEndAndOpenTheirAcquisition)
{
    Workspace workspace;
    hold(workspace);
    // This entry starts fully closed, so whatever is open at the end was opened by a merge.
    workspace.studies().browserStudies.modify([](auto &studies) {
        studies[0].expanded = false;
        for (BrowserAcquisition &acquisition : studies[0].acquisitions)
            acquisition.expanded = false;
    });
    StudyImport first;
    first.references = {written(QStringLiteral("9.5"), QStringLiteral("1.2.840.10"))};
    workspace.studies().mergeWrittenSeries(first, QStringLiteral("1.2.840.10"));
    StudyImport again;
    again.references = {written(QStringLiteral("9.6"), QStringLiteral("1.2.840.10")),
                        written(QStringLiteral("9.5"), QStringLiteral("1.2.840.10"))};
    // Both copies of 9.5 share an id, so the new name shows which one survived. The list goes from
    // 9.1, 9.5 to 9.1, 9.6, 9.5: the old copy is dropped and the new series are appended in the
    // order given.
    again.references[1].name = QStringLiteral("second export");
    workspace.studies().mergeWrittenSeries(again, QStringLiteral("1.2.840.10"));

    const BrowserStudy &entry = workspace.studies().browserStudies()[0];
    ASSERT_EQ(entry.references.size(), 3u);
    EXPECT_EQ(entry.references[0].id, QStringLiteral("9.1"));
    EXPECT_EQ(entry.references[1].id, QStringLiteral("9.6"));
    EXPECT_EQ(entry.references[2].name, QStringLiteral("second export"));
    EXPECT_TRUE(entry.expanded);
    for (const BrowserAcquisition &acquisition : entry.acquisitions) {
        // Series 9.1 came from hold(), so another id means a written series; an acquisition
        // without one must stay closed.
        const bool holdsWritten = std::any_of(acquisition.references.begin(), acquisition.references.end(),
                                              [](const ReferenceSeries &s) { return s.id != QLatin1String("9.1"); });
        EXPECT_EQ(acquisition.expanded, holdsWritten) << acquisition.id.toStdString();
    }
    EXPECT_EQ(workspace.studies().references().size(), 3u);
    EXPECT_TRUE(workspace.studies().browserVisible());
}

TEST_F(BrowserList, WrittenSeriesFindAMergedStudyByItsSeriesAndNothingElse)
{
    Workspace workspace;
    hold(workspace);
    StudyImport output;
    output.references = {written(QStringLiteral("9.7"), QStringLiteral("1.2.840.20"))};
    // No entry has this id: the merged one is keyed GROUP and is found because its scan belongs to
    // study 1.2.840.20.
    workspace.studies().mergeWrittenSeries(output, QStringLiteral("1.2.840.20"));
    EXPECT_EQ(workspace.studies().browserStudies()[1].references.size(), 1u);

    Workspace untouched;
    hold(untouched);
    untouched.studies().mergeWrittenSeries(output, QStringLiteral("3.3.3"));
    EXPECT_FALSE(untouched.studies().browserVisible());
    EXPECT_EQ(untouched.studies().references().size(), 1u);
}

} // namespace
