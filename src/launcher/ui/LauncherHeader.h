#pragma once

// The top of the launcher screen: the tile row (Settings, Import, Export,
// Launch, Edit, Delete, Filter, Report, Help; a tile whose window or road the
// application lacks is left out), a divider, and the search line with the
// search field, the busy spinner, "Resume viewer" and "Create Album". The
// Filter, Export and Report tiles open their popovers under them. Which tile
// is enabled follows the state; the header paints and forwards.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class ExportPopover;
class ExportRoad;
class FilterPopover;
class LauncherReports;
class LauncherState;
class LauncherTile;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ReportPopover;
class SeriesPreviewState;
struct LauncherServices;

class LauncherHeader final : public QWidget
{
    Q_OBJECT

public:
    // What the tiles and popovers ask of the screen.
    struct Actions {
        std::function<void()> import;
        std::function<void()> launch;
        using Export = std::function<void(const std::vector<StudyRecord> &, const std::optional<SeriesIndex> &)>;
        Export exportStudies;
        Export anonymizeAndExport;
    };

    // reports: null leaves the Report tile out; the Export tile shows while
    // the export road has its folder panel.
    LauncherHeader(LauncherState &state, const LauncherServices &services, ExportRoad &exports,
                   LauncherReports *reports, SeriesPreviewState &preview, Actions actions, QWidget *parent);

    // The tile of that title, null when the row leaves it out.
    LauncherTile *tile(const QString &title) const;
    QLineEdit *searchField() const { return search_; }

    // The Filter tile: opens the popover under it, or closes it when open.
    void toggleFilterPopover();
    // The Export tile: the same with the export popover.
    void toggleExportPopover();
    // The Report tile: re-reads the templates, then the same with the report popover.
    void toggleReportPopover();
    // The open popovers, else null.
    FilterPopover *filterPopover() const;
    ExportPopover *exportPopover() const;
    ReportPopover *reportPopover() const;

    // The tile row and the search line take input or not (the divider
    // between them looks the same either way).
    void setControlsEnabled(bool enabled);
    // Which tiles are enabled, the Filter tile's look, the spinner and
    // "Resume viewer", as the state and the workspace stand.
    void refresh();

private:
    QWidget *buildTileRow(const LauncherServices &services);
    QWidget *buildSearchLine();

    LauncherState &state_;
    ExportRoad &exports_;
    LauncherReports *reports_;
    SeriesPreviewState &preview_;
    Actions actions_;
    QWidget *tileRow_ = nullptr;
    QWidget *searchLine_ = nullptr;
    LauncherTile *settingsTile_ = nullptr;
    LauncherTile *importTile_ = nullptr;
    LauncherTile *exportTile_ = nullptr;
    LauncherTile *launchTile_ = nullptr;
    LauncherTile *editTile_ = nullptr;
    LauncherTile *deleteTile_ = nullptr;
    LauncherTile *filterTile_ = nullptr;
    LauncherTile *reportTile_ = nullptr;
    LauncherTile *helpTile_ = nullptr;
    QLineEdit *search_ = nullptr;
    QProgressBar *spinner_ = nullptr;
    QPushButton *resume_ = nullptr;
    QPushButton *createAlbum_ = nullptr;
    QPointer<FilterPopover> filterPopover_;
    QPointer<ExportPopover> exportPopover_;
    QPointer<ReportPopover> reportPopover_;
};
