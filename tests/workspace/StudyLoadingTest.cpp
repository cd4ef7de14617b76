/*
 * Exercises how a workspace takes in an import, through applyImport(import, folder, append). With
 * false as the last argument the import starts a fresh load, with true it joins the studies
 * already listed. After a call the tests read what it left behind: the browser entries, the
 * notices and whether their list is open, the grid and its slots, and the last study kept in the
 * user defaults. Several tests put the workspace into an unusual state first, because a reset or a
 * preserved value can only be seen against one. The stored study key outlives a single workspace,
 * so the fixture clears it before a test starts.
 */
#include "workspace/Workspace.h"

#include "platform/UserDefaults.h"
#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace workspacetest;

// The last path component, F, is what the tests expect as folder name, as fallback title and as
// prefix of notices.
const QString folder = QStringLiteral("/data/F");
const QString lastStudyKey = QStringLiteral("lastStudyUID");

// Gives the tests a user default without a remembered study, and a way to read it back after an
// import.
class StudyLoading : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the key is removed. Without the removal a study
        // remembered by an earlier test could satisfy an expectation here, or break the one that
        // nothing was stored.
        WorkspaceTest::SetUp();
        UserDefaults::standard().remove(lastStudyKey);
    }

    // The optional keeps two outcomes apart: no value means nothing was stored, while an empty
    // string means an import with an empty study key was remembered.
    static std::optional<QString> lastStudy() { return UserDefaults::standard().string(lastStudyKey); }
};

// Collects the titles in browser order, so that one comparison covers their number, their order
// and their text.
QStringList titles(const Workspace &workspace)
{
    QStringList result;
    for (const BrowserStudy &study : workspace.studies().browserStudies())
        result.push_back(study.title);
    return result;
}

// Builds a scan that differs from the fixture's defaults only in study and stack. Without a stack
// argument the volume has an empty sourceStack, which matters for recognising duplicates.
std::shared_ptr<Volume> ctOf(const QString &study, const QString &stack = QString())
{
    return scan({.study = study, .stack = stack});
}

TEST_F(StudyLoading, EntriesAreTitledByFolderAndNumberedOnlyWhenThereAreSeveral)
{
    struct Case {
        const char *name;
        QStringList studies;
        std::map<QString, QString> stored;
        QStringList expected;
    };
    // The number is the entry's position in the list, not a count of untitled entries. In the last
    // case 1.1 is titled Chest and 1.2 has an empty stored title, which counts as none, so the
    // second entry becomes F · 2 and not F · 1.
    const Case cases[] = {
        {"three untitled", {"1.1", "1.2", "1.3"}, {}, {"F \u00B7 1", "F \u00B7 2", "F \u00B7 3"}},
        {"one untitled", {"1.1"}, {}, {"F"}},
        {"stored and empty titles", {"1.1", "1.2"}, {{"1.1", "Chest"}, {"1.2", ""}}, {"Chest", "F \u00B7 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new workspace per case keeps the entries of one case from being counted in the next.
        Workspace workspace;
        std::vector<std::shared_ptr<Volume>> volumes;
        for (const QString &study : c.studies)
            volumes.push_back(ctOf(study));
        StudyImport import = importOf(volumes);
        import.studyTitles = c.stored;
        workspace.studies().applyImport(import, folder, false);
        EXPECT_EQ(titles(workspace), c.expected);
        // One volume was made per study key, so the workspace must hold as many volumes as the
        // case has studies.
        EXPECT_EQ(workspace.volumes().size(), volumes.size());
        EXPECT_EQ(workspace.studies().folderName(), QStringLiteral("F"));
    }
}

TEST_F(StudyLoading, EmptyStudyKeysFormOneEntryKeyedByTheFolderButNeverReachLastStudy)
{
    Workspace workspace;
    const auto volume = ctOf(QString());
    // The series has the same empty study key as the volume. That shared key is what brings both
    // into one entry.
    ReferenceSeries series = captureSeries(QStringLiteral("CR"), QString(), QStringLiteral("9.9"));
    workspace.studies().applyImport(importOf({volume}, {series}), folder, false);

    ASSERT_EQ(workspace.studies().browserStudies().size(), 1u);
    const BrowserStudy &entry = workspace.studies().browserStudies().front();
    EXPECT_EQ(entry.id, folder);
    EXPECT_EQ(entry.volumes.size(), 1u);
    EXPECT_EQ(entry.references.size(), 1u) << "series are matched on the empty study key";
    // The folder is mapped to the set of entry ids it produced. Since the entry's id fell back to
    // the folder path, the set holds that path itself.
    EXPECT_EQ(workspace.studies().importedFolders[folder], std::set<QString>{folder});
    // An absent value would not compare equal to a QString, so this also requires that the empty
    // key was stored.
    EXPECT_EQ(lastStudy(), QString()) << "the study key itself, not the folder path";
}

TEST_F(StudyLoading, GroupIdentifierHoldsEverythingInOneEntryAndIsRemembered)
{
    Workspace workspace;
    // Three different study keys, 1.1, 1.2 and 1.3, would otherwise be separate entries. The group
    // identifier set below overrides them, and it also becomes the entry's id and the remembered
    // study.
    StudyImport import = importOf({ctOf(QStringLiteral("1.1")), ctOf(QStringLiteral("1.2"))},
                                  {captureSeries(QStringLiteral("CR"), QStringLiteral("1.3"), QStringLiteral("9.9"))});
    import.launcherGroupID = QStringLiteral("GROUP-7");
    workspace.studies().applyImport(import, folder, false);

    ASSERT_EQ(workspace.studies().browserStudies().size(), 1u);
    EXPECT_EQ(workspace.studies().browserStudies().front().id, QStringLiteral("GROUP-7"));
    // A single entry gets the bare folder name, without a number.
    EXPECT_EQ(workspace.studies().browserStudies().front().title, QStringLiteral("F"));
    EXPECT_EQ(workspace.studies().browserStudies().front().volumes.size(), 2u);
    EXPECT_EQ(workspace.studies().browserStudies().front().references.size(), 1u);
    EXPECT_EQ(lastStudy(), QStringLiteral("GROUP-7"));
}

TEST_F(StudyLoading, FreshLoadRemembersTheFirstStudyButAnAddedComparisonNever)
{
    Workspace workspace;
    // Of the two studies, the first in import order is the one remembered.
    workspace.studies().applyImport(importOf({ctOf(QStringLiteral("1.1")), ctOf(QStringLiteral("1.2"))}), folder, false);
    EXPECT_EQ(lastStudy(), QStringLiteral("1.1"));
    // Taken before the second import, to tell a continued session from a new one. A fresh load is
    // expected to change this value, as a later test checks.
    const QUuid session = workspace.studies().browserSession;

    workspace.studies().applyImport(importOf({ctOf(QStringLiteral("2.1"))}), QStringLiteral("/data/G"), true);
    EXPECT_EQ(lastStudy(), QStringLiteral("1.1"));
    EXPECT_EQ(workspace.studies().browserSession, session) << "an added study keeps the window's study set";
    // Two entries from the first folder and one from the second.
    EXPECT_EQ(workspace.studies().browserStudies().size(), 3u);
    EXPECT_EQ(workspace.volumes().size(), 3u);
}

TEST_F(StudyLoading, ComparisonIntoAnEmptyBrowserIsAFreshLoad)
{
    Workspace workspace;
    StudyImport import = importOf({ctOf(QStringLiteral("1.1"))});
    import.issues = {QStringLiteral("A file could not be read.")};
    // The append flag is set, but there is nothing to append to. The expectations are therefore
    // those of a fresh load: the study is remembered, the folder gives its name, and the scan is
    // shown.
    workspace.studies().applyImport(import, folder, true);

    EXPECT_EQ(workspace.studies().issues(), QStringList{QStringLiteral("A file could not be read.")}) << "no folder prefix";
    EXPECT_EQ(lastStudy(), QStringLiteral("1.1"));
    EXPECT_EQ(workspace.studies().folderName(), QStringLiteral("F"));
    EXPECT_TRUE(workspace.anatomy());
}

TEST_F(StudyLoading, SameFolderAgainAddsNoDuplicateStackOrSeriesButStacklessVolumesAgain)
{
    Workspace workspace;
    // A lambda rather than one shared import, because a second call makes new Volume objects. A
    // repeated stack can then be recognised by its keys only, not by the same pointer turning up
    // twice.
    const auto makeImport = [] {
        return importOf({ctOf(QStringLiteral("1.1"), QStringLiteral("stack-a")), ctOf(QStringLiteral("1.1"))},
                        {captureSeries(QStringLiteral("CR"), QStringLiteral("1.1"), QStringLiteral("9.9"))});
    };
    workspace.studies().applyImport(makeImport(), folder, false);
    ASSERT_EQ(workspace.volumes().size(), 2u);

    // The first import left two volumes. This one brings stack-a and a stackless volume again:
    // stack-a is skipped, the other is added, which gives three volumes, two of them without a
    // stack.
    workspace.studies().applyImport(makeImport(), folder, true);
    ASSERT_EQ(workspace.studies().browserStudies().size(), 1u);
    const BrowserStudy &entry = workspace.studies().browserStudies().front();
    EXPECT_EQ(entry.volumes.size(), 3u) << "only the volume without a source stack is added again";
    int stackless = 0;
    // The bool from isEmpty() adds 1 for a volume without a source stack and 0 for the rest.
    for (const auto &volume : entry.volumes)
        stackless += volume->sourceStack.isEmpty();
    EXPECT_EQ(stackless, 2);
    EXPECT_EQ(entry.references.size(), 1u);
    EXPECT_EQ(workspace.volumes().size(), 3u);
    EXPECT_EQ(workspace.studies().references().size(), 1u);
}

TEST_F(StudyLoading, OneImportKeepsTwoStacksWithEqualKeys)
{
    // Duplicates are judged against what the entry held before the import.
    Workspace workspace;
    // Both volumes agree in study and stack, yet neither may displace the other, since the entry
    // did not exist when the import began.
    workspace.studies().applyImport(importOf({ctOf(QStringLiteral("1.1"), QStringLiteral("s")),
                                    ctOf(QStringLiteral("1.1"), QStringLiteral("s"))}),
                          folder, false);
    EXPECT_EQ(workspace.volumes().size(), 2u);
}

TEST_F(StudyLoading, EmptyFolderGetsOneNoticeAndOpensTheList)
{
    Workspace workspace;
    // The import has neither series nor issues of its own, so the notice has to be made up by
    // applyImport, and it names the folder even on a fresh load.
    workspace.studies().applyImport(StudyImport{}, folder, false);
    EXPECT_EQ(workspace.studies().issues(),
              QStringList{QStringLiteral("F \u00B7 No supported image series found in this folder.")});
    EXPECT_TRUE(workspace.studies().details());
    // No value at all, as opposed to a stored empty string: an import without studies must not
    // touch the remembered study.
    EXPECT_FALSE(lastStudy());
}

TEST_F(StudyLoading, EmptyImportWithAnErrorShowsOnlyThatError)
{
    Workspace workspace;
    StudyImport failed;
    failed.issues = {QStringLiteral("Permission denied")};
    workspace.studies().applyImport(failed, folder, false);
    // The import's own error takes the place of the general notice about missing series. It stands
    // without a folder prefix because nothing was open before.
    EXPECT_EQ(workspace.studies().issues(), QStringList{QStringLiteral("Permission denied")});
    EXPECT_TRUE(workspace.studies().details());
}

TEST_F(StudyLoading, AppendedNoticesNameTheirFolderAndAFreshLoadClearsThem)
{
    Workspace workspace;
    StudyImport first = importOf({ctOf(QStringLiteral("1.1"))});
    first.issues = {QStringLiteral("one")};
    workspace.studies().applyImport(first, folder, false);

    StudyImport second = importOf({ctOf(QStringLiteral("2.1"))});
    second.issues = {QStringLiteral("two")};
    // The trailing slash is deliberate: the name must still come out as G and not as an empty
    // string.
    workspace.studies().applyImport(second, QStringLiteral("/data/G/"), true);
    // The notice of the fresh load stays as it was, and only the appended one is given its folder,
    // so that the reader can tell the sources apart.
    EXPECT_EQ(workspace.studies().issues(), (QStringList{QStringLiteral("one"), QStringLiteral("G \u00B7 two")}));
    EXPECT_FALSE(workspace.studies().details()) << "studies were found";

    // An appended import that finds nothing adds its notice at the end and opens the list, which
    // the successful one before it did not.
    workspace.studies().applyImport(StudyImport{}, QStringLiteral("/data/H"), true);
    EXPECT_EQ(workspace.studies().issues().back(), QStringLiteral("H \u00B7 No supported image series found in this folder."));
    EXPECT_TRUE(workspace.studies().details());

    // Three notices have gathered by now. Loading afresh with a study that has no issues must
    // leave none of them.
    workspace.studies().applyImport(importOf({ctOf(QStringLiteral("3.1"))}), folder, false);
    EXPECT_TRUE(workspace.studies().issues().isEmpty());
}

TEST_F(StudyLoading, AnImportWithoutSeriesLeavesTheOpenStudyAsItWas)
{
    struct Case {
        const char *name;
        QStringList notices;
        QString expected;
    };
    // The prefix is the last component of the import's path, here the name of an archive. The
    // first case has an error of its own, the second falls back to the general notice.
    const Case cases[] = {
        {"a failed import", {QStringLiteral("Could not extract broken.zip")},
         QStringLiteral("broken.zip \u00B7 Could not extract broken.zip")},
        {"a folder of other files", {}, QStringLiteral("broken.zip \u00B7 No supported image series found in this folder.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        // A CT and a PET of one study, because the measurement below is placed on the nuclear
        // volume and needs one to be loaded.
        StudyImport opened = importOf({scan({.study = QStringLiteral("1.1")}),
                                       scan({.modality = QStringLiteral("PT"), .study = QStringLiteral("1.1")})});
        opened.issues = {QStringLiteral("one skipped")};
        workspace.studies().applyImport(opened, folder, false);
        // Grid, measurement and zoom are moved away from what a load leaves behind. A reset by the
        // failed import would then show up in the comparisons below.
        workspace.rows().applyPreset(PaneGridPreset{2, 3, false});
        workspace.marks().addMeasurement(circleOn(workspace.nuclear(), workspace.nuclear()->center()), false);
        workspace.views().setZoom(2, Pane::fused);
        // With no slots assigned, the later comparison of the slots would hold without proving
        // anything.
        ASSERT_FALSE(workspace.rows().assignedPanes().empty());
        // These three are copies, taken before the failed import, so they do not follow the
        // workspace when it changes.
        const Workspace::SavedPane before = workspace.captureSavedPane();
        const auto slots = workspace.rows().assignedPanes();
        const auto marks = workspace.marks().measurements();

        StudyImport failed;
        failed.issues = c.notices;
        // The append flag is false, which would normally replace the open study. An import without
        // series must not do so, and its notice is added behind the existing one instead.
        workspace.studies().applyImport(failed, QStringLiteral("/data/broken.zip"), false);

        EXPECT_EQ(workspace.captureSavedPane(), before);
        EXPECT_EQ(workspace.rows().assignedPanes(), slots) << "the slots keep their workspaces";
        EXPECT_EQ(workspace.marks().measurements(), marks);
        EXPECT_EQ(workspace.studies().browserStudies().size(), 1u);
        EXPECT_EQ(workspace.studies().folderName(), QStringLiteral("F"));
        EXPECT_EQ(workspace.studies().issues(), (QStringList{QStringLiteral("one skipped"), c.expected}));
        EXPECT_TRUE(workspace.studies().details()) << "the notices open";
    }
}

TEST_F(StudyLoading, FailingCatalogueHandOffBecomesANoticeAndTheStudyStillOpens)
{
    Workspace workspace;
    std::size_t handedVolumes = 0;
    // The importer is replaced before the import runs. The callback notes the number of volumes
    // first and throws afterwards, so a count of 1 proves that it was reached with the import's
    // content.
    workspace.studies().importer = StudyImporter({.ingest = [&](const StudyImport &import) {
        handedVolumes = import.volumes.size();
        throw std::runtime_error("database is locked");
    }});
    workspace.studies().applyImport(importOf({ctOf(QStringLiteral("1.1"))}), folder, false);
    EXPECT_EQ(handedVolumes, 1u) << "the import applied is the one handed to the catalogue";
    // The text of the exception becomes the notice, and the load carries on after it.
    EXPECT_EQ(workspace.studies().issues(), QStringList{QStringLiteral("database is locked")});
    EXPECT_TRUE(workspace.anatomy());
}

TEST_F(StudyLoading, FreshLoadChoosesTheGridStoredForItsModalityGroup)
{
    usePreferences([](StationConfiguration &c) {
        // The grids are stored as labels with a multiplication sign, rows first: 2×4 is expected
        // to come back as the preset {2, 4, false}.
        c.grids = {{QStringLiteral("PT/CT"), QStringLiteral("2\u00D74")},
                   {QStringLiteral("XR"), QStringLiteral("1\u00D72")},
                   {QStringLiteral("CT"), QStringLiteral("1\u00D73")},
                   {QStringLiteral("NM/SPECT"), QStringLiteral("3\u00D73")}};
    });
    struct Case {
        const char *name;
        std::function<StudyImport()> import;
        PaneGridPreset expected;
    };
    // The modalities of an import select the key: CT with PT takes PT/CT, NM takes NM/SPECT, and
    // CR or DX takes XR. An import without series gets the CT grid, 1×3. MR has no entry in the
    // table, so the preset of a new workspace stays.
    const Case cases[] = {
        {"PET/CT", [] { return importOf({scan({}), scan({.modality = QStringLiteral("PT")})}); }, {2, 4, false}},
        {"NM", [] { return importOf({scan({.modality = QStringLiteral("NM")})}); }, {3, 3, false}},
        {"CR only",
         [] { return importOf({}, {captureSeries(QStringLiteral("CR"), QStringLiteral("1.1"), QStringLiteral("9"))}); },
         {1, 2, false}},
        {"DX only",
         [] { return importOf({}, {captureSeries(QStringLiteral("DX"), QStringLiteral("1.1"), QStringLiteral("9"))}); },
         {1, 2, false}},
        {"no series", [] { return StudyImport{}; }, {1, 3, false}},
        {"MR without an entry keeps the grid", [] { return importOf({scan({.modality = QStringLiteral("MR")})}); },
         PaneGridPreset::quad()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        workspace.studies().applyImport(c.import(), folder, false);
        EXPECT_EQ(workspace.rows().preset(), c.expected);
    }
}

TEST_F(StudyLoading, PlanarImagesChooseTheirGridOneImagePerSlot)
{
    // A stored 2×4 grid for NM/SPECT is in place to show that planar images do not use it, but
    // size the grid by their own number.
    usePreferences([](StationConfiguration &c) { c.grids = {{QStringLiteral("NM/SPECT"), QStringLiteral("2\u00D74")}}; });
    {
        Workspace workspace;
        const ReferenceSeries series = planarSeries(2, false);
        workspace.studies().applyImport(importOf({}, {series}), folder, false);
        EXPECT_EQ(workspace.rows().preset(), (PaneGridPreset{1, 2, false}));
        ASSERT_EQ(workspace.rows().assignedPanes().size(), 2u);
        // Slot 0 must show the volume of frame 0 and slot 1 that of frame 1, and both must still
        // know the series they came from.
        for (int slot : {0, 1}) {
            const auto &row = workspace.rows().assignedPanes().at(slot);
            EXPECT_EQ(row->nuclear(), series.frames[std::size_t(slot)].planarVolume) << slot;
            EXPECT_EQ(row->planarSeries->id, series.id);
        }
        EXPECT_EQ(workspace.rows().activeAssignment(), 0);
        EXPECT_FALSE(workspace.rows().maximizedAssignment());
    }
    {
        Workspace workspace;
        workspace.studies().applyImport(importOf({}, {planarSeries(1, false)}), folder, false);
        // One image leaves the preset alone and enlarges slot 0. This is recorded in
        // maximizedAssignment, which is separate from the maximizedPane checked below.
        EXPECT_EQ(workspace.rows().preset(), PaneGridPreset::quad()) << "1 × 1 enlarges instead of replacing the grid";
        EXPECT_EQ(workspace.rows().maximizedAssignment(), 0);
        EXPECT_FALSE(workspace.rows().maximizedPane());
        EXPECT_EQ(workspace.rows().assignedPanes().size(), 1u);
    }
    {
        // A dynamic series is one image, however many frames it has.
        Workspace workspace;
        workspace.studies().applyImport(importOf({}, {planarSeries(5, true)}), folder, false);
        EXPECT_EQ(workspace.rows().maximizedAssignment(), 0);
    }
}

TEST_F(StudyLoading, ChosenPresetIsAppliedAgainOnlyWhenItHasMoreThanFourPanes)
{
    // The 2×4 grid has eight panes and is applied again, while the quad grid is left alone.
    for (const PaneGridPreset &grid : {PaneGridPreset{2, 4, false}, PaneGridPreset::quad()}) {
        SCOPED_TRACE(grid.label().toStdString());
        usePreferences([&](StationConfiguration &c) { c.grids = {{QStringLiteral("CT"), grid.label()}}; });
        Workspace workspace;
        // The workspace already has the grid that the preference asks for, so the preset cannot
        // reveal whether it was applied again. The enlarged pane can, because applying a preset
        // ends the enlargement.
        workspace.rows().preset.set(grid);
        workspace.rows().maximizedPane.set(Pane::fused);
        workspace.studies().applyImport(importOf({scan({})}), folder, false);
        const bool applied = grid.paneCount() > 4;
        EXPECT_EQ(!workspace.rows().maximizedPane().has_value(), applied);
        // Eight panes less the first four leave four assigned slots. Without a new application no
        // slot is assigned.
        EXPECT_EQ(workspace.rows().assignedPanes().size(), applied ? 4u : 0u) << "slots 4 … 7 show the volume";
        if (applied) {
            EXPECT_EQ(workspace.rows().assignedPanes().at(7)->anatomy(), workspace.anatomy());
        }
    }
}

TEST_F(StudyLoading, FreshLoadEndsComparisonTabsAndSlotsOfThePreviousStudy)
{
    Workspace workspace;
    workspace.studies().applyImport(importOf({scan({})}), folder, false);
    // From here on the workspace is given comparison, grid, slot, tabs, row mode and pane order
    // that a fresh load should undo. The pane order is reversed so that it differs from the
    // default.
    workspace.rows().comparing.set(true);
    workspace.rows().preset.set({2, 4, false});
    workspace.rows().makeAssignedPane(3, workspace.anatomy());
    workspace.tabs().obliqueTab.set(std::make_shared<Workspace>());
    workspace.tabs().showingExport.set(true);
    workspace.rows().orthogonalRows.set(true);
    workspace.rows().paneOrder.set({3, 2, 1, 0});
    const QUuid session = workspace.studies().browserSession;

    workspace.studies().applyImport(importOf({scan({.study = QStringLiteral("5.5")})}), QStringLiteral("/data/G"), false);
    EXPECT_FALSE(workspace.rows().comparing());
    // No grid preference is set in this test, so the 2×4 grid of the comparison has to give way to
    // the quad grid.
    EXPECT_EQ(workspace.rows().preset(), PaneGridPreset::quad());
    EXPECT_TRUE(workspace.rows().assignedPanes().empty());
    EXPECT_FALSE(workspace.tabs().obliqueTab());
    EXPECT_FALSE(workspace.tabs().showingExport());
    EXPECT_FALSE(workspace.rows().orthogonalRows());
    EXPECT_EQ(workspace.rows().paneOrder(), GridRows::defaultPaneOrder());
    // A fresh load starts a new session, unlike an added study, which keeps the current one.
    EXPECT_NE(workspace.studies().browserSession, session);
    ASSERT_EQ(workspace.studies().browserStudies().size(), 1u);
    EXPECT_EQ(workspace.studies().browserStudies().front().id, QStringLiteral("5.5"));
    EXPECT_EQ(workspace.studies().folderName(), QStringLiteral("G"));
}

TEST_F(StudyLoading, FreshLoadOpensOnlyTheAcquisitionsOfTheShownPair)
{
    Workspace workspace;
    // The different minutes put the two scans of one study into two acquisitions. The early one is
    // the scan shown.
    const auto early = scan({.minute = 480});
    const auto late = scan({.slices = 2, .minute = 900});
    workspace.studies().applyImport(importOf({early, late}), folder, false);
    ASSERT_EQ(workspace.anatomy(), early);
    const BrowserStudy &entry = workspace.studies().browserStudies().front();
    ASSERT_EQ(entry.acquisitions.size(), 2u);
    // An acquisition is open exactly when its first volume is the shown one, so early is expanded
    // and late is not.
    for (const BrowserAcquisition &acquisition : entry.acquisitions)
        EXPECT_EQ(acquisition.expanded, acquisition.volumes.front() == early);
    EXPECT_TRUE(entry.expanded);
}

TEST_F(StudyLoading, AddedStudyFillsAnEmptyPriorRowWithAScanOtherThanTheCurrent)
{
    Workspace workspace;
    workspace.studies().applyImport(importOf({scan({})}), folder, false);
    // Two rows of four: slots 0 … 3 belong to the current study and slots 4 … 7 to the prior.
    workspace.rows().preset.set({2, 4, false});
    workspace.rows().comparing.set(true);
    const QString current = workspace.rows().scanChoices().front().id();
    workspace.rows().loadComparisonRow(workspace.rows().scanChoices().front(), 0);
    // The prior row must be empty at this point, as the added study is expected to fill only an
    // empty one.
    ASSERT_EQ(workspace.rows().rowSources()[1], QString());

    const auto prior = scan({.study = QStringLiteral("7.7"), .day = QStringLiteral("20230101")});
    workspace.studies().applyImport(importOf({prior}), QStringLiteral("/data/G"), true);
    EXPECT_TRUE(workspace.rows().comparing());
    EXPECT_EQ(workspace.rows().rowSources()[0], current);
    // A row source begins with the study key and a bar, which is enough to tell that the scan came
    // from the added study.
    EXPECT_TRUE(workspace.rows().rowSources()[1].startsWith(QStringLiteral("7.7|")));
    // Slot 4 is the first slot of the second row.
    EXPECT_EQ(workspace.rows().assignedPanes().at(4)->anatomy(), prior);

    // With the prior row set, another study changes no row.
    workspace.studies().applyImport(importOf({scan({.study = QStringLiteral("8.8")})}), QStringLiteral("/data/H"), true);
    EXPECT_EQ(workspace.rows().assignedPanes().at(4)->anatomy(), prior);
}

TEST_F(StudyLoading, MRStudyWithSequenceGridGetsASlotPerSequence)
{
    usePreferences([](StationConfiguration &c) { c.mrGrid = true; });
    Workspace workspace;
    // Different stacks and kinds make these two sequences of one study. Two sequences give a 1×2
    // grid, filled in import order, with T1 in slot 0 and T2 in slot 1.
    const auto t1 = scan({.modality = QStringLiteral("MR"), .stack = QStringLiteral("a"), .mrKind = QStringLiteral("T1")});
    const auto t2 = scan({.modality = QStringLiteral("MR"), .stack = QStringLiteral("b"), .mrKind = QStringLiteral("T2")});
    workspace.studies().applyImport(importOf({t1, t2}), folder, false);
    EXPECT_EQ(workspace.rows().preset(), (PaneGridPreset{1, 2, false}));
    EXPECT_EQ(workspace.rows().assignedPanes().at(0)->anatomy(), t1);
    EXPECT_EQ(workspace.rows().assignedPanes().at(1)->anatomy(), t2);
}

} // namespace
