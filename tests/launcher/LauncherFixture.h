#pragma once

// A launcher state over a temporary catalogue and a real workspace, for the
// headless launcher tests.

#include "catalog/StudyFilters.h"
#include "catalog/StudyRecord.h"
#include "database/StudyDatabase.h"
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

inline StudyRecord study(const QString &id, const QString &patient, const QString &date = {})
{
    StudyRecord record;
    record.id = id;
    record.patient = patient;
    record.date = date;
    record.folder = QStringLiteral("/studies/") + id;
    return record;
}

inline QStringList ids(const std::vector<LauncherRow> &rows)
{
    QStringList list;
    for (const LauncherRow &row : rows)
        list.append(row.id());
    return list;
}

class LauncherFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    void catalogue(std::vector<StudyRecord> records)
    {
        database.save(std::move(records));
        ASSERT_FALSE(database.error()) << database.error()->toStdString();
    }

    bool ready = [] {
        dicomtest::ensureCoreApplication();
        return true;
    }();
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json")), defaults};
    DefaultsFlag byName{defaults, QString::fromLatin1(LauncherState::byNameKey), false};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    LauncherState state{model, database, filters, albumKey, byName};
};

} // namespace launchertest
