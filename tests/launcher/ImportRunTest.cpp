/*
 * Drives import runs from their start to the closing summary, with an importer whose outcome for
 * each item is scripted by the test. A test fills the scripts by item path, starts a run, spins
 * the event loop until the status is no longer busy, and then reads the message, the selection and
 * the worklist. Two promises let a test hold the importer inside an item while it cancels, moves
 * the catalogue or destroys the launcher state. The last test leaves the run out and calls the
 * database importer on real files.
 */
#include "LauncherFixture.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "launcher/ImportRun.h"
#include "platform/FileSystem.h"
#include "support/EventLoop.h"
#include "support/PetCtStudy.h"

#include <QDir>
#include <QSignalSpy>

#include <future>
#include <map>

using namespace launchertest;

namespace {

// What the injected importer does for one item.
struct Scripted {
    QStringList studies;       // ids of the catalogue records it returns
    QStringList issues;
    std::optional<QString> failure; // thrown as ImportError
    bool waitForRelease = false;    // blocks until released, then honours a stop
};

// Both promises work once: a second set_value or get_future throws std::future_error. So at most
// one item per test may wait for release.
class ImportRuns : public LauncherFixture
{
protected:
    // The returned closure captures this fixture, so no worker may still be running it when the
    // fixture is destroyed.
    ImportRun::Importer importer()
    {
        return [this](const QString &item, const StationConfiguration &, std::stop_token stop,
                      const ImportProgressReport &progress) {
            // An item without a script makes at() throw, so a mistyped path cannot pass for an
            // item with no studies.
            const Scripted script = scripts.at(item);
            progress(ImportProgress{ImportProgress::Stage::reading, 1, 2});
            if (script.waitForRelease) {
                started.set_value();
                release.get_future().wait();
            }
            // Tested after the wait, so that a stop requested while the item was held is seen. It
            // comes before the scripted failure, so a stopped item ends as Cancelled even if it
            // was also due to fail.
            if (stop.stop_requested())
                throw Cancelled{};
            if (script.failure)
                throw ImportError(*script.failure);
            StudyImport result;
            for (const QString &id : script.studies) {
                StudyRecord record = study(id, QStringLiteral("Pat ") + id);
                record.files = {QStringLiteral("/f/") + id};
                result.catalog[id] = record;
            }
            result.issues = script.issues;
            return result;
        };
    }

    ImportRun *run(const QStringList &items) { return ImportRun::start(state, items, importer(), StationConfiguration()); }

    // Spins instead of blocking, because results are ingested on this thread and a blocked thread
    // would never let the run finish.
    bool ended() { return testloop::spinUntil([this] { return !state.status().busy(); }); }

    // Read by the importer while a run is going, so it is filled before the run starts.
    std::map<QString, Scripted> scripts;
    std::promise<void> started;
    std::promise<void> release;
};

TEST_F(ImportRuns, TheFourSummaries)
{
    // Case 1 gets A from both items and still counts 2 studies, not 3. In case 2 the thrown
    // failure becomes the one notice. Case 3 has two notices but quotes just the first, and case 4
    // has none, which leaves the summary ending in a space.
    const struct {
        std::vector<Scripted> items;
        QString message;
        QSet<QString> selected;
    } cases[] = {
        {{{{QStringLiteral("A"), QStringLiteral("B")}, {}, {}, false}, {{QStringLiteral("A")}, {}, {}, false}},
         QStringLiteral("Indexed 2 studies."),
         {QStringLiteral("A"), QStringLiteral("B")}},
        {{{{QStringLiteral("A")}, {}, {}, false}, {{}, {}, QStringLiteral("Could not read the archive."), false}},
         QStringLiteral("Indexed 1 study. 1 import notice."),
         {QStringLiteral("A")}},
        {{{{}, {QStringLiteral("x.dcm · Not DICOM")}, {}, false}, {{}, {}, QStringLiteral("Gone."), false}},
         QStringLiteral("No DICOM studies found. x.dcm · Not DICOM"),
         {}},
        {{{{}, {}, {}, false}}, QStringLiteral("No DICOM studies found. "), {}},
    };
    // The cases share one database and one launcher state. The empty selection expected after
    // cases 3 and 4 therefore shows that a run without studies clears what case 2 had selected.
    for (const auto &c : cases) {
        QStringList items;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const QString item = QStringLiteral("/items/%1").arg(i);
            scripts[item] = c.items[i];
            items.append(item);
        }
        ASSERT_NE(run(items), nullptr);
        EXPECT_TRUE(state.status().busy());
        EXPECT_EQ(run(items), nullptr); // one run at a time
        ASSERT_TRUE(ended());
        EXPECT_EQ(state.status().message(), c.message);
        EXPECT_EQ(state.listing().selection(), c.selected);
    }
    // Case 1 stored A and B, and case 2 imported A again: the same id takes the place of the old
    // record instead of adding a third.
    EXPECT_EQ(database.worklist().size(), 2u);
}

// The notices of a run stay with its summary, so that the launcher can open
// them; any later message drops them, and with them their sheet.
TEST_F(ImportRuns, TheNoticesStayWithTheSummaryThatAnnouncesThem)
{
    scripts[QStringLiteral("/items/0")] = {{QStringLiteral("A")}, {QStringLiteral("x.dcm · Not DICOM")}, {}, false};
    scripts[QStringLiteral("/items/1")] = {{}, {}, QStringLiteral("Could not read the archive."), false};
    ASSERT_NE(run({QStringLiteral("/items/0"), QStringLiteral("/items/1")}), nullptr);
    ASSERT_TRUE(ended());
    EXPECT_EQ(state.status().message(), QStringLiteral("Indexed 1 study. 2 import notices."));
    // Issues an importer returns and the failure it throws end in one list, in the order of the
    // items.
    EXPECT_EQ(state.status().importNotices(),
              (QStringList{QStringLiteral("x.dcm · Not DICOM"), QStringLiteral("Could not read the archive.")}));
    EXPECT_FALSE(state.status().importNoticesShown());
    state.status().setImportNoticesShown(true);
    EXPECT_TRUE(state.status().importNoticesShown());

    state.status().setMessage(QStringLiteral("Attached report.docx"));
    EXPECT_TRUE(state.status().importNotices().isEmpty());
    EXPECT_FALSE(state.status().importNoticesShown()) << "the sheet closes with its notices";
    state.status().setImportNoticesShown(true);
    EXPECT_FALSE(state.status().importNoticesShown()) << "nothing to show";
}

TEST_F(ImportRuns, AMovedCatalogueEndsTheRunSilently)
{
    scripts[QStringLiteral("/1")] = {{QStringLiteral("A")}, {}, {}, true};
    scripts[QStringLiteral("/2")] = {{QStringLiteral("B")}, {}, {}, false};
    scripts[QStringLiteral("/3")] = {{QStringLiteral("C")}, {}, {}, false};
    // An earlier message is set so that the check for no message at the end proves that the run
    // removed it.
    state.status().setMessage(QStringLiteral("before"));
    ASSERT_NE(run({QStringLiteral("/1"), QStringLiteral("/2"), QStringLiteral("/3")}), nullptr);
    started.get_future().wait();
    // Has to fall between the two promises: item 1 is then in progress for the old catalogue, and
    // its result comes back when the database already points to another file. A must not be
    // written there, and B and C must not follow.
    database.setFile(folder.filePath(QStringLiteral("moved/Studies.json")));
    release.set_value();
    ASSERT_TRUE(ended());
    EXPECT_FALSE(state.status().message());
    EXPECT_TRUE(database.worklist().empty());
    EXPECT_TRUE(state.listing().selection().isEmpty());
}

// The three items stand for the three states at a cancel: A is already indexed, B is held in the
// importer, and C has not begun.
TEST_F(ImportRuns, CancelKeepsWhatWasIndexedAndSkipsTheRest)
{
    scripts[QStringLiteral("/1")] = {{QStringLiteral("A")}, {}, {}, false};
    scripts[QStringLiteral("/2")] = {{QStringLiteral("B")}, {}, {}, true};
    scripts[QStringLiteral("/3")] = {{QStringLiteral("C")}, {}, {}, false};
    ImportRun *running = run({QStringLiteral("/1"), QStringLiteral("/2"), QStringLiteral("/3")});
    ASSERT_NE(running, nullptr);
    QSignalSpy progress(running, &ImportRun::progressChanged);
    // Item 1 is ingested on this thread before item 2 starts: wait by spinning.
    std::future<void> second = started.get_future();
    // The future is taken once and polled with a zero wait, which keeps the event loop turning
    // between polls.
    ASSERT_TRUE(testloop::spinUntil(
        [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // The importer reports its progress before it sets the promise, but the status may lag behind,
    // so this spins as well. Items are counted from 1: the second of three is item 2, and its name
    // is the last part of the path "/2".
    ASSERT_TRUE(
        testloop::spinUntil([&] { return running->status().item == 2 && running->status().progress.done == 1; }));
    EXPECT_EQ(running->status().items, 3);
    EXPECT_EQ(running->status().itemName, QStringLiteral("2"));
    // The cancel comes before the release. The other way round, the importer could pass its stop
    // check first and B would be indexed too.
    running->cancel();
    release.set_value();
    ASSERT_TRUE(ended());
    EXPECT_EQ(state.status().message(), QStringLiteral("Import cancelled. Indexed 1 study."));
    EXPECT_EQ(state.listing().selection(), QSet<QString>{QStringLiteral("A")});
    ASSERT_EQ(database.worklist().size(), 1u);
    // With nothing indexed, the sentence with the count is left out.
    EXPECT_EQ(ImportRun::cancelledSummary(0), QStringLiteral("Import cancelled."));
}

// Studies count once the catalogue that lists them is written: a write that
// fails (a read-only or full disk) counts none, and the status line under
// the database's alert says so instead of a number of studies indexed.
TEST_F(ImportRuns, StudiesWhoseCatalogueIsNotWrittenAreNotCounted)
{
    scripts[QStringLiteral("/1")] = {{QStringLiteral("A")}, {}, {}, false};
    {
        // The injected failure lasts until the end of this block, so it covers the whole run,
        // including the write of the catalogue.
        const FileSystem::InjectedWriteFailure readOnly(EROFS, QStringLiteral("Studies.json"));
        ASSERT_NE(run({QStringLiteral("/1")}), nullptr);
        ASSERT_TRUE(ended());
    }
    ASSERT_TRUE(state.status().message());
    // The failed write is quoted where the first notice stands in a summary without studies, so
    // the text after the prefix equals the database's own error.
    EXPECT_EQ(*state.status().message(),
              QStringLiteral("No DICOM studies found. The file \u201CStudies.json\u201D could not be "
                             "saved (Read-only file system)."));
    EXPECT_EQ(database.error(), QStringLiteral("The file \u201CStudies.json\u201D could not be saved (Read-only file "
                                               "system)."));
    EXPECT_TRUE(state.listing().selection().isEmpty());
    EXPECT_TRUE(database.worklist().empty());
}

TEST_F(ImportRuns, TheLauncherGoingStopsTheRun)
{
    scripts[QStringLiteral("/1")] = {{QStringLiteral("A")}, {}, {}, true};
    // Atomic because the importer sets it on a worker thread while this thread polls it.
    std::atomic<bool> stopped = false;
    auto inner = importer();
    // A second launcher state on the heap, which can be destroyed in the middle of a run while the
    // fixture's own state and database live on.
    auto *owner = new LauncherState(model, database, filters, albumKey, byName);
    ASSERT_NE(ImportRun::start(
                  *owner, {QStringLiteral("/1")},
                  [&](const QString &item, const StationConfiguration &configuration, std::stop_token stop,
                      const ImportProgressReport &progress) {
                      try {
                          return inner(item, configuration, stop, progress);
                      } catch (const Cancelled &) {
                          // Notes the stop and throws again, so the run sees the same exception as
                          // without the wrapper.
                          stopped = true;
                          throw;
                      }
                  },
                  StationConfiguration()),
              nullptr);
    started.get_future().wait();
    // Deleted while the importer is still held, so the destructor must ask for the stop without
    // waiting for the worker: the release comes on the next line, and a wait here would never end.
    delete owner;
    release.set_value();
    ASSERT_TRUE(testloop::spinUntil([&] { return stopped.load(); }));
    // The importer uses locals of this test by reference, so the pool has to be idle before they
    // go. Handling the queued events afterwards gives a late result its chance to reach the
    // worklist, which must stay empty.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(database.worklist().empty());
}

// The real importer: progress through the reading stage, and a cancelled
// run leaves no work folder behind.
TEST_F(ImportRuns, TheDatabaseImporterReportsReadingAndCleansUpWhenStopped)
{
    QTemporaryDir source;
    ASSERT_TRUE(dicomtest::writePetCtStudy(source.path()));
    const qsizetype files = QDir(source.path()).entryList(QDir::Files).size();
    ASSERT_GT(files, 0);
    StationConfiguration configuration;
    configuration.databasePath = folder.filePath(QStringLiteral("db"));
    configuration.importMode = QString::fromLatin1(DatabaseFiles::copyIntoDatabase);

    std::vector<ImportProgress> seen;
    // Guards the list in case progress is reported from several threads at once.
    std::mutex mutex;
    const StudyImport result = DatabaseFiles::importFiles(source.path(), configuration, {},
                                                          [&](const ImportProgress &progress) {
                                                              const std::lock_guard lock(mutex);
                                                              seen.push_back(progress);
                                                          });
    EXPECT_EQ(result.catalog.size(), 1u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().stage, ImportProgress::Stage::finding);
    // Searched from the back, since storing reports follow the reading ones. The last reading
    // report must have reached the number of files in the folder.
    const auto last = std::find_if(seen.rbegin(), seen.rend(), [](const ImportProgress &p) {
        return p.stage == ImportProgress::Stage::reading;
    });
    ASSERT_NE(last, seen.rend());
    EXPECT_EQ(last->done, files);
    EXPECT_EQ(last->total, files);
    EXPECT_EQ(seen.back(), (ImportProgress{ImportProgress::Stage::storing, 1, 1}));

    // Work folders go to a temporary folder of this test alone.
    QTemporaryDir temporary;
    const QByteArray previous = qgetenv("TMPDIR");
    // The variable holds for the whole process, so the old value is put back before the checks
    // below, whether or not the import threw.
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    const auto leftovers = [&temporary] {
        return QDir(temporary.path()).entryList({QStringLiteral("tarnwell-import-*")}, QDir::AllEntries | QDir::Hidden);
    };
    std::stop_source stop;
    bool cancelled = false;
    try {
        DatabaseFiles::importFiles(source.path(), configuration, stop.get_token(), [&](const ImportProgress &progress) {
            // The stop comes from inside the progress callback at the third file, so the import is
            // interrupted while reading. A study of fewer than three files would never trigger it.
            if (progress.stage == ImportProgress::Stage::reading && progress.done == 3)
                stop.request_stop();
        });
    } catch (const Cancelled &) {
        cancelled = true;
    }
    // qgetenv gives an empty array for an unset variable too, so an empty value is restored by
    // unsetting it.
    if (previous.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

} // namespace
