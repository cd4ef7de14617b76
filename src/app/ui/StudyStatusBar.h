#pragma once

// The status bar under an open study: the way back to the study database,
// Close Study, the snapshot's message with its copy, the activity line
// (while the browser is hidden), the alignment of compared scans, the
// radiopharmaceutical strip, the import notices button and the cursor
// readout. It paints a StudyStatus and forwards its buttons to the window's
// main workspace.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

struct StudyStatus;
class PositionReadoutLabel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class TracerStrip;
class Workspace;
class WorkspacePaneModel;

class StudyStatusBar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barHeight = 28;

    // shown: the workspace of the visible tab, which the strip and the
    // readout follow first.
    StudyStatusBar(Workspace &windowWorkspace, Workspace &shown, std::function<void()> closeStudy, QWidget *parent);
    ~StudyStatusBar() override;

    void showStatus(const StudyStatus &status);
    // The radiopharmaceutical strip follows the active workspace of the
    // visible one, the cursor readout the visible one.
    void follow(Workspace &shown);

    PositionReadoutLabel *positionReadout() const { return readout_; }
    QPushButton *saveCopyButton() const { return saveCopy_; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void addStudyButtons(QHBoxLayout *row);
    void addActivity(QHBoxLayout *row);
    void placeTracerStrip(Workspace &active);
    // Shares the bar's width out (StatusBarRoom) whenever it or an item's
    // size changes.
    void fitItems();
    int shownWidth(QWidget *item) const;

    Workspace &windowWorkspace_;
    std::function<void()> closeStudy_;
    QPushButton *database_ = nullptr;
    bool fitting_ = false;
    // The texts that may be shortened, whole.
    QString wholeMessage_;
    QString wholeActivity_;
    QLabel *snapshotText_ = nullptr;
    QPushButton *saveCopy_ = nullptr;
    QWidget *activity_ = nullptr;
    QLabel *activityDot_ = nullptr;
    QLabel *activityText_ = nullptr;
    QLabel *alignment_ = nullptr;
    QPointer<TracerStrip> tracerStrip_;
    QPointer<Workspace> tracerShown_;
    // The main workspace as the strip's window workspace; it outlives the
    // strip.
    std::unique_ptr<WorkspacePaneModel> tracerWindowWorkspace_;
    QPushButton *notices_ = nullptr;
    PositionReadoutLabel *readout_ = nullptr;
};
