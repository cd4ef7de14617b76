#pragma once

// The display control that shows which window preset the anatomical (CT or
// MR) series of the active pane uses, and lets the user pick another, type a
// custom window or manage the saved custom CT windows, all in one pop-up.
// The decisions are AnatomicalWindowSelectorState's; this control draws the
// selector row, keeps its help tip, and swaps the pop-up's content. It follows
// the workspace after each announced change, on the next turn of the event
// loop.

#include "platform/ui/CoalescedRefresh.h"
#include "viewport/AnatomicalWindowSelectorState.h"

#include <QPointer>
#include <QWidget>

class CTWindowLibrary;
class DisplaySelector;
class StationaryToolbarTip;
class Workspace;

class AnatomicalWindowSelector : public QWidget
{
public:
    // The workspace and the library must outlive the selector.
    AnatomicalWindowSelector(Workspace &workspace, CTWindowLibrary &library, QWidget *parent = nullptr);
    ~AnatomicalWindowSelector() override;

    const AnatomicalWindowSelectorState &state() const { return state_; }
    DisplaySelector *selector() const { return selector_; }
    StationaryToolbarTip *tip() const { return tip_; }
    // The open pop-up, or null.
    QWidget *popover() const { return popover_; }

    // Follows the workspace now (the announced changes call it later).
    void refresh();

private:
    void scheduleRefresh();
    void openPopover();
    // Shows the preset menu or the editor, as the state says.
    void showContent();
    void closePopover();
    void popoverClosed();

    QPointer<Workspace> workspace_;
    CTWindowLibrary &library_;
    AnatomicalWindowSelectorState state_;
    DisplaySelector *selector_ = nullptr;
    StationaryToolbarTip *tip_ = nullptr;
    QPointer<QWidget> popover_;
    QPointer<QWidget> content_;
    CoalescedRefresh refreshSoon_{this, [this] { refresh(); }};
};
