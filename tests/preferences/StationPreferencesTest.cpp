/*
 * Checks how StationPreferences keeps one StationConfiguration in memory and as JSON text under
 * one key of a UserDefaults file. Most cases build the owner over a store in a temporary folder,
 * change the record through setConfiguration, and then compare the record in memory, the stored
 * text and the signals. A second UserDefaults on the same file name plays the next start, so what
 * it loads is what reached the file. Further cases make the write fail, store numbers outside
 * their ranges, and read from several threads during writes. The case for the shared instance
 * first redirects the standard store to a temporary file.
 */
#include "preferences/StationPreferences.h"

#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "support/FullFileSystem.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace {

const QString key = QString::fromLatin1(StationPreferences::storageKey);

class StationPreferencesTest : public ::testing::Test
{
protected:
    // Must stay declared before store: members are built in declaration order, and the initializer
    // of store asks dir for its path. Destruction runs in reverse, so the store is gone before the
    // folder is deleted.
    QTemporaryDir dir;
    UserDefaults store{dir.filePath(QStringLiteral("defaults.ini"))};
};

// Keeps the signals in the order they arrive. The lambdas hold the address of this object and the
// connections do not end with it, so a log must not be copied or moved, and the preferences must
// not emit once it is gone.
struct SignalLog {
    explicit SignalLog(StationPreferences &preferences)
    {
        QObject::connect(&preferences, &StationPreferences::configurationAboutToChange, [this, &preferences] {
            events.push_back("about to change");
            // Reads the record from inside the notice, so seenBefore holds what a slot can still
            // see at that moment. This needs configuration() to be callable while setConfiguration
            // is still running.
            seenBefore.push_back(preferences.configuration());
        });
        QObject::connect(&preferences, &StationPreferences::configurationChanged,
                         [this] { events.push_back("changed"); });
    }
    std::vector<std::string> events;
    std::vector<StationConfiguration> seenBefore;
};

TEST_F(StationPreferencesTest, FirstStartUsesDefaultsAndWritesNothing)
{
    StationPreferences preferences(store);
    EXPECT_EQ(preferences.configuration(), StationConfiguration::defaults());
    // Loading alone must not create the key; falling back to the defaults is not a change.
    EXPECT_FALSE(store.contains(key));
}

TEST_F(StationPreferencesTest, AChangeIsAnnouncedReplacedStoredAndPublished)
{
    StationPreferences preferences(store);
    SignalLog log(preferences);
    const StationConfiguration old = preferences.configuration();
    StationConfiguration changed = old;
    changed.theme = QStringLiteral("Light Mode");
    preferences.setConfiguration(changed);

    EXPECT_EQ(log.events, (std::vector<std::string>{"about to change", "changed"}));
    ASSERT_EQ(log.seenBefore.size(), 1u);
    EXPECT_EQ(log.seenBefore[0], old); // the notice comes before the change
    EXPECT_EQ(preferences.configuration(), changed);
    const auto storedJson = store.jsonText(key);
    // Stops the test here if nothing was stored, because the next line dereferences the optional.
    ASSERT_TRUE(storedJson);
    EXPECT_EQ(StationConfiguration::fromJson(*storedJson), changed);

    // A fresh owner over the same file (the next start) loads the change.
    UserDefaults reopened(store.fileName());
    StationPreferences next(reopened);
    EXPECT_EQ(next.configuration(), changed);
}

TEST_F(StationPreferencesTest, AnUnchangedRecordIsAnnouncedAndStoredAgain)
{
    StationPreferences preferences(store);
    SignalLog log(preferences);
    preferences.setConfiguration(preferences.configuration());
    // Replaces the stored text without the owner knowing. If setConfiguration skipped a record
    // equal to the one in memory, this text would still be there at the end.
    store.setJsonText(key, "overwritten");
    preferences.setConfiguration(preferences.configuration());
    // Two calls, each with its notice and its publication, make 4 events although the record never
    // differs.
    EXPECT_EQ(log.events.size(), 4u);
    EXPECT_EQ(StationConfiguration::fromJson(*store.jsonText(key)), StationConfiguration::defaults());
}

TEST_F(StationPreferencesTest, StoredRecordsLoadByTheMergingRules)
{
    struct Case {
        const char *name;
        QByteArray stored;
        bool defaults; // loads as the complete defaults
    };
    // The stored records start from the encoded defaults, so members not touched here are valid.
    // This one lacks cineStep, which must be filled in with its default, while its theme "System"
    // must be kept.
    QJsonObject older = QJsonDocument::fromJson(*StationConfiguration::defaults().toJson()).object();
    older.remove("cineStep");
    older.insert("theme", "System");
    // Differs from the older record only in fps being the text "24". One member of the wrong type
    // makes the whole record load as the defaults, the theme included, unlike a number out of
    // range, which is replaced on its own.
    QJsonObject mistyped = older;
    mistyped.insert("fps", "24");
    const Case cases[] = {
        {"older record", QJsonDocument(older).toJson(), false},
        {"fps as text", QJsonDocument(mistyped).toJson(), true},
        {"not json", "{{{", true},
        {"null", "null", true},
        {"array", "[]", true},
    };
    for (const Case &c : cases) {
        store.setJsonText(key, c.stored);
        StationPreferences preferences(store);
        StationConfiguration expected = StationConfiguration::defaults();
        if (!c.defaults)
            expected.theme = QStringLiteral("System");
        EXPECT_EQ(preferences.configuration(), expected) << c.name;
        // Loading never writes back: bad bytes stay until the next change.
        EXPECT_EQ(store.jsonText(key), c.stored) << c.name;
    }
}

TEST_F(StationPreferencesTest, ARecordThatDoesNotEncodeChangesMemoryButKeepsTheStoredRecord)
{
    StationPreferences preferences(store);
    StationConfiguration saved = preferences.configuration();
    saved.databasePath = QStringLiteral("/data/kept");
    preferences.setConfiguration(saved);
    const auto storedBefore = store.jsonText(key);

    StationConfiguration broken = saved;
    // JSON has no NaN, so this record cannot be encoded. Memory takes it all the same while the
    // store keeps its earlier text, so the two differ afterwards and the next start gets the saved
    // record. A write refused by the store behaves differently: there memory keeps the old record
    // too.
    broken.gap = std::numeric_limits<double>::quiet_NaN();
    preferences.setConfiguration(broken);
    // NaN does not equal itself, so gap is tested with isnan and not by comparison.
    EXPECT_TRUE(std::isnan(preferences.configuration().gap));
    EXPECT_EQ(store.jsonText(key), storedBefore);

    UserDefaults reopened(store.fileName());
    StationPreferences next(reopened);
    EXPECT_EQ(next.configuration(), saved);
}

// A change that cannot be stored (a full disk, here a real one) is not made:
// the record stays as the file has it, and the file stays as it was.
TEST(StationPreferencesStore, AChangeOnAFullDiskIsNotMadeAndTheFileStaysAsItWas)
{
    // Declared before disk so that it outlives it, since disk works in a folder below this one.
    QTemporaryDir dir;
    const dicomtest::FullFileSystem disk(dir.filePath(QStringLiteral("config")));
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here; the injected failure covers the case";
    const QString file = disk.folder() + QStringLiteral("/Tarnwell.ini");
    UserDefaults store(file);
    StationPreferences preferences(store);
    StationConfiguration before = preferences.configuration();
    before.theme = QStringLiteral("Light Mode");
    // Stores a first record while there is still room, so that a file exists whose bytes can be
    // compared after the failed write.
    preferences.setConfiguration(before);
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    stored.close();
    ASSERT_TRUE(disk.fill());

    StationConfiguration changed = before;
    changed.fps = 30;
    // setConfiguration hands back the reason as text when the store cannot write, and an empty
    // optional when the change was made.
    EXPECT_EQ(preferences.setConfiguration(changed), QStringLiteral("No space left on device"));
    EXPECT_EQ(preferences.configuration(), before);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), bytes);
    UserDefaults reopened(file);
    EXPECT_EQ(StationPreferences(reopened).configuration(), before);
}

// The same with the failure injected, as on a machine where no file system
// can be mounted: the change is announced and published (so every control
// reads the record again) but not made.
TEST_F(StationPreferencesTest, AChangeTheStoreRefusesIsNotMadeAndSaysWhy)
{
    StationPreferences preferences(store);
    const StationConfiguration before = preferences.configuration();
    SignalLog log(preferences);
    StationConfiguration changed = before;
    changed.lineWidth = 2;
    {
        // The inner block bounds the failure: it ends with this object, so the last call of the
        // test finds a store that can write again.
        const FileSystem::InjectedWriteFailure full(ENOSPC, QStringLiteral("defaults.ini"));
        EXPECT_EQ(preferences.setConfiguration(changed), QStringLiteral("No space left on device"));
    }
    EXPECT_EQ(log.events, (std::vector<std::string>{"about to change", "changed"}));
    EXPECT_EQ(preferences.configuration(), before);
    // Nothing was stored before, so the key must still be missing. A refused value left in the
    // store would pass for a saved one.
    EXPECT_FALSE(store.contains(key));
    EXPECT_EQ(preferences.setConfiguration(changed), std::nullopt) << "stored once there is room";
    EXPECT_EQ(preferences.configuration(), changed);
}

// Numbers the settings cannot give read as their defaults, each on its own;
// the stored member stays in the file as it was until its own setting
// changes.
TEST_F(StationPreferencesTest, NumbersOutOfRangeReadAsDefaultsAndStayStoredUntilChanged)
{
    struct Case {
        const char *member;
        QJsonValue stored;
    };
    // Values just past a limit stand beside extreme ones: fps is refused at 0 and at 61, lineWidth
    // at 0.49. The largest qint64 does not fit an int, so it has to be judged before it is
    // narrowed. In customAccentRGB a single component of 1.5 makes the whole colour fall back.
    const Case cases[] = {
        {"fps", QJsonValue(qint64(9223372036854775807))}, {"fps", 0}, {"fps", 61},
        {"lineWidth", 1e308},           {"lineWidth", 0.49},  {"gap", -1},
        {"gap", 21},                    {"sensitivity", 4.5}, {"rotationSensitivity", 0.05},
        {"cineStep", 31},               {"balance", -0.01},   {"suvMin", -1},
        {"suvMax", -5},                 {"customAccentRGB", QJsonArray{1.5, 0, 0}},
    };
    const QJsonObject defaults = *StationConfiguration::defaults().toJsonObject();
    for (const Case &c : cases) {
        // Names the member and its value in a failure. The value is wrapped in an array because a
        // QJsonDocument holds an array or an object at its top level.
        SCOPED_TRACE(std::string(c.member) + " " + QJsonDocument(QJsonArray{c.stored}).toJson().toStdString());
        QJsonObject stored = defaults;
        // A theme set by hand shows that the rest of the record still loads and only the bad
        // member falls back.
        stored.insert("theme", "Light Mode");
        stored.insert(c.member, c.stored);
        store.setJsonText(key, QJsonDocument(stored).toJson(QJsonDocument::Compact));
        ASSERT_EQ(store.sync(), std::nullopt);

        StationPreferences preferences(store);
        StationConfiguration expected = StationConfiguration::defaults();
        expected.theme = QStringLiteral("Light Mode");
        EXPECT_EQ(preferences.configuration(), expected);

        // Another setting changes: the member is stored as it was.
        StationConfiguration changed = preferences.configuration();
        // Memory now holds the default for the bad member, and that default must not reach the
        // file along with the theme. With fps stored as 61, the file still says 61 after this
        // call, while configuration() gives the default fps.
        changed.theme = QStringLiteral("System");
        ASSERT_EQ(preferences.setConfiguration(changed), std::nullopt);
        QJsonObject written = QJsonDocument::fromJson(*store.jsonText(key)).object();
        EXPECT_EQ(written.value(c.member), c.stored);
        EXPECT_EQ(written.value("theme"), QJsonValue("System"));

        // Its own setting changes: now the new value is stored.
        changed.fps = 24;
        // Every member in the table is changed at once, so the same step serves each case. The
        // values lie within the accepted ranges; one equal to the default already in memory would
        // be no change of that setting.
        changed.lineWidth = 1.5;
        changed.gap = 4;
        changed.sensitivity = 2;
        changed.rotationSensitivity = 2;
        changed.cineStep = 2;
        changed.balance = 0.25;
        changed.suvMin = 1;
        changed.suvMax = 8;
        changed.customAccentRGB = {0.5, 0.5, 0.5};
        ASSERT_EQ(preferences.setConfiguration(changed), std::nullopt);
        written = QJsonDocument::fromJson(*store.jsonText(key)).object();
        EXPECT_EQ(StationConfiguration::fromJsonObject(written), changed);
    }
}

// A saved accent whose colour lies outside 0...1 is left out of the list.
TEST_F(StationPreferencesTest, ASavedAccentOutOfRangeIsLeftOut)
{
    StationConfiguration record = StationConfiguration::defaults();
    // The component 2 puts the second accent out of range. The record as a whole still loads, with
    // that entry alone missing.
    record.savedAccents = {{QUuid::createUuid(), QStringLiteral("Fine"), {0.1, 0.2, 0.3}},
                           {QUuid::createUuid(), QStringLiteral("Glaring"), {0.1, 2, 0.3}}};
    store.setJsonText(key, *record.toJson());
    StationPreferences preferences(store);
    ASSERT_EQ(preferences.configuration().savedAccents.size(), 1u);
    EXPECT_EQ(preferences.configuration().savedAccents.front().name, QStringLiteral("Fine"));
}

// Readers on other threads see the whole old or the whole new record, never a
// mix. Every record written ties several fields to one number.
TEST_F(StationPreferencesTest, ReadersOnOtherThreadsNeverSeeATornRecord)
{
    StationPreferences preferences(store);
    // For n = 7 this gives fps 7, gap 7.0, theme "7", overlays "7" and "8", and grid CT "7".
    // Strings and containers take part as well as numbers, so a mix of two records shows in either
    // kind.
    const auto record = [](int n) {
        StationConfiguration c = StationConfiguration::defaults();
        c.fps = n;
        c.gap = n;
        c.theme = QString::number(n);
        c.hiddenOverlays = {QString::number(n), QString::number(n + 1)};
        c.grids = {{QStringLiteral("CT"), QString::number(n)}};
        return c;
    };
    // Works out from fps alone what the other fields must be, so a reader need not know which
    // record is current.
    const auto consistent = [](const StationConfiguration &c) {
        const QString n = QString::number(c.fps);
        return c.gap == double(c.fps) && c.theme == n && c.grids.at(QStringLiteral("CT")) == n
            && c.hiddenOverlays == std::set<QString>{n, QString::number(c.fps + 1)};
    };
    // Has to come before the readers start: the defaults need not pass the consistency check, and
    // reading them could count as torn.
    preferences.setConfiguration(record(0));

    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    std::atomic<long> reads = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            while (!done) {
                // Two of the four threads read through configuration() and two through snapshot(),
                // so both ways face the same writer. The temporary from snapshot() lives until the
                // end of the full expression, which keeps the record alive during the check.
                const bool ok = t % 2 ? consistent(preferences.configuration())
                                      : consistent(*preferences.snapshot());
                if (!ok)
                    ++torn;
                ++reads;
            }
        });
    for (int n = 1; n <= 100; ++n) {
        preferences.setConfiguration(record(n));
        // After a write, any thread reads the new record at once.
        std::thread check([&] { EXPECT_EQ(preferences.configuration().fps, n); });
        // Joined before the next write, so no other record can come in between and exactly n is
        // expected.
        check.join();
    }
    // Must be set before the joins, because the readers loop until they see it.
    done = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(torn, 0);
    // Without this, a run in which no reader ever got a turn would pass with torn at 0.
    EXPECT_GT(reads, 0);
}

TEST(StationPreferencesShared, OneInstanceWhoeverAsksFirst)
{
    QTemporaryDir dir;
    // Comes before the first call of shared() here, so that the shared owner is built over the
    // temporary file.
    UserDefaults::useFileForStandard(dir.filePath(QStringLiteral("standard.ini")));
    // One slot for each thread, sized beforehand: the threads write to different elements and the
    // vector never reallocates, so no lock is needed.
    std::vector<StationPreferences *> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop moves on while the thread may not have run
    // yet.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &StationPreferences::shared(); });
    for (std::thread &thread : threads)
        thread.join();
    for (StationPreferences *instance : seen)
        EXPECT_EQ(instance, seen[0]);
    EXPECT_EQ(StationPreferences::current(), seen[0]->configuration());
}

} // namespace
