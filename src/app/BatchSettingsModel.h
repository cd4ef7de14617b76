#pragma once

// The decisions of the export settings column: which rows show, what their
// texts say, how typed entries reach the plan, and the slab sync that keeps
// the preview panes as thick as the exported slices. The widgets only paint
// and forward. Main thread only.

#include "export/BatchPlan.h"
#include "workspace/Workspace.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>


class BatchSettingsModel final : public QObject
{
    Q_OBJECT

public:
    // workspace: the export (batch-preview) workspace; obliqueHost: the oblique
    // tab it was opened over, else null.
    BatchSettingsModel(Workspace &workspace, Workspace *obliqueHost, QObject *parent = nullptr);

    // The block of rows under the target picker.
    enum class Block { rotation, range, none };

    BatchPlan &plan() const { return *plan_; }
    Workspace *obliqueHost() const { return obliqueHost_; }

    static QStringList formatTitles();
    std::vector<Pane> targetChoices() const;
    QStringList targetTitles() const;
    // Index of the plan's target among the choices; -1 when it is none of them.
    int targetIndex() const;
    void chooseFormat(int index);
    void chooseTarget(int index);

    // "Done" in the header: only over the oblique tab; closes the export.
    bool showsDone() const { return obliqueHost_ != nullptr; }
    void done();

    Block block() const;
    // The count of the target's stack; 0 without one.
    std::int64_t stackCount() const;
    // "Number of slices   120", "Number of projections   36".
    QString countLine() const;

    QString fromText() const;
    QString toText() const;
    QString thicknessText() const;
    QString rotationText() const;
    // Typed entries: an entry that does not parse leaves the value.
    void enterFrom(const QString &text);
    void enterTo(const QString &text);
    void enterThickness(const QString &text);
    void enterRotation(const QString &text);
    // The stepper: 1 … 360.
    void stepRotation(int delta);

    bool showsAddToStudy() const;
    bool addToStudy() const { return addToStudy_; }
    void setAddToStudy(bool add);
    bool exporting() const { return exporting_; }
    void setExporting(bool running);
    QString message() const { return message_; }
    void setMessage(const QString &text);
    // The run behind "Export Now…"; without one the button stays disabled.
    void setExportRun(std::function<void()> run);
    bool canExport() const;
    void exportNow();
    // Frames written by the running export, and the bar's total: the larger
    // of that and the plan's frame count, 1 below 2. A new count is kept at
    // once and announced through progressed() at most every progressPace
    // milliseconds, the last one always: every repaint of a window that
    // holds OpenGL panes composes the whole window again, which the software
    // renderer pays for with the export's own processors.
    static constexpr int progressPace = 100;
    std::int64_t progress() const { return progress_; }
    void setProgress(std::int64_t done);
    std::int64_t progressTotal() const;
    // The stop of the running export behind "Cancel"; none when idle.
    void setCancelRun(std::function<void()> cancel);
    void cancelExport();

    // The preview panes show average slabs as thick as the exported slices;
    // a thickness that is not a positive number changes nothing.
    void syncPreviewSlabs();

    // The slider's geometry, in points, for a control of a given width.
    static double sliderX(std::int64_t slice, std::int64_t count, double width);
    static std::int64_t sliderSlice(double x, std::int64_t count, double width);
    // A handle dragged to x: one end of the range through the plan, which clamps.
    void dragHandle(double x, double width, bool lower);

Q_SIGNALS:
    // The plan or the column's own state changed: the widgets refresh.
    void changed();
    // Only the progress of the running export changed: only its bar redraws.
    void progressed();

private:
    QPointer<Workspace> workspace_;
    std::shared_ptr<BatchPlan> plan_;
    QPointer<Workspace> obliqueHost_;
    bool addToStudy_ = false;
    bool exporting_ = false;
    QString message_;
    std::function<void()> exportRun_;
    std::function<void()> cancelRun_;
    std::int64_t progress_ = 0;
    QElapsedTimer lastProgress_; // when progressed() was last emitted
    QTimer pendingProgress_;     // the count that came too soon, announced later
    float syncedThickness_;
};
