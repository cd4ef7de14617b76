#pragma once

// A series image export of the launcher: the folder and format asked for,
// then every image of the series written on the pool while the launcher is
// busy, its progress taken for the status line every tenth of a second, and
// its sentence in the status line at the end. One runs at a time, only while
// the launcher takes commands. Stopped with the run, whose staging folder is
// then removed on the pool.

#include "catalog/SeriesIndex.h"
#include "launcher/LauncherServices.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>

class LauncherState;
class QTimer;
class QWidget;

class SeriesImageExportRun final : public QObject
{
    Q_OBJECT

public:
    // chooser: the folder and format panel; empty: "Export Series Images".
    SeriesImageExportRun(LauncherState &state, LauncherServices::SeriesImageChooser chooser, QWidget &host);
    ~SeriesImageExportRun() override;

    // The panel, then the export into the chosen folder.
    void choose(const SeriesIndex &series);
    void start(const SeriesIndex &series, const QString &folder, bool png);
    bool running() const { return running_ != nullptr; }
    void cancel();
    // Frames written so far of all; total 0 while unknown.
    struct Progress {
        std::int64_t written = 0;
        std::int64_t total = 0;
    };
    Progress progress() const;

Q_SIGNALS:
    // Every tenth of a second while it runs.
    void progressChanged();
    // After its sentence went to the status line.
    void ended();

private:
    // What the pool's thread and this object share: the stop and the counts.
    struct Shared {
        std::stop_source stop;
        std::atomic<std::int64_t> written{0};
        std::atomic<std::int64_t> total{0};
    };

    LauncherState &state_;
    LauncherServices::SeriesImageChooser chooser_;
    QWidget &host_;
    std::shared_ptr<Shared> running_;
    QTimer *tick_ = nullptr;
};
