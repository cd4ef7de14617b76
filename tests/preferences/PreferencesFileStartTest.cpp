// Starting on a preferences file that is damaged or not a file at all: the
// start of the program without its windows runs in a child process
// (tests/support/tools/preferences_start) on the user's own file, found
// through XDG_CONFIG_HOME in a folder of the test's own. Whatever lies there,
// the start ends, nothing but the program's own file is ever written, the
// settings fall back to their defaults, and a setting changed afterwards is
// either stored in a regular file or reported where it was changed.
//
// The tests run as root: every link and FIFO is planted in the test's own
// folder, and every link points at an item the test made itself.

#include "support/ChildrenTogether.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Start {
    bool ended = false;
    std::map<QString, QString> found;
    QString errors;
};

// Runs the start with the config folder and data folder below home.
Start startIn(const QString &home)
{
    QProcess child;
    QProcessEnvironment environment = childtest::childEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("HOME"), home);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(PREFERENCES_START), {});
    Start start;
    // A start that blocks (on a FIFO, say) never ends: it is stopped here.
    start.ended = child.waitForFinished(30000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!start.ended) {
        child.kill();
        child.waitForFinished();
    }
    start.errors = QString::fromLocal8Bit(child.readAllStandardError());
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            start.found[QString::fromUtf8(line.left(tab))] = QString::fromUtf8(line.mid(tab + 1));
    }
    return start;
}

using testfiles::fileBytes;
using testfiles::writeFileBytes;

// What lies at a path, without following a link.
struct Item {
    mode_t type = 0;
    QByteArray linkTarget;
    QByteArray bytes;
    bool operator==(const Item &) const = default;
};

Item itemAt(const QString &path)
{
    Item item;
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return item;
    item.type = status.st_mode & S_IFMT;
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
        item.linkTarget = QByteArray(target, length > 0 ? length : 0);
    } else if (S_ISREG(status.st_mode) && status.st_size < (1 << 20)) {
        item.bytes = fileBytes(path);
    }
    return item;
}

// A preferences record with every number far outside what the settings
// offer, the cine speed at the largest 64-bit integer.
QByteArray recordOutOfRange()
{
    return "{\"theme\":\"Light Mode\",\"fps\":9223372036854775807,\"lineWidth\":1e308,\"gap\":-40,"
           "\"sensitivity\":1e9,\"rotationSensitivity\":0,\"cineStep\":-1,\"balance\":7,\"suvMin\":-3,"
           "\"suvMax\":-1e300,\"customAccentRGB\":[2,-1,0.5]}";
}

struct Case {
    const char *name;
    // Plants the item at the preferences file's path; returns the items
    // beside it that must stay as they are.
    std::function<QStringList(const QString &file, const QString &home)> plant;
    bool mayStore;      // a change may be stored (in a regular file at the path)
    const char *notice; // what the start's notice says of the file, "" for none
};

} // namespace

TEST(PreferencesFileStart, AnyItemInPlaceOfThePreferencesFileLeavesTheStartAndOtherFilesAlone)
{
    const std::vector<Case> cases{
        {"a link to another file",
         [](const QString &file, const QString &home) {
             const QString other = home + QStringLiteral("/notes.txt");
             writeFileBytes(other, "[General]\nlastStudyUID=kept\nnotes of the user\n");
             QFile::link(other, file);
             return QStringList{other, file};
         },
         false, "is a symbolic link"},
        {"a dangling link",
         [](const QString &file, const QString &home) {
             QFile::link(home + QStringLiteral("/missing.ini"), file);
             return QStringList{home + QStringLiteral("/missing.ini"), file};
         },
         false, "is a symbolic link"},
        {"a link to a folder",
         [](const QString &file, const QString &home) {
             const QString folder = home + QStringLiteral("/folder");
             QDir().mkpath(folder);
             QFile::link(folder, file);
             return QStringList{folder, folder + QStringLiteral("/Tarnwell.ini"), file};
         },
         false, "is a symbolic link"},
        {"a FIFO",
         [](const QString &file, const QString &) {
             ::mkfifo(QFile::encodeName(file).constData(), 0600);
             return QStringList{file};
         },
         false, "is not a regular file"},
        {"a folder",
         [](const QString &file, const QString &) {
             QDir().mkpath(file);
             return QStringList{file};
         },
         false, "is not a regular file"},
        {"a 300 MB file",
         [](const QString &file, const QString &) {
             QFile big(file);
             if (big.open(QIODevice::WriteOnly))
                 big.resize(300ll << 20);
             return QStringList{};
         },
         true, "could not be read (The file is too large)"},
        {"a file of random bytes",
         [](const QString &file, const QString &) {
             std::mt19937 random(82);
             QByteArray bytes(64 << 10, Qt::Uninitialized);
             for (char &byte : bytes)
                 byte = char(random());
             writeFileBytes(file, bytes);
             return QStringList{};
         },
         true, "could not be read (Not a settings file)"},
        {"every value out of range",
         [](const QString &file, const QString &) {
             QSettings settings(file, QSettings::IniFormat);
             settings.setValue("station.preferences.v1", QString::fromUtf8(recordOutOfRange()));
             settings.setValue("database.seriesPreviewWidth", "1e308");
             return QStringList{};
         },
         true, ""},
        {"every value of the wrong type",
         [](const QString &file, const QString &) {
             QSettings settings(file, QSettings::IniFormat);
             settings.setValue("station.preferences.v1", "{\"fps\": \"fast\", \"lineWidth\": [1]}");
             settings.setValue("launcher.statusColors", "[1, 2");
             settings.setValue("hidePatientData", "perhaps");
             settings.setValue("settings.selectedPage", "Nowhere");
             settings.setValue("database.seriesPreviewWidth", "wide");
             settings.setValue("CTWindowPreset.Lung", "not base64 *");
             return QStringList{};
         },
         true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString folder = home.filePath(QStringLiteral("config/Tarnwell"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/Tarnwell.ini");
        const QStringList kept = c.plant(file, home.path());
        std::vector<Item> before;
        for (const QString &path : kept)
            before.push_back(itemAt(path));

        const Start start = startIn(home.path());
        EXPECT_TRUE(start.ended) << start.errors.toStdString();
        if (!start.ended)
            continue;
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(itemAt(kept[qsizetype(i)]), before[i]) << kept[qsizetype(i)].toStdString();
        const auto found = [&](const char *name) {
            const auto at = start.found.find(QString::fromLatin1(name));
            return at == start.found.end() ? std::string("(missing)") : at->second.toStdString();
        };
        EXPECT_EQ(found("lineWidth"), "0.75");
        EXPECT_EQ(found("fps"), "15");
        EXPECT_EQ(found("gap"), "6");
        EXPECT_EQ(found("presets"), "0");
        EXPECT_EQ(found("studies"), "0");
        if (*c.notice == '\0')
            EXPECT_EQ(found("notice"), "");
        else
            EXPECT_NE(found("notice").find(c.notice), std::string::npos) << found("notice");
        // Nothing the size of the file was read into memory.
        EXPECT_LT(std::stoll("0" + found("peak")), 200 * 1024);

        // The change to 30 frames per second is stored or reported, never
        // shown as made while lost.
        const std::string message = found("message");
        if (message.empty()) {
            EXPECT_TRUE(c.mayStore);
            EXPECT_EQ(found("fps.after"), "30");
            EXPECT_EQ(itemAt(file).type, mode_t(S_IFREG));
            QSettings stored(file, QSettings::IniFormat);
            const QJsonObject record =
                QJsonDocument::fromJson(stored.value("station.preferences.v1").toString().toUtf8()).object();
            EXPECT_EQ(record.value("fps").toInteger(), 30);
        } else {
            EXPECT_EQ(message.rfind("The setting could not be saved: ", 0), 0u) << message;
            EXPECT_EQ(found("fps.after"), "15");
        }
    }
}
