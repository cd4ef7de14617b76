/*
 * Builds study records in memory and owns the objects that a LauncherState is made from. A test
 * fills the database through catalogue() and then works on state, which was given that same
 * database, the filters, the album key and the workspace. The defaults and the catalogue file lie
 * in a temporary folder that goes away with the fixture. The order of the fixture's members
 * matters, since the later ones are built from the earlier ones. The free functions give tests
 * short ways to make records and to compare rows by id.
 */
#pragma once

// A launcher state over a temporary catalogue and a real workspace, for the
// headless launcher tests.

#include "catalog/StudyFilters.h"
#include "catalog/StudyRecord.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "platform/DefaultsFlag.h"
#include "platform/UserDefaults.h"
#include "support/TestApplication.h"
#include "workspace/Workspace.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace launchertest {

// The folder is just a text made from the id, such as "/studies/S1"; it is not created. A test
// that needs real files has to import them. Without a date the record keeps an empty one.
inline StudyRecord study(const QString &id, const QString &patient, const QString &date = {})
{
    StudyRecord record;
    record.id = id;
    record.patient = patient;
    record.date = date;
    record.folder = QStringLiteral("/studies/") + id;
    return record;
}

// Keeps the order of the rows, so a test can compare a sorted list as a whole.
inline QStringList ids(const std::vector<LauncherRow> &rows)
{
    QStringList list;
    for (const LauncherRow &row : rows)
        list.append(row.id());
    return list;
}

// Forty studies whose texts meet every rule of the order at once: letter
// case, digit runs, accents, empty texts, unreadable ages, custom statuses,
// and many ties, so that later keys and the worklist order decide often.
inline std::vector<StudyRecord> manyKeyStudies()
{
    // The lists have different lengths and are walked with different steps below, so the same name
    // meets varying ages, dates and statuses. The values repeat on every run, as no random numbers
    // are involved.
    const QStringList names = {QStringLiteral("Smith"),  QStringLiteral("smith"),    QStringLiteral("Smith 10"),
                               QStringLiteral("Smith 2"), QStringLiteral("Élise"),   QStringLiteral("elise"),
                               QString(),                 QStringLiteral("Müller"),  QStringLiteral("Mueller"),
                               QStringLiteral("Zoë"),     QStringLiteral("zoe"),     QStringLiteral("Ann Lee")};
    const QStringList ages = {QStringLiteral("054Y"), QStringLiteral("006M"), QStringLiteral("003W"),
                              QStringLiteral("010D"), QString(),              QStringLiteral("54"),
                              QStringLiteral("abc"),  QStringLiteral("001Y"), QStringLiteral("012M")};
    const std::vector<QSet<QString>> modalities = {
        {QStringLiteral("CT"), QStringLiteral("PT")}, {QStringLiteral("NM")}, {QStringLiteral("MR")},
        {QStringLiteral("CT")}, {}, {QStringLiteral("NM"), QStringLiteral("CT")}, {QStringLiteral("XR")}};
    const QStringList patientIDs = {QStringLiteral("ID1"), QStringLiteral("id1"), QStringLiteral("ID10"),
                                    QStringLiteral("ID2"), QString(),             QStringLiteral("007"),
                                    QStringLiteral("7"),   QStringLiteral("A-7")};
    const QStringList dates = {QStringLiteral("2024-05-03"), QStringLiteral("2024-05-03"),
                               QStringLiteral("2023-11-30"), QString(), QStringLiteral("2024-12-01")};
    const std::vector<std::optional<QString>> types = {QStringLiteral("Bone scan"), QStringLiteral("bone scan"),
                                                       QStringLiteral("PET/CT"), QString(), std::nullopt,
                                                       QStringLiteral("Bone scan 2")};
    const QStringList comments = {QString(), QStringLiteral("follow-up"), QStringLiteral("Follow-up 2"),
                                  QStringLiteral("follow-up 10"), QStringLiteral("ÉTÉ"), QStringLiteral("ete")};
    const std::vector<std::optional<QString>> statuses = {
        std::nullopt, QStringLiteral("Read"), QStringLiteral("READ"), QStringLiteral("Signed"),
        QStringLiteral("Pending"), QStringLiteral("Reviewed"), QStringLiteral("Été"), QStringLiteral(" Read"),
        QStringLiteral("Custom"), QString(), QStringLiteral("ete")};
    std::vector<StudyRecord> records;
    for (int i = 0; i < 40; ++i) {
        // Each step shares no factor with the length of its list, so 40 records reach every entry.
        // For example 7 steps over 12 names give S0 and S12 the name "Smith"; their dates are
        // equal too (indexes 0 and 36 % 5 = 1), and only the ages differ, "054Y" and "abc".
        StudyRecord record = study(QStringLiteral("S%1").arg(i), names[i * 7 % names.size()],
                                   dates[i * 3 % dates.size()]);
        record.age = ages[i * 5 % ages.size()];
        record.modalities = modalities[std::size_t(i * 3 % int(modalities.size()))];
        record.patientID = patientIDs[i * 11 % patientIDs.size()];
        record.detectedType = QStringLiteral("Detected");
        // An entry without a value leaves the override untouched, as for S2 (10 % 6 = 4), while an
        // empty text is assigned like any other. Both cases are needed, with "Detected" as the
        // common type behind them.
        if (const std::optional<QString> &type = types[std::size_t(i * 5 % int(types.size()))])
            record.typeOverride = *type;
        record.comment = comments[i * 7 % comments.size()];
        record.statusName = statuses[std::size_t(i * 13 % int(statuses.size()))];
        records.push_back(std::move(record));
    }
    return records;
}

// Members are built from top to bottom and destroyed in reverse, so a member may only use those
// declared above it. Reordering them would hand objects that do not exist yet to the constructors.
class LauncherFixture : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running. The members are already constructed
    // at this point, since SetUp runs after the constructor.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The ASSERT reports a failed save but returns only from this function, not from the test that
    // called it.
    void catalogue(std::vector<StudyRecord> records)
    {
        database.save(std::move(records));
        ASSERT_FALSE(database.error()) << database.error()->toStdString();
    }

    // Declared first so that the core application exists before any other member is built. The
    // value itself only gives the initializer something to return.
    bool ready = [] {
        dicomtest::ensureCoreApplication();
        return true;
    }();
    // Stands above the defaults and the database, so the directory is there when they are built
    // and is removed after they are gone.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json")), defaults};
    DefaultsFlag byName{defaults, QString::fromLatin1(LauncherListing::byNameKey), false};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    // Comes last because it is handed the five objects above it, and is therefore also the first
    // to be destroyed.
    LauncherState state{model, database, filters, albumKey, byName};
};

} // namespace launchertest
