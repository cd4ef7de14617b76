#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

class UserDefaultsTest : public ::testing::Test
{
protected:
    QString file() const { return dir.filePath(QStringLiteral("defaults.ini")); }
    QTemporaryDir dir;
};

TEST_F(UserDefaultsTest, KeysWithSlashesStayOneKeyAndSurviveReopening)
{
    const QStringList keys{
        QStringLiteral("CTWindowPreset.lung/mediastinum"),
        QStringLiteral("CTWindowPreset.lung\\mediastinum"),
        QStringLiteral("CTWindowPreset.lung%2Fmediastinum"),
        QStringLiteral("/leading"),
        QStringLiteral("trailing/"),
        QStringLiteral("a//b"),
        QStringLiteral("database.sortByName"),
        QStringLiteral("weiß é ; = ,"),
    };
    {
        UserDefaults store(file());
        for (qsizetype i = 0; i < keys.size(); ++i)
            store.setInteger(keys[i], i);
        store.sync();
    }
    UserDefaults reopened(file());
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(reopened.integer(keys[i]), i) << keys[i].toStdString();
    QStringList stored = reopened.keys();
    stored.sort();
    QStringList expected = keys;
    expected.sort();
    EXPECT_EQ(stored, expected);

    // No key was split into a group.
    QSettings raw(file(), QSettings::IniFormat);
    EXPECT_TRUE(raw.childGroups().isEmpty());
}

TEST_F(UserDefaultsTest, EscapingRoundTripsAndLeavesOtherTextAlone)
{
    const QString keys[] = {QStringLiteral("a/b\\c%d"), QStringLiteral("%2F"), QStringLiteral("plain.key"),
                            QStringLiteral("%"), QStringLiteral("%%/")};
    for (const QString &key : keys) {
        const QString escaped = UserDefaults::escapeKey(key);
        EXPECT_FALSE(escaped.contains(u'/'));
        EXPECT_FALSE(escaped.contains(u'\\'));
        EXPECT_EQ(UserDefaults::unescapeKey(escaped), key);
    }
    EXPECT_EQ(UserDefaults::escapeKey(QStringLiteral("launcher.activeAlbum")),
              QStringLiteral("launcher.activeAlbum"));
}

TEST_F(UserDefaultsTest, TypedValuesRoundTripThroughTheFile)
{
    const QString tricky = QStringLiteral("@String(x), \"quoted\"; = \n\t  spaced  ");
    const QByteArray bytes("bplist00\0\x01\xff\x80", 12);
    const QJsonObject record{{"name", "Lung, wide"}, {"width", 1500.5}, {"list", QJsonArray{1, "two"}}};
    {
        UserDefaults store(file());
        store.setBool(QStringLiteral("hidePatientData"), true);
        store.setInteger(QStringLiteral("database.seriesPreviewWidth"), -9007199254740993LL);
        store.setDouble(QStringLiteral("double"), 0.1);
        store.setString(QStringLiteral("lastStudyUID"), tricky);
        store.setString(QStringLiteral("empty"), QString());
        store.setData(QStringLiteral("CTWindowPreset.lung"), bytes);
        store.setJson(QStringLiteral("launcher.statusColors"), record);
        store.setJson(QStringLiteral("scalar"), QJsonValue(QStringLiteral("text")));
        store.sync();
    }
    UserDefaults store(file());
    EXPECT_EQ(store.boolValue(QStringLiteral("hidePatientData")), true);
    EXPECT_EQ(store.integer(QStringLiteral("database.seriesPreviewWidth")), -9007199254740993LL);
    EXPECT_EQ(store.doubleValue(QStringLiteral("double")), 0.1);
    EXPECT_EQ(store.string(QStringLiteral("lastStudyUID")), tricky);
    EXPECT_EQ(store.string(QStringLiteral("empty")), QString());
    EXPECT_EQ(store.data(QStringLiteral("CTWindowPreset.lung")), bytes);
    EXPECT_EQ(store.json(QStringLiteral("launcher.statusColors")), QJsonValue(record));
    EXPECT_EQ(store.json(QStringLiteral("scalar")), QJsonValue(QStringLiteral("text")));
}

TEST_F(UserDefaultsTest, NumbersAreWrittenInTheCLocale)
{
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; the check still holds
    UserDefaults store(file());
    store.setDouble(QStringLiteral("gap"), 2.5);
    EXPECT_EQ(store.string(QStringLiteral("gap")), QStringLiteral("2.5"));
    EXPECT_EQ(store.doubleValue(QStringLiteral("gap")), 2.5);
    std::setlocale(LC_ALL, "C");
}

TEST_F(UserDefaultsTest, ValuesOfAnotherFormReadAsAbsent)
{
    UserDefaults store(file());
    store.setString(QStringLiteral("k"), QStringLiteral("yes"));
    EXPECT_FALSE(store.boolValue(QStringLiteral("k")));
    EXPECT_FALSE(store.integer(QStringLiteral("k")));
    EXPECT_FALSE(store.doubleValue(QStringLiteral("k")));
    EXPECT_FALSE(store.json(QStringLiteral("k")));
    store.setString(QStringLiteral("k"), QStringLiteral("not*base64"));
    EXPECT_FALSE(store.data(QStringLiteral("k")));
    store.setString(QStringLiteral("k"), QStringLiteral("1.5"));
    EXPECT_FALSE(store.integer(QStringLiteral("k")));
    EXPECT_FALSE(store.boolValue(QStringLiteral("missing")));
    EXPECT_FALSE(store.string(QStringLiteral("missing")));
}

TEST_F(UserDefaultsTest, NonFiniteNumbersAreNotStored)
{
    UserDefaults store(file());
    store.setDouble(QStringLiteral("d"), 1.0);
    store.setDouble(QStringLiteral("d"), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(store.doubleValue(QStringLiteral("d")), 1.0);

    const QJsonObject good{{"a", 1}};
    store.setJson(QStringLiteral("j"), good);
    store.setJson(QStringLiteral("j"),
                  QJsonObject{{"a", QJsonArray{std::numeric_limits<double>::infinity()}}});
    EXPECT_EQ(store.json(QStringLiteral("j")), QJsonValue(good));
}

TEST_F(UserDefaultsTest, RemoveTouchesOnlyItsKeyAndEmptyKeysAreIgnored)
{
    UserDefaults store(file());
    store.setBool(QStringLiteral("a/b"), true);
    store.setBool(QStringLiteral("a"), true);
    store.setBool(QString(), true);
    EXPECT_FALSE(store.contains(QString()));
    store.remove(QString()); // must not clear the store
    EXPECT_TRUE(store.contains(QStringLiteral("a")));
    store.remove(QStringLiteral("a"));
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
    EXPECT_TRUE(store.contains(QStringLiteral("a/b")));
}

TEST_F(UserDefaultsTest, KeysFilterByPrefix)
{
    UserDefaults store(file());
    store.setBool(QStringLiteral("CTWindowPreset.a/b"), true);
    store.setBool(QStringLiteral("CTWindowPreset.c"), true);
    store.setBool(QStringLiteral("workstation.sidebar.expanded.x"), true);
    QStringList presets = store.keys(QStringLiteral("CTWindowPreset."));
    presets.sort();
    EXPECT_EQ(presets, (QStringList{QStringLiteral("CTWindowPreset.a/b"), QStringLiteral("CTWindowPreset.c")}));
}

} // namespace
