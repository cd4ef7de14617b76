/*
 * The constructor does the whole setup: it saves the records, fills the environment with pointers
 * to the struct's own members, then builds the launcher on them and shows it.
 */
#pragma once

// A launcher screen over a temporary catalogue of the given records, shown
// offscreen, for the launcher's screen tests.

#include "database/StudyDatabase.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "platform/UserDefaults.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace launcherscreen {

struct ShownLauncher {
    explicit ShownLauncher(std::vector<StudyRecord> records)
    {
        widgettest::ensureApplication();
        database.save(std::move(records));
        environment.database = &database;
        environment.albumKey = &albumKey;
        environment.services = LauncherServices{};
        launcher = std::make_unique<StudyDatabaseLauncher>(model, filters, environment);
        launcher->resize(1100, 500);
        launcher->show();
    }

    // The order of the members matters: the defaults and the database take their paths from the
    // folder, so it comes first, and the launcher comes last so that it is destroyed before what
    // it was built on.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json")), defaults};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    LauncherEnvironment environment;
    std::unique_ptr<StudyDatabaseLauncher> launcher;
};

} // namespace launcherscreen
