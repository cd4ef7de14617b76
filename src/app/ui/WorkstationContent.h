#pragma once

// The screen of an open study: the tab strip (while the study has an oblique
// or export tab), the command column, the pane grid, the series browser and
// the status bar; the cine tick; the sheets (fusion drop review, import
// notices). `windowWorkspace` is the window's main workspace, `shown` the workspace of
// the visible tab, chosen again whenever the tabs change.

#include "app/CineTick.h"
#include "app/StudyFileCommands.h"
#include "app/TabStrip.h"
#include "app/ui/StudyStatusBar.h"
#include "app/ui/ViewerTabBar.h"
#include "grid/WorkspaceGridPort.h"
#include "grid/ui/BatchExportView.h"
#include "grid/ui/WorkstationGrid.h"
#include "volume/ReferenceSeries.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class AnnotationPresenter;
class BatchSettings;
class CTWindowLibrary;
class PositionReadoutLabel;
class ReferenceSheet;
class FusionReviewSheet;
class ImportNoticesSheet;
class StudyDatabase;
class WorkstationKeyView;
class CommandToolbar;
class Inspector;
struct ReferenceSeries;
class QDialog;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class Workspace;
struct StationConfiguration;

class WorkstationContent final : public QWidget
{
    Q_OBJECT

public:
    struct Services {
        Workspace *windowWorkspace = nullptr;
        CTWindowLibrary *ctWindows = nullptr;
        std::function<void()> closeStudy;
        // The catalogue saved workspaces are restored from and key images
        // are stored in; without it those commands are unavailable.
        StudyDatabase *database = nullptr;
    };

    // The smallest the screen may be; the command column scrolls to fit it.
    static constexpr QSize minimumContentSize{1020, 670};
    static constexpr int columnWidth = 250;
    static constexpr int browserWidth = 218;
    static constexpr int statusBarHeight = StudyStatusBar::barHeight;

    WorkstationContent(Services services, QWidget *parent = nullptr);
    ~WorkstationContent() override;

    // The workspace of the visible tab; the window's main workspace in the
    // moment between a tab's end and the choice of the next.
    Workspace &visibleWorkspace() const;
    StudyFileState studyFileState() const;
    // The metrics of the tab strip's top bar; on this platform the strip sits
    // in an ordinary bar, so they keep the defaults.
    TabChromeMetrics tabChrome() const { return tabChrome_; }

    QWidget *commandColumn() const;
    // The toolbar of the study section, and the one of the view,
    // navigation, analysis and reconstruction sections.
    CommandToolbar *studyToolbar() const;
    CommandToolbar *viewToolbar() const;
    // The side panel under the toolbars; null in export mode.
    Inspector *inspector() const;
    QWidget *gridArea() const { return gridArea_; }
    // The pane grid; null in export mode, where the export preview shows.
    WorkstationGrid *grid() const { return grid_; }
    BatchExportView *exportView() const { return exportView_; }
    QWidget *browserPanel() const { return browser_; }
    StudyStatusBar *statusBar() const { return statusBar_; }
    // The top bar of the tab strip (hidden without oblique or export tabs).
    ViewerTabBar *tabBar() const { return tabBar_; }
    // The open sheets, else null.
    QDialog *noticesSheet() const;
    QDialog *fusionSheet() const;
    // The annotation sheet's presenter, the cursor readout of the status bar
    // and the open reference sheet (else null).
    AnnotationPresenter *annotationPresenter() const { return annotations_; }
    PositionReadoutLabel *positionReadout() const { return statusBar_->positionReadout(); }
    ReferenceSheet *referenceSheet() const;
    // The reference series the sheet shows, while it is open.
    const std::optional<ReferenceSeries> &reference() const { return reference_; }
    QPushButton *saveCopyButton() const { return statusBar_->saveCopyButton(); }
    // Opens the reference sheet at its first frame; a series without frames
    // opens nothing.
    void showReferenceSheet(const ReferenceSeries &series);
    // The export settings in the column while an export is shown, else null.
    BatchSettings *exportSettings() const;
    // The invisible view that takes the screen's keys and hosts the menus.
    WorkstationKeyView *keyView() const { return keyView_; }

Q_SIGNALS:
    void studyFileStateChanged(const StudyFileState &state);

private:
    // The command column, the pane grid and the series browser side by side.
    QHBoxLayout *buildMainRow();
    // The screen follows the main workspace's changes and the preferences;
    // the cine ticks.
    void followWindowWorkspace();
    void followPreferences();
    void startCine();
    // The grid changed: the visible workspace is chosen again and what shows
    // it is built again where it changed.
    void followGrid();
    void chooseVisibleWorkspace();
    // Hands the key view the workspaces it acts on.
    void bindKeyView();
    // The workspace the view toolbar commands: an export tab over the
    // oblique tab, else the visible one.
    Workspace &commandHost() const;
    // The export tab is shown, or the shown tab has an export over it.
    bool inExportMode() const;
    // The grid and the column are built afresh for another workspace. The
    // old ones may hold the widget whose event asked for the change, so they
    // stop following at once and go once the event loop is back.
    void buildGrid();
    void buildColumn();
    // The panes, badges and planar views of the grid of `shown`.
    GridViewFactories gridFactories() const;
    // The export preview in the grid's place: while an export tab or an
    // export over the oblique tab is shown.
    bool showsExportView() const;
    void buildExportView();
    // The shown tab's own grid changes: an export opened over it or closed.
    void followExportOverTab();
    void refreshStatus();
    void refreshSheets();
    void cineTick();

    Services services_;
    Workspace *windowWorkspace_ = nullptr;
    QPointer<Workspace> shown_;
    QPointer<Workspace> columnHost_;
    TabChromeMetrics tabChrome_;
    StudyFileState fileState_;

    ViewerTabBar *tabBar_ = nullptr;
    QScrollArea *column_ = nullptr;
    QPointer<CommandToolbar> studyToolbar_;
    QPointer<CommandToolbar> viewToolbar_;
    QPointer<BatchSettings> exportSettings_;
    QPointer<Inspector> inspector_;
    bool columnInExportMode_ = false;
    QWidget *gridArea_ = nullptr;
    QPointer<WorkspaceGridPort> gridPort_;
    QPointer<WorkstationGrid> grid_;
    QPointer<BatchExportView> exportView_;
    // What the grid area was built for.
    QPointer<Workspace> gridHost_;
    bool gridShowsExport_ = false;
    QMetaObject::Connection shownGrid_;
    QWidget *browserDivider_ = nullptr;
    QWidget *browser_ = nullptr;
    StudyStatusBar *statusBar_ = nullptr;

    QPointer<ImportNoticesSheet> noticesSheet_;
    QPointer<FusionReviewSheet> fusionSheet_;
    WorkstationKeyView *keyView_ = nullptr;
    AnnotationPresenter *annotations_ = nullptr;
    std::optional<ReferenceSeries> reference_;
    QPointer<ReferenceSheet> referenceSheet_;

    std::unique_ptr<StationConfiguration> previousConfiguration_;
    QTimer cineTimer_;
    QElapsedTimer cineClock_;
    CineTick cine_;
};
