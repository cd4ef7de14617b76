/*
 * Runs the storage page against a real study database in a temporary folder, with the file manager
 * and the disk usage computation replaced by recorders. Moving the folder, rebuilding the index
 * and clearing thumbnails report through the shared form, whose message and working flag the tests
 * read. Rebuilds and usage computations finish later, so tests spin the event loop until a
 * condition holds before they check the outcome. The usage runs only while the page is shown, and
 * the fixture's long period keeps its repeats out of the counts.
 */
#include "settings/StoragePage.h"

#include "database/StudyDatabase.h"
#include "launcher/LauncherThumbnailCache.h"
#include "platform/DesktopOpener.h"
#include "settings/SettingsFixture.h"
#include "support/CatalogueSaving.h"
#include "support/EventLoop.h"
#include "support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace settingstest;

namespace {

// The record names a file that is not created on disk, so the study can be listed and counted but
// a rebuild cannot read it.
StudyRecord storageStudy(const QString &id, const QString &folder)
{
    StudyRecord record;
    record.id = id;
    record.patient = QStringLiteral("Doe John");
    record.folder = folder;
    record.files.insert(folder + QStringLiteral("/missing-") + id + QStringLiteral(".dcm"));
    record.importedAt = 7.5e8;
    return record;
}

// Creates the folder if needed. A failed open or a write of no bytes gives false, which the
// callers assert on, so a test does not go on with a catalogue that was never written.
bool writeCatalogue(const QString &folder, const std::vector<StudyRecord> &records)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/Studies.json"));
    return file.open(QIODevice::WriteOnly) && file.write(StudyRecord::encodeCatalogue(records)) > 0;
}

// Records the requested path and reports success without opening anything on the desktop.
class RecordingOpener final : public DesktopOpener
{
public:
    bool openFolder(const QString &path) override
    {
        opened.append(path);
        return true;
    }
    QStringList opened;
};

// The usage of a folder as the page asks for it, counted; "<folder> used".
struct ScriptedUsage {
    QString operator()(const QString &folder)
    {
        // The page computes the usage away from the test's thread while the test polls the
        // counters, so each access to the list takes the lock.
        const std::lock_guard lock(mutex);
        folders.append(folder);
        return folder + QStringLiteral(" used");
    }
    int calls()
    {
        const std::lock_guard lock(mutex);
        return int(folders.size());
    }
    QString last()
    {
        // Gives a null string before the first call, because taking the last item of an empty list
        // is not allowed.
        const std::lock_guard lock(mutex);
        return folders.isEmpty() ? QString() : folders.last();
    }
    std::mutex mutex;
    QStringList folders;
};

class StoragePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dicomtest::ensureCoreApplication();
        oldFolder = store.folder.filePath(QStringLiteral("old"));
        // The catalogue must be on disk, and its folder stored as the database path, before the
        // database opens it. Every test then starts with one study and a matching record.
        ASSERT_TRUE(writeCatalogue(oldFolder, {storageStudy(QStringLiteral("1.2.3"), linked())}));
        store.change([this](StationConfiguration &r) { r.databasePath = oldFolder; });
        database = std::make_unique<StudyDatabase>(oldFolder + QStringLiteral("/Studies.json"), store.defaults);
        ASSERT_FALSE(database->error().has_value());
        // The page is given the form, the database, the cache and the opener to work with. They
        // are declared before it in the fixture, so they are destroyed after it.
        page = std::make_unique<StoragePage>(
            form, StoragePage::Services{*database, thumbnails, opener,
                                        [this](const QString &folder) { return usage(folder); }, interval});
    }

    QString linked() const { return store.folder.filePath(QStringLiteral("linked")); }
    StationConfiguration record() const { return store.preferences.configuration(); }

    Store store;
    PreferencesForm form{store.preferences, store.defaults};
    QString oldFolder;
    std::unique_ptr<StudyDatabase> database;
    LauncherThumbnailCache thumbnails;
    RecordingOpener opener;
    ScriptedUsage usage;
    // Long enough that only the restarts compute again within a test.
    std::chrono::milliseconds interval{3600 * 1000};
    std::unique_ptr<StoragePage> page;
};

} // namespace

TEST_F(StoragePageTest, WhileIndexingNoRebuildAndNoMove)
{
    EXPECT_TRUE(page->rebuildEnabled());
    // Sets the flag directly, which holds the indexing state for the whole test without a real
    // rebuild that could end midway.
    database->setIndexing(true);
    EXPECT_FALSE(page->rebuildEnabled());
    const QString newFolder = store.folder.filePath(QStringLiteral("new"));
    QDir().mkpath(newFolder);
    page->chooseFolder(newFolder);
    EXPECT_EQ(form.message(), QStringLiteral("Wait for indexing to finish before changing folders."));
    EXPECT_EQ(record().databasePath, oldFolder);
    EXPECT_EQ(database->file(), oldFolder + QStringLiteral("/Studies.json"));
    // A rebuild asked for now starts nothing.
    page->rebuild();
    EXPECT_FALSE(form.working());
}

TEST_F(StoragePageTest, AnEmptyFolderTakesTheCatalogueAndTheUsageIsComputedAgainAtOnce)
{
    page->setShown(true);
    ASSERT_TRUE(testloop::spinUntil([&] { return !form.usage().isEmpty(); }));
    // The folder reaches the usage function with a trailing slash, so the recorded text reads as
    // the path, then "/ used".
    EXPECT_EQ(form.usage(), QDir(oldFolder).absolutePath() + QStringLiteral("/ used"));
    EXPECT_EQ(page->studyCountText(), QStringLiteral("1 study"));

    const QString newFolder = store.folder.filePath(QStringLiteral("new"));
    QDir().mkpath(newFolder);
    // The new folder exists but holds no catalogue, so the present one is carried over and the
    // count stays at one study.
    page->chooseFolder(newFolder);
    EXPECT_TRUE(form.message().isEmpty());
    EXPECT_EQ(record().databasePath, newFolder);
    EXPECT_EQ(database->file(), newFolder + QStringLiteral("/Studies.json"));
    EXPECT_TRUE(QFile::exists(newFolder + QStringLiteral("/Studies.json")));
    EXPECT_EQ(page->studyCountText(), QStringLiteral("1 study"));
    EXPECT_EQ(page->folderText(), newFolder);
    // The first result is already on the form, so waiting for any text would pass too early; the
    // wait is for the new folder's text.
    ASSERT_TRUE(testloop::spinUntil([&] { return form.usage() == newFolder + QStringLiteral("/ used"); }))
        << form.usage().toStdString();
    EXPECT_EQ(usage.calls(), 2) << "once at the start, once for the new folder, none from the period";
}

TEST_F(StoragePageTest, AnAdoptedCatalogueShowsItsCountInOneWordingForAnyNumber)
{
    const QString twoFolder = store.folder.filePath(QStringLiteral("two"));
    ASSERT_TRUE(writeCatalogue(twoFolder, {storageStudy(QStringLiteral("2.1"), linked()),
                                           storageStudy(QStringLiteral("2.2"), linked())}));
    // This folder has a catalogue of its own, which replaces the open one: the count goes from one
    // study to two and is not added up to three.
    page->chooseFolder(twoFolder);
    EXPECT_TRUE(form.message().isEmpty()) << form.message().toStdString();
    EXPECT_EQ(page->studyCountText(), QStringLiteral("2 studies"));
    EXPECT_EQ(record().databasePath, twoFolder);

    const QString oneFolder = store.folder.filePath(QStringLiteral("one"));
    ASSERT_TRUE(writeCatalogue(oneFolder, {storageStudy(QStringLiteral("3.1"), linked())}));
    page->chooseFolder(oneFolder);
    EXPECT_EQ(page->studyCountText(), QStringLiteral("1 study"));
}

TEST_F(StoragePageTest, AFolderWithADamagedCatalogueReachesTheAlertAndChangesNothing)
{
    const QString damaged = store.folder.filePath(QStringLiteral("damaged"));
    QDir().mkpath(damaged);
    QFile file(damaged + QStringLiteral("/Studies.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The JSON breaks off inside an object, so it cannot be parsed. Closing the file below makes
    // sure the bytes are on disk before the page reads them.
    file.write("[{\"id\": 3");
    file.close();
    page->chooseFolder(damaged);
    EXPECT_FALSE(form.message().isEmpty());
    EXPECT_EQ(record().databasePath, oldFolder);
    EXPECT_EQ(page->studyCountText(), QStringLiteral("1 study"));
}

TEST_F(StoragePageTest, ARebuildThatCannotReadAStudyReportsTheDatabasesError)
{
    // Set up before the rebuild, so that a second message, such as a success text after the error,
    // would show in the count.
    QSignalSpy messages(&form, &PreferencesForm::messageChanged);
    EXPECT_EQ(page->rebuildButtonTitle(), QStringLiteral("Rebuild Database Index"));
    page->rebuild();
    EXPECT_TRUE(form.working());
    EXPECT_EQ(page->rebuildButtonTitle(), QStringLiteral("Rebuilding\u2026"));
    EXPECT_FALSE(page->rebuildEnabled());
    ASSERT_TRUE(testloop::spinUntil([&] { return !form.working(); }));
    EXPECT_EQ(form.message(), QStringLiteral("A study could not be read. Its original index was kept."));
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(page->rebuildEnabled());
    EXPECT_EQ(database->records().size(), 1u) << "the study's index is kept";
}

TEST_F(StoragePageTest, ARebuildOfAnEmptyCatalogueSaysTheIndexWasRebuilt)
{
    // With no studies left there is no unreadable file to fail on, so the rebuild can reach its
    // success message.
    ASSERT_TRUE(saveAndWait(*database, {}));
    page->rebuild();
    ASSERT_TRUE(testloop::spinUntil([&] { return !form.working(); }));
    EXPECT_EQ(form.message(), QStringLiteral("Index rebuilt."));
}

TEST_F(StoragePageTest, ARebuildOutlivesItsWindow)
{
    {
        // The form is declared first, so at the end of the block the page goes before the form it
        // refers to, while the database is still indexing. The usage function is left empty
        // because this page is not shown.
        auto gone = std::make_unique<PreferencesForm>(store.preferences, store.defaults);
        StoragePage short_lived(*gone, StoragePage::Services{*database, thumbnails, opener, {}, interval});
        short_lived.rebuild();
        EXPECT_TRUE(database->indexing());
    }
    // The rebuild ends in the database; its end reaches no form.
    ASSERT_TRUE(testloop::spinUntil([&] { return !database->indexing(); }));
    EXPECT_EQ(database->error(), QStringLiteral("A study could not be read. Its original index was kept."));
}

TEST_F(StoragePageTest, EveryClearEmptiesTheCacheAnnouncesItAndSaysSo)
{
    // The second clear follows a new insert, so the counts of two prove that announcement and
    // message come each time and not only for the first.
    QSignalSpy cleared(&thumbnails, &LauncherThumbnailCache::cleared);
    QSignalSpy messages(&form, &PreferencesForm::messageChanged);
    thumbnails.insert(QStringLiteral("a"), LauncherThumbnail{5, 5, 20, QByteArray(100, 'x')});
    thumbnails.insert(QStringLiteral("b"), LauncherThumbnail{5, 5, 20, QByteArray(100, 'y')});
    page->clearThumbnails();
    EXPECT_EQ(thumbnails.count(), 0);
    thumbnails.insert(QStringLiteral("c"), LauncherThumbnail{5, 5, 20, QByteArray(100, 'z')});
    page->clearThumbnails();
    EXPECT_EQ(thumbnails.count(), 0);
    EXPECT_EQ(cleared.count(), 2);
    EXPECT_EQ(messages.count(), 2);
    EXPECT_EQ(form.message(), QStringLiteral("Thumbnail cache cleared."));
    EXPECT_EQ(QString::fromLatin1(LauncherThumbnailCache::clearedNotification),
              QStringLiteral("quorrin.thumbnailCacheCleared"));
}

TEST_F(StoragePageTest, TheUsageRestartsWhenTheCountChangesAndOnlyWhileShown)
{
    // Brings the count from one to zero while the page is hidden; no computation may start from
    // that.
    ASSERT_TRUE(saveAndWait(*database, {}));
    EXPECT_EQ(usage.calls(), 0) << "nothing while the page is not shown";
    page->setShown(true);
    ASSERT_TRUE(testloop::spinUntil([&] { return usage.calls() == 1 && !form.usage().isEmpty(); }));
    // Zero to one changes the count, so the usage is computed a second time although the period is
    // far from over.
    ASSERT_TRUE(saveAndWait(*database, {storageStudy(QStringLiteral("4.1"), linked())}));
    EXPECT_EQ(page->studyCountText(), QStringLiteral("1 study"));
    ASSERT_TRUE(testloop::spinUntil([&] { return usage.calls() == 2; }));
    // The same count again restarts nothing.
    ASSERT_TRUE(saveAndWait(*database, {storageStudy(QStringLiteral("4.2"), linked())}));
    page->setShown(false);
    ASSERT_TRUE(saveAndWait(*database, {}));
    // Gives a computation started by mistake time to run before the count is checked again.
    testloop::spin(50);
    EXPECT_EQ(usage.calls(), 2);
}

TEST_F(StoragePageTest, TheUsageRepeatsEveryPeriodAndAStaleResultIsDropped)
{
    // The old page is removed before the interval changes, so that only the new page, with the 20
    // ms period, works on the form.
    page.reset();
    interval = std::chrono::milliseconds(20);
    page = std::make_unique<StoragePage>(
        form, StoragePage::Services{*database, thumbnails, opener,
                                    [this](const QString &folder) { return usage(folder); }, interval});
    page->setShown(true);
    // Three calls cannot come from showing the page alone, so at least two of them are repeats.
    ASSERT_TRUE(testloop::spinUntil([&] { return usage.calls() >= 3; }));
    page->setShown(false);

    // A result that arrives after the page is gone reaches nothing.
    form.setUsage(QStringLiteral("last"));
    // Atomic because the computation reads it on another thread while the test sets it.
    std::atomic<bool> release = false;
    page = std::make_unique<StoragePage>(form, StoragePage::Services{*database, thumbnails, opener,
                                                                     [&release](const QString &) {
                                                                         while (!release)
                                                                             std::this_thread::yield();
                                                                         return QStringLiteral("late");
                                                                     },
                                                                     interval});
    page->setShown(true);
    // The page goes while its computation may still be held in the loop. The release comes only
    // afterwards, so a destructor that waited for the result would hang here. The spin then gives
    // the late text time to arrive, and the form must still show the earlier one.
    page.reset();
    release = true;
    testloop::spin(100);
    EXPECT_EQ(form.usage(), QStringLiteral("last"));
}

TEST_F(StoragePageTest, RevealAsksTheFileManagerForTheDatabaseFolder)
{
    EXPECT_TRUE(page->reveal());
    ASSERT_EQ(opener.opened.size(), 1);
    // Both sides are made absolute because the page may pass the folder with a trailing slash,
    // which does not matter here.
    EXPECT_EQ(QDir(opener.opened.front()).absolutePath(), QDir(oldFolder).absolutePath());
    EXPECT_EQ(StoragePage::cleanupChoices(), (std::vector<QString>{"Never", "30 Days", "90 Days", "1 Year"}));
}
