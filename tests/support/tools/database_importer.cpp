// The child of the tests of several processes sharing one database folder:
// opens a database on the given Studies.json, imports one item into it and
// ingests the result, as the launcher does. SIGTERM and SIGINT are handled as
// the application handles them.
// Usage: database_importer <Studies.json> <item> <copy|link> <defaults.ini> [wait]
// Prints "ready" once the database is open; with "wait", then waits for a
// line on standard input before importing. Exits with 0 after the import was
// ingested, 3 when it was stopped by a signal, 1 or 2 on a failure.

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    TerminationSignals::handle();
    QCoreApplication application(argc, argv);
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: database_importer <Studies.json> <item> <copy|link> <defaults.ini> [wait]\n");
        return 2;
    }
    const QStringList arguments = application.arguments();
    UserDefaults defaults(arguments[4]);
    StudyDatabase database(arguments[1], defaults);
    if (database.error()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(*database.error()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (argc == 6) {
        std::string line;
        std::getline(std::cin, line);
    }

    StationConfiguration configuration = StationConfiguration::defaults();
    configuration.databasePath = arguments[1].section(u'/', 0, -2);
    configuration.importMode = QLatin1String(arguments[3] == QLatin1String("copy") ? DatabaseFiles::copyIntoDatabase
                                                                                     : DatabaseFiles::linkFilesInPlace);
    try {
        const StudyImport result = DatabaseFiles::importFiles(arguments[2], configuration);
        database.ingest(result, {});
    } catch (const Cancelled &) {
        std::printf("stopped\n");
        return 3;
    } catch (const ImportError &error) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(error.message));
        return 2;
    }
    if (database.error()) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(*database.error()));
        return 1;
    }
    std::printf("done\n");
    return 0;
}
