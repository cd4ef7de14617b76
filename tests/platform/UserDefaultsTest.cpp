/*
 * Exercises a key-value settings store that keeps every value as text in one INI file. Typed
 * setters change the store in memory, a later write carries the changes to disk, and typed getters
 * return an optional that is empty when the key is missing or its text has another form. Most
 * tests write through one store and read through a second one on the same path, so that a pass
 * proves what reached the file and not what stayed in memory. QSettings is used beside the store
 * to check that both read the same file alike. The last tests cover failed writes, items that are
 * no regular file, and files that cannot be read.
 */
#include "platform/UserDefaults.h"

#include "platform/FileSystem.h"
#include "support/TestApplication.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <functional>
#include <limits>

#include <sys/stat.h>

namespace {

// googletest builds a new fixture for each test, so every test starts in an empty directory with
// no defaults.ini.
class UserDefaultsTest : public ::testing::Test
{
protected:
    QString file() const { return dir.filePath(QStringLiteral("defaults.ini")); }
    // Goes after the test body has ended, so stores local to the body can still write their last
    // changes into it on destruction.
    QTemporaryDir dir;
};

TEST_F(UserDefaultsTest, KeysWithSlashesStayOneKeyAndSurviveReopening)
{
    // The first three keys differ only in the separator and must stay distinct. If the slash key
    // and the one spelling out %2F shared an escaped form, index 2 would replace index 0 and the
    // first lookup below would fail.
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
    // The writing store is gone by now, so these values can only come from the file.
    UserDefaults reopened(file());
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(reopened.integer(keys[i]), i) << keys[i].toStdString();
    // Both lists are sorted because the order of keys() is not part of what is checked.
    QStringList stored = reopened.keys();
    stored.sort();
    QStringList expected = keys;
    expected.sort();
    EXPECT_EQ(stored, expected);

    // No key was split into a group.
    QSettings raw(file(), QSettings::IniFormat);
    // QSettings reads a slash as a group separator, so an unescaped a//b would show up here as a
    // group.
    EXPECT_TRUE(raw.childGroups().isEmpty());
}

TEST_F(UserDefaultsTest, EscapingRoundTripsAndLeavesOtherTextAlone)
{
    // The text %2F already looks like an escape: unescaping its escaped form must give back those
    // three characters and not a slash. The lone and the doubled percent signs have no hex digits
    // after them.
    const QString keys[] = {QStringLiteral("a/b\\c%d"), QStringLiteral("%2F"), QStringLiteral("plain.key"),
                            QStringLiteral("%"), QStringLiteral("%%/")};
    for (const QString &key : keys) {
        const QString escaped = UserDefaults::escapeKey(key);
        EXPECT_FALSE(escaped.contains(u'/'));
        EXPECT_FALSE(escaped.contains(u'\\'));
        EXPECT_EQ(UserDefaults::unescapeKey(escaped), key);
    }
    // A key without special characters keeps its spelling in the file.
    EXPECT_EQ(UserDefaults::escapeKey(QStringLiteral("launcher.activeAlbum")),
              QStringLiteral("launcher.activeAlbum"));
}

TEST_F(UserDefaultsTest, TypedValuesRoundTripThroughTheFile)
{
    // Each piece has a meaning in the INI form QSettings uses: a leading @ marks an encoded
    // variant, a comma separates list items, a semicolon starts a comment, and outer blanks are
    // lost unless quoted.
    const QString tricky = QStringLiteral("@String(x), \"quoted\"; = \n\t  spaced  ");
    // The length is given because the data holds a zero byte: 8 letters and digits plus 4 more
    // bytes make 12, while a plain C string would end after 8.
    const QByteArray bytes("bplist00\0\x01\xff\x80", 12);
    const QJsonObject record{{"name", "Lung, wide"}, {"width", 1500.5}, {"list", QJsonArray{1, "two"}}};
    {
        UserDefaults store(file());
        store.setBool(QStringLiteral("hidePatientData"), true);
        // This is -(2^53 + 1), which a double cannot hold. A detour through double would come back
        // as -9007199254740992.
        store.setInteger(QStringLiteral("database.seriesPreviewWidth"), -9007199254740993LL);
        // 0.1 has no exact binary form, so the text needs enough digits to give the very same
        // double again; the check below is for equality, not nearness.
        store.setDouble(QStringLiteral("double"), 0.1);
        store.setString(QStringLiteral("lastStudyUID"), tricky);
        store.setString(QStringLiteral("empty"), QString());
        store.setData(QStringLiteral("CTWindowPreset.lung"), bytes);
        store.setJson(QStringLiteral("launcher.statusColors"), record);
        // QJsonDocument holds only an array or an object at the top, so a bare string is a case of
        // its own.
        store.setJson(QStringLiteral("scalar"), QJsonValue(QStringLiteral("text")));
        store.sync();
    }
    UserDefaults store(file());
    EXPECT_EQ(store.boolValue(QStringLiteral("hidePatientData")), true);
    EXPECT_EQ(store.integer(QStringLiteral("database.seriesPreviewWidth")), -9007199254740993LL);
    EXPECT_EQ(store.doubleValue(QStringLiteral("double")), 0.1);
    EXPECT_EQ(store.string(QStringLiteral("lastStudyUID")), tricky);
    // An absent key would give an empty optional, which is unequal to any QString, so this also
    // proves that the key was stored.
    EXPECT_EQ(store.string(QStringLiteral("empty")), QString());
    EXPECT_EQ(store.data(QStringLiteral("CTWindowPreset.lung")), bytes);
    EXPECT_EQ(store.json(QStringLiteral("launcher.statusColors")), QJsonValue(record));
    EXPECT_EQ(store.json(QStringLiteral("scalar")), QJsonValue(QStringLiteral("text")));
}

TEST_F(UserDefaultsTest, NumbersAreWrittenInTheCLocale)
{
    // A German locale uses a decimal comma, so formatting that follows the locale would store 2,5
    // and break the text check.
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; the check still holds
    UserDefaults store(file());
    store.setDouble(QStringLiteral("gap"), 2.5);
    EXPECT_EQ(store.string(QStringLiteral("gap")), QStringLiteral("2.5"));
    EXPECT_EQ(store.doubleValue(QStringLiteral("gap")), 2.5);
    // The locale belongs to the whole process and would leak into later tests. The EXPECT_ checks
    // above do not return on failure, so this line is still reached.
    std::setlocale(LC_ALL, "C");
}

TEST_F(UserDefaultsTest, ValuesOfAnotherFormReadAsAbsent)
{
    UserDefaults store(file());
    store.setString(QStringLiteral("k"), QStringLiteral("yes"));
    // EXPECT_FALSE on an optional asks whether it holds a value. A stored false would therefore
    // fail here; only an absent value passes.
    EXPECT_FALSE(store.boolValue(QStringLiteral("k")));
    EXPECT_FALSE(store.integer(QStringLiteral("k")));
    EXPECT_FALSE(store.doubleValue(QStringLiteral("k")));
    EXPECT_FALSE(store.json(QStringLiteral("k")));
    store.setString(QStringLiteral("k"), QStringLiteral("not*base64"));
    // The asterisk is outside the base64 alphabet. A lenient decoder would skip it and return
    // bytes, so decoding has to be strict.
    EXPECT_FALSE(store.data(QStringLiteral("k")));
    store.setString(QStringLiteral("k"), QStringLiteral("1.5"));
    // A fraction is not cut down to 1; the text has to be an integer as a whole.
    EXPECT_FALSE(store.integer(QStringLiteral("k")));
    EXPECT_FALSE(store.boolValue(QStringLiteral("missing")));
    EXPECT_FALSE(store.string(QStringLiteral("missing")));
}

TEST_F(UserDefaultsTest, NonFiniteNumbersAreNotStored)
{
    UserDefaults store(file());
    store.setDouble(QStringLiteral("d"), 1.0);
    // The refused value leaves the earlier 1.0 in place instead of removing the key.
    store.setDouble(QStringLiteral("d"), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(store.doubleValue(QStringLiteral("d")), 1.0);

    const QJsonObject good{{"a", 1}};
    store.setJson(QStringLiteral("j"), good);
    // The infinity sits in an array inside the object, so the check has to go down through nested
    // values. JSON has no infinity and Qt would write null for it; here the whole value is refused
    // and the earlier one stays.
    store.setJson(QStringLiteral("j"),
                  QJsonObject{{"a", QJsonArray{std::numeric_limits<double>::infinity()}}});
    EXPECT_EQ(store.json(QStringLiteral("j")), QJsonValue(good));
}

TEST_F(UserDefaultsTest, RemoveTouchesOnlyItsKeyAndEmptyKeysAreIgnored)
{
    UserDefaults store(file());
    // To QSettings, a would be both a key and the group holding b, and removing a would take a/b
    // along. Escaping the slash keeps the two independent.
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
    // The prefix is matched against the unescaped key, and full keys come back, slash included.
    QStringList presets = store.keys(QStringLiteral("CTWindowPreset."));
    presets.sort();
    EXPECT_EQ(presets, (QStringList{QStringLiteral("CTWindowPreset.a/b"), QStringLiteral("CTWindowPreset.c")}));
}

} // namespace

// --- the file ------------------------------------------------------------------

using testfiles::fileBytes;
using testfiles::writeFileBytes;

// Files as the program's earlier versions wrote them through QSettings, every
// value as text under its escaped key: each reads as it did then.
TEST_F(UserDefaultsTest, FilesWrittenByQSettingsReadAsTheyWere)
{
    const QByteArray plist("bplist00\xD1\x01\x02\0\x80", 12);
    const QJsonObject colours{{"Reviewed, twice", QJsonArray{0.5, 0.25, 1}}};
    {
        // The block ends the QSettings object, whose destructor writes the file, before the store
        // opens it.
        QSettings settings(file(), QSettings::IniFormat);
        settings.setValue(UserDefaults::escapeKey("hidePatientData"), QStringLiteral("true"));
        settings.setValue(UserDefaults::escapeKey("database.seriesPreviewWidth"), QStringLiteral("412.5"));
        settings.setValue(UserDefaults::escapeKey("lastStudyUID"), QStringLiteral("1.2.840.113619.2.55.3"));
        settings.setValue(UserDefaults::escapeKey("settings.selectedPage"), QStringLiteral("CT & MR"));
        settings.setValue(UserDefaults::escapeKey("CTWindowPreset.lung/mediastinum"),
                          QString::fromLatin1(plist.toBase64()));
        settings.setValue(UserDefaults::escapeKey("launcher.statusColors"),
                          QString::fromUtf8(QJsonDocument(colours).toJson(QJsonDocument::Compact)));
        settings.setValue(UserDefaults::escapeKey("station.preferences.v1"),
                          QStringLiteral("{\"theme\":\"Light Mode\",\"databasePath\":\"/data/a, b; c=d\"}"));
        settings.setValue(UserDefaults::escapeKey("workstation.sidebar.expanded.Tools"), QStringLiteral("false"));
        settings.setValue(UserDefaults::escapeKey("count"), QStringLiteral("-9007199254740993"));
    }
    UserDefaults store(file());
    // No notice means that the file was accepted as readable.
    EXPECT_EQ(store.notice(), std::nullopt);
    EXPECT_EQ(store.boolValue("hidePatientData"), true);
    EXPECT_EQ(store.doubleValue("database.seriesPreviewWidth"), 412.5);
    EXPECT_EQ(store.string("lastStudyUID"), QStringLiteral("1.2.840.113619.2.55.3"));
    EXPECT_EQ(store.string("settings.selectedPage"), QStringLiteral("CT & MR"));
    EXPECT_EQ(store.data("CTWindowPreset.lung/mediastinum"), plist);
    EXPECT_EQ(store.json("launcher.statusColors"), QJsonValue(colours));
    // The stored text comes back byte for byte. Parsing and writing it again would sort the names
    // and put databasePath before theme.
    EXPECT_EQ(store.jsonText("station.preferences.v1"),
              QByteArray("{\"theme\":\"Light Mode\",\"databasePath\":\"/data/a, b; c=d\"}"));
    EXPECT_EQ(store.boolValue("workstation.sidebar.expanded.Tools"), false);
    EXPECT_EQ(store.integer("count"), -9007199254740993LL);
    EXPECT_EQ(store.keys("CTWindowPreset."), QStringList{"CTWindowPreset.lung/mediastinum"});

    // And what is written now, the earlier versions read as the same texts.
    store.setString("lastStudyUID", QStringLiteral("@2.25.1, \"x\""));
    ASSERT_EQ(store.sync(), std::nullopt);
    QSettings reread(file(), QSettings::IniFormat);
    // A leading @ has to be escaped and a comma quoted, or QSettings would not return this one
    // text.
    EXPECT_EQ(reread.value("lastStudyUID").toString(), QStringLiteral("@2.25.1, \"x\""));
    // The write left a key it did not change with the same text.
    EXPECT_EQ(reread.value(UserDefaults::escapeKey("CTWindowPreset.lung/mediastinum")).toString(),
              QString::fromLatin1(plist.toBase64()));
}

TEST_F(UserDefaultsTest, TheStandardFileIsWhereQSettingsKeptIt)
{
    // Only the path is asked for; no value is set, so this object writes nothing.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarnwell"),
                             QStringLiteral("Tarnwell"));
    EXPECT_EQ(UserDefaults::standardFile(), settings.fileName());
}

// Changes wait in memory and go out together; sync writes them at once.
TEST_F(UserDefaultsTest, ChangesAreWrittenBySyncAndByTheStoreGoing)
{
    {
        UserDefaults store(file());
        store.setString("a", "1");
        store.setString("b", "2");
        // Setting values alone does not even create the file.
        EXPECT_FALSE(QFile::exists(file()));
        EXPECT_EQ(store.sync(), std::nullopt);
        // A second store reads the file while the first is still open, so the value seen is the
        // one sync wrote.
        EXPECT_EQ(UserDefaults(file()).string("b"), QStringLiteral("2"));
        // No sync follows; the removal reaches the file when the store is destroyed at the end of
        // the block.
        store.remove("a");
    }
    UserDefaults reopened(file());
    EXPECT_FALSE(reopened.contains("a"));
    EXPECT_EQ(reopened.string("b"), QStringLiteral("2"));
}

// With the application running, changes reach the file soon without a sync,
// those made together in one write.
TEST_F(UserDefaultsTest, ChangesGoOutSoonOnTheirOwn)
{
    dicomtest::ensureCoreApplication();
    UserDefaults store(file());
    // The loop never returns to the event loop, so all 50 changes are pending together and 49 is
    // the last.
    for (int step = 0; step < 50; ++step)
        store.setInteger("frame", step);
    // qWaitFor handles events while it polls, which lets the pending write run. Each poll opens a
    // new store to look at the file; 10000 ms is the limit, not a fixed wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return UserDefaults(file()).integer("frame") == 49; }, 10000));
}

// Two programs on one file: each write reads what the other wrote since, so
// both keep the keys they changed.
TEST_F(UserDefaultsTest, TwoStoresOnOneFileEachKeepTheirKeys)
{
    // Both stores open before the file exists, so neither starts with the other's key.
    UserDefaults first(file());
    UserDefaults second(file());
    for (int n = 0; n < 5; ++n) {
        first.setInteger("first", n);
        ASSERT_EQ(first.sync(), std::nullopt);
        second.setInteger("second", n);
        ASSERT_EQ(second.sync(), std::nullopt);
    }
    // The extra write matters for the last check: when first last synced in the loop, second had
    // written only 3. This sync reads the file again and brings in 4.
    first.setInteger("shared", 1);
    ASSERT_EQ(first.sync(), std::nullopt);
    UserDefaults reopened(file());
    EXPECT_EQ(reopened.integer("first"), 4);
    EXPECT_EQ(reopened.integer("second"), 4);
    EXPECT_EQ(reopened.integer("shared"), 1);
    EXPECT_EQ(first.integer("second"), 4) << "a write takes in the other program's keys";
}

// A full disk: the write fails, the file stays as it was, and the changes it
// carried are undone in memory too.
TEST_F(UserDefaultsTest, AFailedWriteLeavesTheFileAndUndoesTheChanges)
{
    UserDefaults store(file());
    store.setString("kept", "old");
    ASSERT_EQ(store.sync(), std::nullopt);
    // Taken after a good sync, so the comparison below covers the whole file.
    const QByteArray before = fileBytes(file());
    {
        // The failure is tied to this object and ends with the block, before the state is checked.
        const FileSystem::InjectedWriteFailure full(ENOSPC, QStringLiteral("defaults.ini"));
        store.setString("kept", "new");
        store.setString("added", "x");
        EXPECT_EQ(store.sync(), FileSystem::reason(ENOSPC));
    }
    EXPECT_EQ(fileBytes(file()), before);
    // A changed key goes back to its last saved value, while a key that was new in the failed
    // write disappears.
    EXPECT_EQ(store.string("kept"), QStringLiteral("old"));
    EXPECT_FALSE(store.contains("added"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"defaults.ini"}) << "no temporary file left";
    EXPECT_EQ(UserDefaults::notSavedMessage(FileSystem::reason(ENOSPC)),
              QStringLiteral("The setting could not be saved: No space left on device."));
}

// Whatever stands in the file's place is the user's: it is neither read nor
// written through, and a write is refused with a reason while it is there.
// The links point only at items this test made.
TEST_F(UserDefaultsTest, AnItemInPlaceOfTheFileIsLeftAsItIs)
{
    // plant puts the item at the given path. notice is only a part of the message expected on
    // opening, while reason is the full text sync has to return.
    struct Case {
        const char *name;
        std::function<void(const QString &path)> plant;
        const char *notice;
        const char *reason;
    };
    const QString target = dir.filePath("target.ini");
    const QString folder = dir.filePath("folder");
    // The dangling link is a case of its own because an existence check that follows links reports
    // nothing there.
    const std::vector<Case> cases{
        {"link to a file", [&](const QString &path) { QFile::link(target, path); }, "is a symbolic link",
         "\u201Cdefaults.ini\u201D is a symbolic link"},
        {"dangling link", [&](const QString &path) { QFile::link(dir.filePath("missing.ini"), path); },
         "is a symbolic link", "\u201Cdefaults.ini\u201D is a symbolic link"},
        {"link to a folder", [&](const QString &path) { QFile::link(folder, path); }, "is a symbolic link",
         "\u201Cdefaults.ini\u201D is a symbolic link"},
        {"FIFO", [](const QString &path) { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
         "is not a regular file", "\u201Cdefaults.ini\u201D is not a regular file"},
        {"folder", [](const QString &path) { QDir().mkdir(path); }, "is not a regular file",
         "\u201Cdefaults.ini\u201D is not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The plain remove comes first because it deletes a link itself. The recursive removal
        // would otherwise act on the folder behind the link.
        QFile::remove(file());
        QDir(file()).removeRecursively();
        // The target holds the key looked up below, so a store that followed the link would be
        // found out.
        ASSERT_TRUE(writeFileBytes(target, "[General]\nlastStudyUID=through the link\n"));
        QDir().mkpath(folder);
        c.plant(file());
        const QFileInfo before(file());

        // With the FIFO in place, an ordinary blocking open for reading would wait here for a
        // writer, so the kind of item has to be checked first.
        UserDefaults store(file());
        EXPECT_FALSE(store.contains("lastStudyUID"));
        ASSERT_TRUE(store.notice());
        EXPECT_TRUE(store.notice()->contains(QString::fromUtf8(c.notice))) << store.notice()->toStdString();
        store.setString("lastStudyUID", "9.9");
        EXPECT_EQ(store.sync(), QString::fromUtf8(c.reason));
        // The refused write also undoes the change in memory.
        EXPECT_FALSE(store.contains("lastStudyUID"));

        EXPECT_EQ(fileBytes(target), QByteArray("[General]\nlastStudyUID=through the link\n"));
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(QFile::exists(dir.filePath("missing.ini")));
        EXPECT_TRUE(QDir(folder).isEmpty());
        const QFileInfo after(file());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.symLinkTarget(), before.symLinkTarget());
        EXPECT_EQ(after.isDir(), before.isDir());
        QFile::remove(file());
    }
}

// A regular file that cannot be read (too large, not a defaults file) is kept
// aside before the first write puts a new one in its place.
TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptAsideBeforeItIsReplaced)
{
    // The second case is one byte over the limit, the smallest size that has to be refused.
    const std::vector<std::pair<const char *, QByteArray>> cases{
        {"random bytes", QByteArray("k=\xC3(\0\x01\xFE", 8)},
        {"too large", QByteArray(qsizetype(UserDefaults::largestFile) + 1, 'k')},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Each case gets its own folder, so the search for the file kept aside cannot find the one
        // from the case before.
        QTemporaryDir folder;
        const QString path = folder.filePath("Tarnwell.ini");
        ASSERT_TRUE(writeFileBytes(path, bytes));
        UserDefaults store(path);
        ASSERT_TRUE(store.notice());
        EXPECT_TRUE(store.notice()->contains(QStringLiteral("could not be read"))) << store.notice()->toStdString();
        EXPECT_TRUE(store.keys().isEmpty());
        EXPECT_EQ(fileBytes(path), bytes) << "reading writes nothing";

        store.setBool("hidePatientData", true);
        ASSERT_EQ(store.sync(), std::nullopt);
        EXPECT_EQ(UserDefaults(path).boolValue("hidePatientData"), true);
        // The wildcard stands for the part of the name that varies; the base name and the
        // extension stay those of the original.
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("Tarnwell (unreadable *).ini")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(folder.filePath(aside.front())), bytes);
    }
}
