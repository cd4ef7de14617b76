// Deleting and merging studies from the launcher without a window: the
// confirmations' texts, what "Cancel" and the delete do to the catalogue and
// the launcher state, the merge's success and refusal, and the comparison
// launched from the "Compare With" sheet.

#include "LauncherFixture.h"

#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherMerging.h"
#include "platform/FileLock.h"
#include "support/EventLoop.h"

#include <QSignalSpy>

using namespace launchertest;

namespace {

// Builds a study whose other ids and paths derive from its own: A gets the series A.s, the image
// A.s.1 and the file /studies/A/1.dcm. Nothing is written to disk.
StudyRecord deletionStudy(const QString &id, const QString &patientID, const QString &date)
{
    StudyRecord record = study(id, QStringLiteral("Patient ") + patientID, date);
    record.patientID = patientID;
    record.title = QStringLiteral("Bone scan");
    SeriesIndex series;
    series.id = id + QStringLiteral(".s");
    series.name = QStringLiteral("Whole body");
    series.modality = QStringLiteral("NM");
    const QString file = QStringLiteral("/studies/") + id + QStringLiteral("/1.dcm");
    series.images.insert(id + QStringLiteral(".s.1"), {file, 1, 1});
    // The same path as in the image above, so the record's file list and its series agree.
    record.files.insert(file);
    SeriesTable table;
    table.insert(series.id, series);
    record.series = table;
    return record;
}

// Starts each test with four studies: A, B and C belong to patient P1, and D to P2, so a merge
// that includes D has to be refused.
class LauncherDeletion : public LauncherFixture
{
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        catalogue({deletionStudy(QStringLiteral("A"), QStringLiteral("P1"), QStringLiteral("2024-03-01")),
                   deletionStudy(QStringLiteral("B"), QStringLiteral("P1"), QStringLiteral("2024-02-01")),
                   deletionStudy(QStringLiteral("C"), QStringLiteral("P1"), QStringLiteral("2024-01-01")),
                   deletionStudy(QStringLiteral("D"), QStringLiteral("P2"), QStringLiteral("2023-01-01"))});
        // The merge re-reads each study's files: here its own series again.
        database.setScanner([](const QString &folder, const StudyImport::Request &request) {
            StudyImport result;
            const QString id = request.expectedStudy.value_or(QString());
            // The patient is P1 for whichever study is scanned, which suits the one merge here
            // that goes through, that of A, B and C.
            StudyRecord entry = deletionStudy(id, QStringLiteral("P1"), QString());
            entry.folder = folder;
            result.catalog.emplace(id, entry);
            return result;
        });
    }

    // Keeps the order of the ids passed in, not that of the worklist, which matters for a merge
    // because the first record receives the others. Unknown ids are skipped, so front() on the
    // result needs an id that is catalogued.
    std::vector<StudyRecord> records(const QStringList &ids) const
    {
        std::vector<StudyRecord> found;
        for (const QString &id : ids)
            for (const StudyRecord &record : database.worklist())
                if (record.id == id)
                    found.push_back(record);
        return found;
    }

    QStringList worklistIDs() const
    {
        QStringList ids;
        for (const StudyRecord &record : database.worklist())
            ids.append(record.id);
        return ids;
    }
};

TEST_F(LauncherDeletion, TheConfirmationSpeaksOfOneOrSeveralStudies)
{
    EXPECT_EQ(LauncherDeleting::deleteTitle(1), QStringLiteral("Delete study from the database?"));
    EXPECT_EQ(LauncherDeleting::deleteMessage(1),
              QStringLiteral("1 selected study\nThe original DICOM files stay in their folder."));
    EXPECT_EQ(LauncherDeleting::deleteButton(1), QStringLiteral("Delete Study"));
    EXPECT_EQ(LauncherDeleting::deleteTitle(3), QStringLiteral("Delete selected studies from the database?"));
    // Takes the text before the line break, so the count is compared without the sentence on the
    // files.
    EXPECT_EQ(LauncherDeleting::deleteMessage(3).section(QLatin1Char('\n'), 0, 0), QStringLiteral("3 selected studies"));
    EXPECT_EQ(LauncherDeleting::deleteButton(3), QStringLiteral("Delete Studies"));
    EXPECT_EQ(LauncherDeleting::deleteMessage(1234).section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("1234 selected studies"))
        << "a plain number, never grouped";
}

TEST_F(LauncherDeletion, CancelKeepsTheStudiesAndEmptiesTheList)
{
    state.listing().setSelection({QStringLiteral("A"), QStringLiteral("B")});
    QSignalSpy changed(&state.deleting(), &LauncherDeleting::deletionChanged);
    state.deleting().requestDeletion();
    EXPECT_TRUE(state.deleting().deletePresented());
    ASSERT_EQ(state.deleting().studiesToDelete().size(), 2u);
    // The selection is a set without an order of its own, so the order of this list has to come
    // from the worklist.
    EXPECT_EQ(state.deleting().studiesToDelete()[0].id, QStringLiteral("A")) << "worklist order";
    state.deleting().dismissDeletion();
    // Closing the confirmation and giving up the deletion are two calls. After both, the list is
    // empty and the four studies are still catalogued.
    state.deleting().cancelDeletion();
    EXPECT_FALSE(state.deleting().deletePresented());
    EXPECT_TRUE(state.deleting().studiesToDelete().empty());
    EXPECT_EQ(worklistIDs().size(), 4);
    // At least one signal for opening and one for closing; more are allowed.
    EXPECT_GE(changed.count(), 2);
}

TEST_F(LauncherDeletion, NothingSelectedAsksNothing)
{
    QSignalSpy changed(&state.deleting(), &LauncherDeleting::deletionChanged);
    state.deleting().requestDeletion();
    // The second way in, with the list passed directly. Like the request without a selection, it
    // must not even emit a signal.
    state.deleting().askToDelete({});
    EXPECT_FALSE(state.deleting().deletePresented());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(LauncherDeletion, DeletingTheFocusedExpandedStudyClearsItsTraces)
{
    state.listing().toggleExpanded(QStringLiteral("B"));
    // D is expanded too, to show that the deletion clears the traces of B and leaves those of
    // other studies alone.
    state.listing().toggleExpanded(QStringLiteral("D"));
    state.listing().setSelection({QStringLiteral("B")});
    // Selecting a single study also gives it the focus, which the deletion then has to clear.
    ASSERT_EQ(state.listing().focusedStudy(), QStringLiteral("B"));
    state.deleting().requestDeletion();
    state.deleting().deleteStudies();
    // The confirmation closes at once, before the spin below waits for the study to leave the
    // worklist.
    EXPECT_FALSE(state.deleting().deletePresented());
    EXPECT_TRUE(state.deleting().studiesToDelete().empty());
    ASSERT_TRUE(testloop::spinUntil([this] { return worklistIDs().size() == 3; }));
    EXPECT_EQ(worklistIDs(), (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D")}));
    EXPECT_FALSE(state.listing().focusedStudy());
    EXPECT_EQ(state.listing().expanded(), QSet<QString>{QStringLiteral("D")});
    EXPECT_FALSE(state.status().message()) << "nothing went wrong: no message, not even an empty one";
}

TEST_F(LauncherDeletion, AFailedWriteKeepsTheStudiesAndShowsTheError)
{
    // Shortens the wait for the lock, so the write gives up after 20 ms. It is set before the
    // deletion begins.
    database.setLockWait(std::chrono::milliseconds(20));
    // Takes the catalogue's own lock file and holds it until the test ends, so the deletion cannot
    // write.
    FileLock held(database.file() + QStringLiteral(".lock"));
    ASSERT_TRUE(held.lock(std::chrono::milliseconds(0)));
    state.listing().setSelection({QStringLiteral("A")});
    state.listing().toggleExpanded(QStringLiteral("A"));
    state.deleting().askToDelete(records({QStringLiteral("A")}));
    state.deleting().deleteStudies();
    // The message marks the end here, since the worklist keeps its size when the write fails.
    ASSERT_TRUE(testloop::spinUntil([this] { return state.status().message().has_value(); }));
    EXPECT_TRUE(state.status().message()->contains(QStringLiteral("Studies.json")))
        << state.status().message()->toStdString();
    EXPECT_EQ(worklistIDs().size(), 4);
    // Focus and expansion are cleared only once the deletion is written, so after a failure the
    // row looks as it did before.
    EXPECT_EQ(state.listing().focusedStudy(), QStringLiteral("A"));
    EXPECT_TRUE(state.listing().expanded().contains(QStringLiteral("A")));
}

TEST_F(LauncherDeletion, MergingSelectsAndFocusesTheReceivingStudy)
{
    // B stands first and so receives the others, although A is newer. The message names it by its
    // title and date.
    const std::vector<StudyRecord> three = records({QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")});
    EXPECT_EQ(LauncherMerging::mergeTitle(three.size()), QStringLiteral("Merge 3 selected studies?"));
    EXPECT_EQ(LauncherMerging::mergeMessage(three),
              QStringLiteral("All series will appear under Bone scan (2024-02-01). The original DICOM files keep "
                             "their study identifiers."));
    // B is left out of the selection on purpose: finding it selected afterwards proves that the
    // merge did it.
    state.listing().setSelection({QStringLiteral("A"), QStringLiteral("C")});
    state.merging().merge(three);
    EXPECT_TRUE(state.status().busy());
    ASSERT_TRUE(testloop::spinUntil([this] { return !state.status().busy(); }));
    EXPECT_FALSE(state.status().message()) << state.status().message().value_or(QString()).toStdString();
    EXPECT_EQ(state.listing().selection(), QSet<QString>{QStringLiteral("B")});
    EXPECT_EQ(state.listing().focusedStudy(), QStringLiteral("B"));
    // A and C have gone into B, and D was not part of the merge.
    EXPECT_EQ(worklistIDs(), (QStringList{QStringLiteral("B"), QStringLiteral("D")}));
}

TEST_F(LauncherDeletion, AMergeRefusalGoesToTheStatusLine)
{
    state.listing().setSelection({QStringLiteral("A"), QStringLiteral("D")});
    // A belongs to P1 and D to P2. The refusal arrives as the status message and changes neither
    // the selection nor the catalogue.
    state.merging().merge(records({QStringLiteral("A"), QStringLiteral("D")}));
    ASSERT_TRUE(testloop::spinUntil([this] { return !state.status().busy(); }));
    EXPECT_EQ(state.status().message(),
              QStringLiteral("The patient identifiers must match before these studies can be merged."));
    EXPECT_EQ(state.listing().selection(), (QSet<QString>{QStringLiteral("A"), QStringLiteral("D")}));
    EXPECT_EQ(worklistIDs().size(), 4);
}

TEST_F(LauncherDeletion, APairWithAStudyDeletedMeanwhileLaunchesNothing)
{
    QStringList requested;
    // Records the request and never answers, so a launch that did start would show both in the
    // list and as a status that stays busy.
    state.launching().studyLoader = [&requested](const StudyRecord &record, QObject *,
                                                 std::function<void(StudyImport)>) { requested.append(record.id); };
    state.launching().setCompareRecord(records({QStringLiteral("C")}).front());
    ASSERT_TRUE(state.launching().compareRecord());
    state.launching().setCompareRecord(std::nullopt);
    EXPECT_FALSE(state.launching().compareRecord());
    // A copy of D under an id the worklist does not have, which is how a study looks once it is
    // deleted.
    StudyRecord gone = records({QStringLiteral("D")}).front();
    gone.id = QStringLiteral("gone");
    state.launching().launchPair(gone, records({QStringLiteral("A")}).front());
    // The same study on both sides is no pair either, even though it is catalogued.
    state.launching().launchPair(records({QStringLiteral("A")}).front(), records({QStringLiteral("A")}).front());
    EXPECT_FALSE(state.status().busy());
    EXPECT_TRUE(requested.isEmpty());
}

} // namespace
