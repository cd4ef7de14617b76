/*
 * Covers side-by-side comparison: how startComparison picks a current and a prior scan and gives
 * each a row of the grid. The scans come from explicit choices, from given study ids or, failing
 * both, from the newest scan and an earlier one of the same patient; a running comparison keeps
 * its rows. The helpers publish the same shared pointers to the browser list and the volume list,
 * so a row is checked by comparing the volume in its first pane with the scan itself. The matching
 * of a scan choice to a reference acquisition is tested without a workspace.
 */
#include "workspace/Workspace.h"

#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class Comparison : public WorkspaceTest
{
};

// A CT of one acquisition of a study, of one patient.
std::shared_ptr<Volume> ctOf(const QString &study, const QString &day, std::int64_t minute,
                             const QString &patient = QStringLiteral("PATIENT-1"))
{
    // The frame depends on the study alone, while the stack adds day and minute. Scans of study A
    // at 600 and 700 thus share frame "A.9" but have the stacks "A20240301600" and "A20240301700".
    auto volume = scan({.study = study, .frame = study + QStringLiteral(".9"), .stack = study + day +
                        QString::number(minute), .day = day, .minute = minute});
    volume->patientKey = patient;
    return volume;
}

BrowserStudy studyOf(const QString &id, std::vector<std::shared_ptr<Volume>> volumes)
{
    BrowserStudy study;
    study.id = id;
    study.volumes = std::move(volumes);
    study.group();
    return study;
}

void show(Workspace &workspace, std::vector<BrowserStudy> studies)
{
    // Collected before the studies are moved into the browser list, because the loop could not
    // rely on their contents afterwards.
    std::vector<std::shared_ptr<Volume>> all;
    for (const BrowserStudy &study : studies)
        all.insert(all.end(), study.volumes.begin(), study.volumes.end());
    workspace.studies().browserStudies.set(std::move(studies));
    workspace.volumes.set(std::move(all));
}

std::shared_ptr<Volume> rowVolume(Workspace &workspace, int slot)
{
    // Takes a pane slot, not a row number: the second row begins at slot 4 in a 2 × 4 grid and at
    // slot 1 in a 1 × 2 grid. A slot without an entry and one holding null both give nullptr.
    const auto row = workspace.rows().assignedPanes->find(slot);
    if (row == workspace.rows().assignedPanes->end() || !row->second)
        return nullptr;
    return row->second->anatomy();
}

TEST_F(Comparison, PresetsOfAnOddCountOrBeyondTheSlotsChangeNothing)
{
    // The 4 × 4 grid below is refused because its 16 panes exceed these 12 slots; with 16 or more
    // slots that case would no longer test the limit.
    ASSERT_EQ(GridRows::defaultPaneOrder().size(), 12u);
    const auto a = ctOf(QStringLiteral("A"), QStringLiteral("20240301"), 600);
    const auto b = ctOf(QStringLiteral("A"), QStringLiteral("20240301"), 700);
    const PaneGridPreset refused[] = {{2, 2, true}, {4, 4, false}, PaneGridPreset::single(), {1, 3, false}};
    for (const PaneGridPreset &grid : refused) {
        // A new workspace for each grid keeps one case from affecting the next.
        Workspace workspace;
        show(workspace, {studyOf(QStringLiteral("A"), {a, b})});
        workspace.rows().startComparison(grid, {}, {});
        EXPECT_FALSE(workspace.rows().comparing()) << grid.label().toStdString();
        EXPECT_TRUE(workspace.rows().assignedPanes->empty()) << grid.label().toStdString();
        EXPECT_EQ(workspace.rows().preset(), PaneGridPreset::quad()) << grid.label().toStdString();
    }
}

TEST_F(Comparison, NewestScanIsCurrentAndTheNewestOfAnotherStudyOfThePatientPrior)
{
    const auto earlyA = ctOf(QStringLiteral("A"), QStringLiteral("20240301"), 600);
    const auto lateA = ctOf(QStringLiteral("A"), QStringLiteral("20240301"), 700);
    // This scan is newer than both of study C, so going by date alone would make it the prior; the
    // different patient key is what rules it out.
    const auto stranger = ctOf(QStringLiteral("B"), QStringLiteral("20240201"), 600, QStringLiteral("PATIENT-2"));
    const auto earlyC = ctOf(QStringLiteral("C"), QStringLiteral("20240101"), 500);
    const auto lateC = ctOf(QStringLiteral("C"), QStringLiteral("20240101"), 800);
    Workspace workspace;
    show(workspace, {studyOf(QStringLiteral("A"), {earlyA, lateA}), studyOf(QStringLiteral("B"), {stranger}),
                     studyOf(QStringLiteral("C"), {earlyC, lateC})});
    // A pending assignment is set here so that the test can see starting a comparison clear it.
    workspace.rows().activeAssignment.set(2);

    workspace.rows().startComparison(GridRows::defaultComparisonPreset, {}, {});

    EXPECT_TRUE(workspace.rows().comparing());
    EXPECT_TRUE(workspace.views().synchronized());
    EXPECT_EQ(workspace.rows().preset(), (PaneGridPreset{2, 4, false}));
    EXPECT_EQ(workspace.rows().gridLayout(), GridLayout::clinical);
    EXPECT_FALSE(workspace.rows().activeAssignment().has_value());
    // Slots 0 and 4 open the two rows of four panes. Within each study the later minute wins: 700
    // over 600 in A, and 800 over 500 in C.
    EXPECT_EQ(rowVolume(workspace, 0), lateA);
    EXPECT_EQ(rowVolume(workspace, 4), lateC);
    EXPECT_EQ(workspace.rows().assignedPanes->size(), 8u);
    EXPECT_TRUE(workspace.rows().rowSources()[0].startsWith(QStringLiteral("A|")));
    EXPECT_TRUE(workspace.rows().rowSources()[1].startsWith(QStringLiteral("C|")));
}

TEST_F(Comparison, OneStudyComparesItsTwoAcquisitionsAndStartingAgainKeepsTheRows)
{
    const auto early = ctOf(QStringLiteral("A"), QStringLiteral("20240301"), 600);
    const auto late = ctOf(QStringLiteral("A"), QStringLiteral("20240301"), 700);
    // Newer than both scans of A and of the same patient, so a fresh selection would make it
    // current. Rows that stay as they were therefore show that the running comparison was kept.
    const auto other = ctOf(QStringLiteral("D"), QStringLiteral("20240401"), 600);
    Workspace workspace;
    show(workspace, {studyOf(QStringLiteral("A"), {early, late})});
    workspace.rows().startComparison(GridRows::defaultComparisonPreset, {}, {});
    EXPECT_EQ(rowVolume(workspace, 0), late);
    EXPECT_EQ(rowVolume(workspace, 4), early);

    // A newer study arrives; the layout picker starts comparison again with
    // another grid, and the rows keep their scans.
    show(workspace, {studyOf(QStringLiteral("A"), {early, late}), studyOf(QStringLiteral("D"), {other})});
    const QStringList before = workspace.rows().rowSources();
    workspace.rows().startComparison({1, 2, false}, {}, {});
    EXPECT_EQ(workspace.rows().rowSources(), before);
    EXPECT_EQ(workspace.rows().panesPerRow(), 1);
    EXPECT_EQ(rowVolume(workspace, 0), late);
    EXPECT_EQ(rowVolume(workspace, 1), early);
    // The first grid filled 2 × 4 = 8 slots; the smaller one must drop the surplus and leave 2.
    EXPECT_EQ(workspace.rows().assignedPanes->size(), 2u);
}

TEST_F(Comparison, GivenStudiesAndChoicesDecide)
{
    const auto a = ctOf(QStringLiteral("A"), QStringLiteral("20240301"), 600);
    const auto b = ctOf(QStringLiteral("B"), QStringLiteral("20240201"), 600, QStringLiteral("PATIENT-2"));
    const auto c = ctOf(QStringLiteral("C"), QStringLiteral("20240101"), 600);
    const auto c2 = ctOf(QStringLiteral("C"), QStringLiteral("20240101"), 700);
    const std::vector<BrowserStudy> studies{studyOf(QStringLiteral("A"), {a}), studyOf(QStringLiteral("B"), {b}),
                                            studyOf(QStringLiteral("C"), {c, c2})};

    {
        // The launcher's two studies, of different patients.
        Workspace workspace;
        show(workspace, studies);
        // C is listed first, yet B becomes current because its day, 20240201, is later than
        // 20240101. The order of the ids does not decide the rows, and A, the newest study, stays
        // out because it was not given.
        workspace.rows().startComparison(GridRows::defaultComparisonPreset, {QStringLiteral("C"), QStringLiteral("B")}, {});
        EXPECT_EQ(rowVolume(workspace, 0), b);
        EXPECT_EQ(rowVolume(workspace, 4), c2);
    }
    {
        // One study given: no second acquisition of it is taken instead.
        Workspace workspace;
        show(workspace, studies);
        // The later scan of C, at minute 700, fills the first row. Its scan at 600 could serve as
        // a prior but must not, so the second row has an empty source and no volume.
        workspace.rows().startComparison(GridRows::defaultComparisonPreset, {QStringLiteral("C")}, {});
        EXPECT_EQ(rowVolume(workspace, 0), c2);
        EXPECT_EQ(rowVolume(workspace, 4), nullptr);
        EXPECT_EQ(workspace.rows().rowSources()[1], QString());
    }
    {
        // Explicit choices win over every order.
        Workspace workspace;
        show(workspace, studies);
        const auto choices = workspace.rows().scanChoices();
        ASSERT_EQ(choices.size(), 4u);
        // The four choices are one per acquisition: a, b, c and c2. Unlike study ids, explicit
        // choices keep the order in which they are passed: the first goes to the upper row and the
        // second to the lower.
        workspace.rows().startComparison(GridRows::defaultComparisonPreset, {}, {choices[3], choices[1]});
        EXPECT_EQ(workspace.rows().rowSources(), (QStringList{choices[3].id(), choices[1].id()}));
    }
}

TEST_F(Comparison, MatchingChoiceNeedsTheSameAcquisitionOrASingleCandidate)
{
    const auto acquisitionOf = [](const QString &id, const QStringList &series) {
        BrowserAcquisition acquisition;
        acquisition.id = id;
        for (const QString &key : series)
            acquisition.references.push_back(captureSeries(QStringLiteral("CR"), QStringLiteral("S"), key));
        return acquisition;
    };
    BrowserStudy study;
    study.id = QStringLiteral("S");
    BrowserStudy elsewhere;
    elsewhere.id = QStringLiteral("T");
    // A choice is a candidate if it belongs to study S, has at least one series, and has none
    // outside this reference's 1 and 2. Among candidates the one with the acquisition id "ref"
    // wins; without it, a match needs exactly one candidate.
    const BrowserAcquisition reference = acquisitionOf(QStringLiteral("ref"), {QStringLiteral("1"), QStringLiteral("2")});
    const ScanChoice same{study, acquisitionOf(QStringLiteral("ref"), {QStringLiteral("1")})};
    const ScanChoice first{study, acquisitionOf(QStringLiteral("x"), {QStringLiteral("1")})};
    const ScanChoice second{study, acquisitionOf(QStringLiteral("y"), {QStringLiteral("2")})};
    // Series 1 is shared, but 9 is not in the reference, so this is no candidate even when it
    // stands alone.
    const ScanChoice foreign{study, acquisitionOf(QStringLiteral("z"), {QStringLiteral("1"), QStringLiteral("9")})};
    // Carries the reference's own acquisition id, which shows that an equal id does not make up
    // for having no series.
    const ScanChoice empty{study, acquisitionOf(QStringLiteral("ref"), {})};
    const ScanChoice otherStudy{elsewhere, acquisitionOf(QStringLiteral("ref"), {QStringLiteral("1")})};

    struct Case {
        const char *name;
        std::vector<ScanChoice> choices;
        std::optional<QString> expected;
    };
    // In the first case both first and same are candidates, and the id "ref" settles it although
    // same is not listed first. In the third, foreign drops out and leaves first as the single
    // candidate.
    const Case cases[] = {
        {"same acquisition among several", {first, same, second}, same.id()},
        {"two candidates, neither the same", {first, second}, std::nullopt},
        {"a single candidate", {first, foreign}, first.id()},
        {"series beyond the reference", {foreign}, std::nullopt},
        {"no series at all", {empty}, std::nullopt},
        {"another study only", {otherStudy}, std::nullopt},
    };
    for (const Case &test : cases) {
        const auto found = GridRows::matchingScanChoice(QStringLiteral("S"), reference, test.choices);
        EXPECT_EQ(found ? std::optional<QString>(found->id()) : std::nullopt, test.expected) << test.name;
    }
}

} // namespace
