// The child of the catalogue crash-consistency test: opens a database on the
// given Studies.json and saves two catalogues in turn until it is killed. The
// writes run on the thread pool, as in the workstation.
// Usage: catalogue_writer <Studies.json> <first catalogue> <second catalogue> <defaults.ini>
// Prints "ready" once the database is open; exits with 1 on any failure.

#include "database/StudyDatabase.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

std::vector<StudyRecord> readCatalogue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return StudyRecord::decodeCatalogue(file.readAll());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: catalogue_writer <Studies.json> <first> <second> <defaults.ini>\n");
        return 2;
    }
    const QStringList arguments = application.arguments();
    const std::vector<StudyRecord> catalogues[] = {readCatalogue(arguments[2]), readCatalogue(arguments[3])};
    UserDefaults defaults(arguments[4]);
    StudyDatabase database(arguments[1], defaults, nullptr, StudyDatabase::Opening::atOnce,
                           StudyDatabase::Saving::inBackground);
    if (database.error()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(*database.error()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::size_t round = 1;; ++round) {
        bool saved = false;
        database.save(catalogues[round % 2], [&saved](bool written) { saved = written; });
        database.finishSaving();
        if (!saved) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(database.error().value_or(QString())));
            return 1;
        }
    }
}
