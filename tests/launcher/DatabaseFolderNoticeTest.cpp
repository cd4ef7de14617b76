/*
 * Checks which database folder settings produce a notice and the exact wording of each. A table
 * pairs a step that creates the item on disk and returns the setting with the expected reason. The
 * loop runs each step just before the check, so rows take effect in table order and may build on
 * items from earlier rows.
 */
#include "launcher/DatabaseFolderNotice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

// Every item is planted in the test's own folder; links point only at items
// the test made.
TEST(DatabaseFolderNotice, EveryFolderSettingThatIsNoUsableFolderIsSaidWithItsReason)
{
    QTemporaryDir home;
    // This path is never created. It is missing just like "unmounted/Database" below, yet gives no
    // notice, because a setting equal to the default may be absent.
    const QString fallback = home.filePath("Tarnwell");
    struct Case {
        const char *name;
        std::function<QString()> plant; // returns the setting
        const char *reason;             // "" for no notice
    };
    // Order matters here: "a folder below a file" needs the notes.txt that the "a file" row
    // creates. Moved ahead of it, the path would merely be missing and give another reason.
    const std::vector<Case> cases{
        {"a folder", [&] { QDir().mkpath(home.filePath("db")); return home.filePath("db"); }, ""},
        {"a link to a folder",
         [&] {
             QDir().mkpath(home.filePath("real"));
             QFile::link(home.filePath("real"), home.filePath("linked"));
             // The setting is the link itself, so the check has to follow it to see a folder.
             return home.filePath("linked");
         },
         ""},
        {"the default folder before the first import", [&] { return fallback; }, ""},
        {"a file",
         [&] {
             QFile file(home.filePath("notes.txt"));
             file.open(QIODevice::WriteOnly);
             return home.filePath("notes.txt");
         },
         "The database folder \u201C%1\u201D is not a folder."},
        {"a FIFO",
         [&] {
             ::mkfifo(QFile::encodeName(home.filePath("pipe")).constData(), 0600);
             // Opening a FIFO for reading normally blocks until a writer appears, so a check that
             // did so would hang on this row.
             return home.filePath("pipe");
         },
         "The database folder \u201C%1\u201D is not a folder."},
        {"a missing folder", [&] { return home.filePath("unmounted/Database"); },
         "The database folder \u201C%1\u201D does not exist."},
        {"a dangling link",
         [&] {
             QFile::link(home.filePath("gone"), home.filePath("dangling"));
             return home.filePath("dangling");
         },
         "The database folder \u201C%1\u201D does not exist."},
        {"a folder below a file", [&] { return home.filePath("notes.txt/db"); },
         "The database folder \u201C%1\u201D cannot be opened (Not a directory)."},
        {"the top of the file system", [] { return QStringLiteral("/"); },
         "The database folder \u201C%1\u201D is the top of the file system."},
        {"the top of the file system by another name", [] { return QStringLiteral("/tmp/.."); },
         "The database folder \u201C%1\u201D is the top of the file system."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = c.plant();
        const std::optional<DatabaseFolderNotice> notice = DatabaseFolderNotice::check(folder, fallback);
        // Rows without a reason end here, before the notice is dereferenced.
        if (*c.reason == '\0') {
            EXPECT_FALSE(notice) << notice->reason.toStdString();
            continue;
        }
        ASSERT_TRUE(notice);
        // The folder is quoted exactly as set: a link shows its own path, not its target, and
        // "/tmp/.." is not shortened to "/".
        EXPECT_EQ(notice->reason, QString::fromUtf8(c.reason).arg(folder));
        EXPECT_EQ(notice->text(), notice->reason + QStringLiteral("\nChoose the database folder in Settings \u2192 Database & Storage."));
    }
}

} // namespace
