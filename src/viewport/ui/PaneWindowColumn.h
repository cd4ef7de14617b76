#pragma once

// The column at a pane's window edge: the fusion toggle on top, and below it
// the window bars of the volumes the pane windows, side by side and centred.
// Without bars the box is the column's empty spacer. The bars are made anew
// only when their count, the volume they window or the preset library
// change; otherwise they keep their state and follow the workspace
// themselves.

#include "pane/Pane.h"
#include "viewport/OverlayGeometry.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class CTWindowLibrary;
class IntensityWindowControl;
class PaneTile;
class Workspace;
struct PaneFacts;

class PaneWindowColumn final : public QWidget
{
public:
    explicit PaneWindowColumn(QWidget *pane);

    // Redraws the toggle and the bars for the pane of the workspace; the
    // column shows only with the pane's texts.
    void refresh(Workspace &workspace, Pane pane, const PaneFacts &facts, const CTWindowLibrary *library,
                 bool textVisible);
    // Stands the column at the pane's window edge, centred on its height.
    void place(QSize paneSize, const PaneFacts &facts);

    std::vector<IntensityWindowControl *> windowBars() const;
    // Where the bars' top values and strips stand now, in the pane's points;
    // none while the column is hidden.
    std::vector<WindowBarArea> barAreas();

private:
    void refreshBars(Workspace &workspace, Pane pane, const PaneFacts &facts, const CTWindowLibrary *library,
                     bool textVisible);
    void makeBars(Workspace &workspace, Pane pane, const CTWindowLibrary *library, int count, const QString &title);
    void refreshToggle(Workspace &workspace, Pane pane, const PaneFacts &facts, bool textVisible);

    PaneTile *fusionToggle_ = nullptr;
    // The fusion toggle's action, decided when the toggle last changed form.
    std::function<void()> fusionAction_;
    std::optional<bool> fusionToggleCleared_;
    QWidget *bars_ = nullptr;
    std::vector<QPointer<IntensityWindowControl>> windowBars_;
    // What the bars were made for: their count, the last bar's identity and
    // the library.
    QString barsMadeFor_;
};
