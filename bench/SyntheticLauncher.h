#pragma once

// A launcher state over N synthetic studies of 3 series each, catalogued in a
// temporary folder and written as the application writes it (in the
// background), with one study in ten expanded: what the launcher benchmarks
// time their rebuilds and actions on.

#include "launcher/LauncherListing.h"
#include "support/SyntheticStudies.h"

#include "catalog/StudyFilters.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "platform/DefaultsFlag.h"
#include "platform/UserDefaults.h"
#include "workspace/Workspace.h"

#include <QTemporaryDir>

struct SyntheticLauncher {
    explicit SyntheticLauncher(int count)
    {
        database.save(syntheticStudies(count));
        database.finishSaving();
        QSet<QString> expanded;
        for (int i = 0; i < count; i += 10)
            expanded.insert(database.worklist()[std::size_t(i)].id);
        state.listing().setExpanded(expanded);
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json")), defaults, nullptr,
                           StudyDatabase::Opening::atOnce, StudyDatabase::Saving::inBackground};
    DefaultsFlag byName{defaults, QString::fromLatin1(LauncherListing::byNameKey), false};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    LauncherState state{model, database, filters, albumKey, byName};
};
