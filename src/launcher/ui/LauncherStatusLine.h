#pragma once

// The bottom line of the launcher screen: the number of listed studies, the
// progress of what runs (an import run's item and share, an export, a
// report job, a series image export) with its "Cancel", the status message
// (selectable, never read as markup) and "N import notices", which opens the
// last import run's notices. "Cancel" stops whatever runs.

#include <QPointer>
#include <QWidget>

class ExportRoad;
class ImportRun;
class LauncherStatus;
class QLabel;
class QProgressBar;
class QPushButton;
class ReportRoad;
class SeriesImageExportRun;

class LauncherStatusLine final : public QWidget
{
    Q_OBJECT

public:
    // reports: null without the report road.
    LauncherStatusLine(LauncherStatus &status, ExportRoad &exports, ReportRoad *reports,
                       SeriesImageExportRun &images, QWidget *parent);

    // The import run whose progress shows; null once it ended.
    void follow(ImportRun *run);
    void showCount(int studies);
    // The message and the notices button as the status stands, then the progress.
    void refresh();
    void showProgress();
    // Whether a press or key on target leaves the message standing: selecting
    // its own text, or opening the notices it announces.
    bool keepsMessage(const QWidget *target) const;

    QPushButton *noticesButton() const { return notices_; }

private:
    void buildProgress();
    void buildMessage();
    void cancel();
    void showSeriesImageProgress();

    LauncherStatus &status_;
    ExportRoad &exports_;
    ReportRoad *reports_;
    SeriesImageExportRun &images_;
    QPointer<ImportRun> run_;
    QLabel *count_ = nullptr;
    QLabel *importing_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QLabel *message_ = nullptr;
    QPushButton *notices_ = nullptr;
};
