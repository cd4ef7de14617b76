#pragma once

// One import run of the launcher: the chosen items imported one after
// another on the pool with one snapshot of the station configuration, each
// result merged into the catalogue on the main thread while the catalogue
// still lives at the file it had when the run began. Failures become notices
// and the run goes on; the run ends with the imported studies selected and
// one summary in the status line. A run can be cancelled (or is, with the
// launcher): the item being imported stops and leaves nothing behind, the
// studies imported before stay, the later items are skipped.

#include "database/DatabaseFiles.h"
#include "preferences/StationConfiguration.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class LauncherState;

using ImportProgress = DatabaseFiles::ImportProgress;
using ImportProgressReport = DatabaseFiles::ImportProgressReport;

class ImportRun final : public QObject
{
    Q_OBJECT

public:
    // Imports one item; DatabaseFiles::importFiles unless a test puts
    // another in. Runs on a pool thread; throws ImportError or Cancelled.
    using Importer = std::function<StudyImport(const QString &item, const StationConfiguration &configuration,
                                               std::stop_token stop, const ImportProgressReport &progress)>;

    // What the status line shows while the run goes on.
    struct Status {
        QString itemName;   // the last path component of the item being imported
        int item = 0;       // 1-based
        int items = 0;
        ImportProgress progress;
    };

    // Starts a run over the paths with the current station configuration,
    // unless the state is busy or there is nothing to import (then null).
    // The run is a child of the state and ends with it.
    static ImportRun *start(LauncherState &state, const QStringList &items, Importer importer = {},
                            std::optional<StationConfiguration> configuration = std::nullopt);
    ~ImportRun() override;

    const Status &status() const { return status_; }
    // Stops the item being imported and skips the rest.
    void cancel();

    // The status line's text after a run.
    static QString summary(int studies, const QStringList &notices);
    static QString cancelledSummary(int studies);

Q_SIGNALS:
    void progressChanged();
    // The run is over (finished, cancelled or ended by a moved catalogue);
    // the run deletes itself afterwards.
    void ended();

private:
    struct Outcome;
    struct ProgressMailbox;
    ImportRun(LauncherState &state, QStringList items, Importer importer, StationConfiguration configuration);
    void next();
    void arrived(Outcome outcome);
    void finish(const QString &message);
    void takeProgress();

    LauncherState &state_;
    QStringList items_;
    Importer importer_;
    StationConfiguration configuration_;
    QString databaseFile_;
    std::stop_source stop_;
    int index_ = 0;
    QSet<QString> importedIDs_;
    QStringList notices_;
    Status status_;
    std::shared_ptr<ProgressMailbox> mailbox_;
};
