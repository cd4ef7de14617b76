#include "preferences/StationPreferences.h"

#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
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
    QTemporaryDir dir;
    UserDefaults store{dir.filePath(QStringLiteral("defaults.ini"))};
};

struct SignalLog {
    explicit SignalLog(StationPreferences &preferences)
    {
        QObject::connect(&preferences, &StationPreferences::configurationAboutToChange, [this, &preferences] {
            events.push_back("about to change");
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
    store.setJsonText(key, "overwritten");
    preferences.setConfiguration(preferences.configuration());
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
    QJsonObject older = QJsonDocument::fromJson(*StationConfiguration::defaults().toJson()).object();
    older.remove("cineStep");
    older.insert("theme", "System");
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
    broken.gap = std::numeric_limits<double>::quiet_NaN();
    preferences.setConfiguration(broken);
    EXPECT_TRUE(std::isnan(preferences.configuration().gap));
    EXPECT_EQ(store.jsonText(key), storedBefore);

    UserDefaults reopened(store.fileName());
    StationPreferences next(reopened);
    EXPECT_EQ(next.configuration(), saved);
}

// Readers on other threads see the whole old or the whole new record, never a
// mix. Every record written ties several fields to one number.
TEST_F(StationPreferencesTest, ReadersOnOtherThreadsNeverSeeATornRecord)
{
    StationPreferences preferences(store);
    const auto record = [](int n) {
        StationConfiguration c = StationConfiguration::defaults();
        c.fps = n;
        c.gap = n;
        c.theme = QString::number(n);
        c.hiddenOverlays = {QString::number(n), QString::number(n + 1)};
        c.grids = {{QStringLiteral("CT"), QString::number(n)}};
        return c;
    };
    const auto consistent = [](const StationConfiguration &c) {
        const QString n = QString::number(c.fps);
        return c.gap == double(c.fps) && c.theme == n && c.grids.at(QStringLiteral("CT")) == n
            && c.hiddenOverlays == std::set<QString>{n, QString::number(c.fps + 1)};
    };
    preferences.setConfiguration(record(0));

    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    std::atomic<long> reads = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            while (!done) {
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
        check.join();
    }
    done = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
}

TEST(StationPreferencesShared, OneInstanceWhoeverAsksFirst)
{
    QTemporaryDir dir;
    UserDefaults::useFileForStandard(dir.filePath(QStringLiteral("standard.ini")));
    std::vector<StationPreferences *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &StationPreferences::shared(); });
    for (std::thread &thread : threads)
        thread.join();
    for (StationPreferences *instance : seen)
        EXPECT_EQ(instance, seen[0]);
    EXPECT_EQ(StationPreferences::current(), seen[0]->configuration());
}

} // namespace
