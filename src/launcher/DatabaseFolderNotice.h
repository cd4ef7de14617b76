#pragma once

// What the launcher shows in place of an empty worklist when the database
// folder setting names nothing the database can use (a file, a FIFO, a
// missing folder, the top of the file system): the reason and where to
// change the setting, so that an unusable folder never passes for a database
// whose studies are gone.

#include <QString>

#include <optional>

struct DatabaseFolderNotice {
    static constexpr const char *title = "Database folder unavailable";
    static constexpr const char *remedy = "Choose the database folder in Settings \u2192 Database & Storage.";

    QString reason; // "The database folder “/data/x” does not exist."

    // Nothing while folder is a folder the database can use, or is the
    // default folder before anything was imported (it is made by the first
    // import). Looks at the file system without opening anything.
    static std::optional<DatabaseFolderNotice> check(const QString &folder, const QString &defaultFolder);

    // The reason, then the remedy on a line of its own.
    QString text() const;
};
