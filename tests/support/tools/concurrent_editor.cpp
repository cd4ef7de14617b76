// The child of the tests of two programs editing one database at once: it
// makes count edits of one kind, one after another, each saved before the
// next, as a user's edits in a window are.
// Usage:
//   concurrent_editor comment <Studies.json> <defaults.ini> <study id> <count>
//   concurrent_editor status <Studies.json> <defaults.ini> <study id> <count>
//     sets the study's comment, or its status, to "<kind> 1" ... "<kind> count"
//   concurrent_editor header <Studies.json> <defaults.ini> <study id> <count>
//     corrects the patient's name to "P-1" ... "P-count" as the Edit Study
//     sheet does, from the record as this program last saw it
//   concurrent_editor card <database folder> <study key> <stack key> <mark id> <pane> <count>
//     saves the mark's card on that pane at (1, 1) ... (count, count); after
//     each save the cards of other panes must be as far as last seen
// Prints "ready" when set up, then waits for a line on standard input before
// the first edit, so that two children start together. Exits with 0 when
// every edit was saved, 1 on a failure, 2 on wrong arguments.

#include "database/StudyDatabase.h"
#include "launcher/StudyMetadataEdit.h"
#include "measure/StudyAnnotations.h"
#include "platform/UserDefaults.h"
#include "volume/Volume.h"

#include <QCoreApplication>
#include <QDate>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>

namespace {

void waitForStart()
{
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

// The Edit Study sheet's save of a new patient name.
bool correctPatient(StudyDatabase &database, const QString &id, const QString &patient)
{
    const std::vector<StudyRecord> &records = database.records();
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const StudyRecord &record) { return record.id == id; });
    if (found == records.end())
        return false;
    MetadataEdit edit(*found, QDate::currentDate());
    edit.setField(MetadataEdit::patientName, patient);
    const MetadataEdit::Result result = edit.overrides();
    if (!result.overrides)
        return false;
    database.setOverrides(id, *result.overrides);
    return true;
}

int editCatalogue(const QStringList &arguments)
{
    const QString kind = arguments[1];
    UserDefaults defaults(arguments[3]);
    StudyDatabase database(arguments[2], defaults);
    database.setLockWait(std::chrono::seconds(30));
    if (database.error()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(*database.error()));
        return 1;
    }
    const QString id = arguments[4];
    const int count = arguments[5].toInt();
    waitForStart();
    for (int n = 1; n <= count; ++n) {
        const QString value = kind + u' ' + QString::number(n);
        if (kind == QLatin1String("comment")) {
            database.setComment(value, id);
        } else if (kind == QLatin1String("header")) {
            if (!correctPatient(database, id, QStringLiteral("P-%1").arg(n))) {
                std::fprintf(stderr, "no study %s to correct\n", qPrintable(id));
                return 1;
            }
        } else {
            database.setStatusForStudy(value, std::vector<double>{0.5, 0.5, 0.5}, id);
        }
        database.finishSaving();
        if (database.error()) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(*database.error()));
            return 1;
        }
        // A user's next edit comes a moment later: the two programs' runs of
        // edits overlap, whichever of them started first.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

int editCards(const QStringList &arguments)
{
    Volume::Parameters parameters;
    parameters.modality = QStringLiteral("PT");
    parameters.study = QStringLiteral("1.2.3");
    parameters.sourceStack = arguments[4];
    parameters.size = {1, 1, 1};
    parameters.voxels = {1};
    const std::shared_ptr<Volume> volume = Volume::create(std::move(parameters));
    volume->annotationStudy = arguments[3];

    StudyAnnotations store;
    const QString folder = arguments[2];
    store.databaseFolder = [folder] { return folder; };
    bool failed = false;
    store.reportError = [&failed](const QString &message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        failed = true;
    };
    const QUuid mark(arguments[5]);
    const std::optional<Pane> pane = fromRawValue<Pane>(arguments[6]);
    const int count = arguments[7].toInt();
    if (mark.isNull() || !pane)
        return 2;
    waitForStart();
    // The other program's cards, as last seen: a save made from a stale read
    // would move one of them back, or drop it.
    std::map<QString, double> seen;
    const QString own = QStringLiteral("MPR/") + rawValue(*pane);
    for (int n = 1; n <= count && !failed; ++n) {
        store.saveBox({QPointF(n, n), false}, mark, *pane, false, *volume);
        for (const auto &[key, value] : seen) {
            const StudyAnnotations::Boxes now = store.boxes(mark, *volume);
            const auto found = now.find(key);
            if (found == now.end() || !found->second.center || found->second.center->x() < value) {
                std::fprintf(stderr, "lost update of %s\n", qPrintable(key));
                return 1;
            }
        }
        for (const auto &[key, box] : store.boxes(mark, *volume))
            if (key != own && box.center)
                seen[key] = box.center->x();
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QStringList catalogueKinds{QStringLiteral("comment"), QStringLiteral("status"), QStringLiteral("header")};
    if (arguments.size() == 6 && catalogueKinds.contains(arguments[1]))
        return editCatalogue(arguments);
    if (arguments.size() == 8 && arguments[1] == QLatin1String("card"))
        return editCards(arguments);
    std::fprintf(stderr, "usage: see the head of concurrent_editor.cpp\n");
    return 2;
}
