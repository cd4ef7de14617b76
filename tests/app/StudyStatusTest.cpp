/*
 * Checks the status bar content that StudyStatus::of works out from two workspaces, the window's
 * main one and the one of the visible tab. Each case arranges the workspaces, then edits the
 * status of a closed study into the expected one, so it states only what differs from that
 * baseline. Most cases pass the main workspace for both arguments; the last three pass a separate
 * tab and show that the alignment follows the visible tab.
 */
#include "app/StudyStatus.h"

#include "app/InspectorFixture.h"
#include "platform/UserDefaults.h"
#include "support/TestApplication.h"
#include "workspace/Workspace.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// GoogleTest finds this through argument-dependent lookup when a comparison fails, so it has to
// stay in the namespace of StudyStatus and not move into the unnamed one below. Without a printer,
// GoogleTest falls back to dumping the bytes of a type it cannot print.
void PrintTo(const StudyStatus &status, std::ostream *out)
{
    *out << "{snapshot " << status.snapshotShown << " \"" << status.snapshotText.toStdString() << "\" copy "
         << status.saveCopyShown << ", browser " << status.browserShown << ", activity " << status.activityShown
         << " lit " << status.activityLit << " \"" << status.activityText.toStdString() << "\", alignment "
         << status.alignmentShown << " \"" << status.alignmentText.toStdString() << "\", notices "
         << status.noticesShown << " \"" << status.noticesText.toStdString() << "\"}";
}

namespace {

// What the bar shows for a study that is not open: the browser in its place,
// no activity line, no messages.
StudyStatus closedStudy()
{
    // The activity and notices texts are filled in although neither line is shown, so a case that
    // reveals one of them still has to set the right text.
    StudyStatus status;
    status.browserShown = true;
    status.activityText = QStringLiteral("No folder loaded");
    status.noticesText = QStringLiteral("0 import notices");
    return status;
}

// A PET/CT opened from a folder: the CT as anatomy, the PET in SUV.
void openPetCt(Workspace &windowWorkspace)
{
    // Both volumes go into the list and also get a role, with no file read. The folder name is
    // what the activity line shows for an open study.
    const auto ct = inspectortest::volume(QStringLiteral("CT"), QStringLiteral("HU"));
    const auto pet = inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"));
    windowWorkspace.volumes.set({ct, pet});
    windowWorkspace.anatomy.set(ct);
    windowWorkspace.nuclear.set(pet);
    windowWorkspace.studies().folderName.set(QStringLiteral("PETCT_0001"));
}

// One row of the table. expect receives the status from closedStudy and changes only the fields
// this case affects.
struct StatusCase {
    // Becomes part of the test name, so it must be unique in the table and keep to characters
    // GoogleTest accepts there, such as letters and digits.
    const char *name;
    // Arranges the main workspace and the workspace of the visible tab
    // (a tab of its own, unless the case shows the main workspace).
    std::function<void(Workspace &library, Workspace &tab)> arrange;
    // When false, the main workspace is passed as both arguments, and anything arrange did to tab
    // goes unseen.
    bool showsTab;
    std::function<void(StudyStatus &)> expect;
};

void PrintTo(const StatusCase &c, std::ostream *out)
{
    *out << c.name;
}

class StudyStatusTest : public ::testing::TestWithParam<StatusCase>
{
protected:
    // Runs once, before the first test builds a Workspace. It points the standard defaults at a
    // temporary file, keeping the tests apart from the user's own settings; store is static so
    // that the folder lasts until the process ends.
    static void SetUpTestSuite()
    {
        dicomtest::ensureCoreApplication();
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
    }
};

TEST_P(StudyStatusTest, ShowsWhatTheStudyStateHolds)
{
    const StatusCase &c = GetParam();
    Workspace windowWorkspace;
    Workspace tab;
    c.arrange(windowWorkspace, tab);
    StudyStatus expected = closedStudy();
    c.expect(expected);
    EXPECT_EQ(StudyStatus::of(windowWorkspace, c.showsTab ? tab : windowWorkspace), expected);
}

const StatusCase statusCases[] = {
    {"NoStudy", [](Workspace &, Workspace &) {}, false, [](StudyStatus &) {}},
    {"ReadingAFolderWithTheBrowserHidden",
     [](Workspace &library, Workspace &) {
         library.studies().loading.set(true);
         library.studies().browserVisible.set(false);
     },
     false,
     [](StudyStatus &s) {
         // Reading a folder shows the activity line but leaves it unlit; an open study lights it.
         s.browserShown = false;
         s.activityShown = true;
         s.activityText = QStringLiteral("Reading DICOM folder…");
     }},
    {"PetCtInSUVOpenWithTheBrowserHidden",
     [](Workspace &library, Workspace &) {
         openPetCt(library);
         library.studies().browserVisible.set(false);
     },
     false,
     [](StudyStatus &s) {
         s.browserShown = false;
         s.activityShown = true;
         s.activityLit = true;
         s.activityText = QStringLiteral("PETCT_0001");
     }},
    {"PetCtOpenBesideTheBrowser", [](Workspace &library, Workspace &) { openPetCt(library); }, false,
     [](StudyStatus &s) {
         // The browser is visible here, so the activity line stays hidden, yet its text and lit
         // state are still filled in.
         s.activityLit = true;
         s.activityText = QStringLiteral("PETCT_0001");
     }},
    {"ImportNotices",
     [](Workspace &library, Workspace &) {
         openPetCt(library);
         library.studies().issues.set({QStringLiteral("Series 3 skipped"), QStringLiteral("Series 4 skipped")});
     },
     false,
     [](StudyStatus &s) {
         s.activityLit = true;
         s.activityText = QStringLiteral("PETCT_0001");
         // The text carries the number of issues, two in this case.
         s.noticesShown = true;
         s.noticesText = QStringLiteral("2 import notices");
     }},
    {"SnapshotMessageWithoutAFileOffersNoCopy",
     [](Workspace &library, Workspace &) { library.snapshotMessage.set(QStringLiteral("Snapshot failed")); }, false,
     [](StudyStatus &s) {
         // saveCopyShown stays false because lastSnapshot is empty: a copy is offered only when
         // there is both a message and a file.
         s.snapshotShown = true;
         s.snapshotText = QStringLiteral("Snapshot failed");
     }},
    {"SnapshotSavedOffersACopy",
     [](Workspace &library, Workspace &) {
         library.snapshotMessage.set(QStringLiteral("Saved Snapshot 1"));
         library.lastSnapshot.set(QStringLiteral("/tmp/snapshot-1.dcm"));
     },
     false,
     [](StudyStatus &s) {
         s.snapshotShown = true;
         s.snapshotText = QStringLiteral("Saved Snapshot 1");
         s.saveCopyShown = true;
     }},
    {"APressThatDrewNothingSaysWhyInPlaceOfTheSnapshot",
     [](Workspace &library, Workspace &) {
         library.snapshotMessage.set(QStringLiteral("Saved Snapshot 1"));
         library.lastSnapshot.set(QStringLiteral("/tmp/snapshot-1.dcm"));
         library.marks().inputHint.set(QStringLiteral("Length is drawn on slice panes"));
     },
     false,
     [](StudyStatus &s) {
         // The hint wins over the snapshot message, and the copy button goes with that message
         // although lastSnapshot is still set.
         s.snapshotShown = true;
         s.snapshotText = QStringLiteral("Length is drawn on slice panes");
     }},
    {"SnapshotFileWithoutItsMessageOffersNoCopy",
     [](Workspace &library, Workspace &) { library.lastSnapshot.set(QStringLiteral("/tmp/snapshot-1.dcm")); }, false,
     [](StudyStatus &) {}},
    {"AlignedComparisonOfTheVisibleTab",
     [](Workspace &, Workspace &tab) {
         // Comparing with an offset set is what shows the alignment line; the next case leaves out
         // the offset alone.
         tab.rows().comparing.set(true);
         tab.rows().scanOffset.set(12.5f);
         tab.rows().scanAlignment.set(QStringLiteral("Aligned by 12.5 mm"));
     },
     true,
     [](StudyStatus &s) {
         s.alignmentShown = true;
         s.alignmentText = QStringLiteral("Aligned by 12.5 mm");
     }},
    {"ComparisonNotYetAlignedShowsNoAlignment",
     [](Workspace &, Workspace &tab) {
         // Without scanOffset the line stays hidden, but the text is still passed on, so only
         // alignmentText changes from the baseline.
         tab.rows().comparing.set(true);
         tab.rows().scanAlignment.set(QStringLiteral("Aligned by 12.5 mm"));
     },
     true, [](StudyStatus &s) { s.alignmentText = QStringLiteral("Aligned by 12.5 mm"); }},
    {"AlignmentOfTheMainWorkspaceWhileATabShows",
     [](Workspace &library, Workspace &) {
         // The main workspace is aligned while the visible tab is not, so neither the flag nor the
         // text may reach the status.
         library.rows().comparing.set(true);
         library.rows().scanOffset.set(12.5f);
         library.rows().scanAlignment.set(QStringLiteral("Aligned by 12.5 mm"));
     },
     true, [](StudyStatus &) {}},
};

// Names each test after its case instead of its index, for example
// States/StudyStatusTest.ShowsWhatTheStudyStateHolds/NoStudy.
INSTANTIATE_TEST_SUITE_P(States, StudyStatusTest, ::testing::ValuesIn(statusCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
