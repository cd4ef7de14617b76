/*
 * Shows the current window preset in a selector row and runs the pop-up that changes it. Workspace
 * and library signals schedule a coalesced refresh(), which copies title, value and enabled state
 * from state_ into the widgets. Opening moves state_ to open, and showContent() then builds either
 * the preset menu or the editor from it. A click inside changes state_ first and then either swaps
 * the content or closes the pop-up. Closing comes back through popoverClosed(), which dismisses
 * the state.
 */
#include "viewport/ui/AnatomicalWindowSelector.h"

#include "pane/CTWindowLibrary.h"
#include "pane/ui/CTWindowPresetMenu.h"
#include "pane/ui/CustomWindowEditor.h"
#include "preferences/ui/DisplaySelector.h"
#include "preferences/ui/StationaryToolbarTip.h"
#include "viewport/ui/ControlPopover.h"
#include "workspace/Workspace.h"

#include <QPushButton>
#include <QVBoxLayout>

AnatomicalWindowSelector::AnatomicalWindowSelector(Workspace &workspace, CTWindowLibrary &library, QWidget *parent)
    : QWidget(parent), workspace_(&workspace), library_(library), state_(workspace, library)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    selector_ = new DisplaySelector(state_.title(), state_.value(), [this] { openPopover(); }, nullptr, this);
    layout->addWidget(selector_);
    tip_ = new StationaryToolbarTip(selector_->button(), QString::fromUtf8(AnatomicalWindowSelectorState::tipText));

    // Refreshing is put off to a later turn because the signal announces a change: read at once,
    // the state could still give the old values.
    connect(&workspace, &Workspace::willChange, this, &AnatomicalWindowSelector::scheduleRefresh);
    // A saved window may now match the pane's window.
    connect(&library, &CTWindowLibrary::savedChanged, this, &AnatomicalWindowSelector::scheduleRefresh);
    refresh();
}

// As a child widget the pop-up would otherwise be deleted by the QWidget base, after state_ is
// already destroyed.
AnatomicalWindowSelector::~AnatomicalWindowSelector()
{
    // The pop-up reports its closing to the state, which goes first.
    delete popover_;
}

void AnatomicalWindowSelector::scheduleRefresh()
{
    refreshSoon_.schedule();
}

void AnatomicalWindowSelector::refresh()
{
    if (!workspace_)
        return;
    selector_->setTitle(state_.title());
    selector_->setValue(state_.value());
    selector_->setEnabled(state_.isEnabled());
    tip_->setEnabled(state_.tipEnabled());
}

void AnatomicalWindowSelector::openPopover()
{
    if (!workspace_ || !state_.isEnabled())
        return;
    // An old pop-up must go before state_.open(): its closing dismisses the state, which in the
    // other order would undo the new opening.
    delete popover_;
    state_.open();
    popover_ = new ControlPopover(this, [this] { popoverClosed(); });
    auto *layout = new QVBoxLayout(popover_);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the pop-up's size to its content, so it grows or shrinks when menu and editor are
    // swapped.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    showContent();
    popover_->show();
    refresh();
}

void AnatomicalWindowSelector::showContent()
{
    if (!popover_ || !workspace_)
        return;
    // The old content may be running the click that brought us here.
    if (content_) {
        // Deletion waits for the event loop; until then hiding keeps the old content from taking
        // room in the layout beside the new one.
        content_->hide();
        content_->deleteLater();
    }
    QWidget *content = nullptr;
    if (state_.isEditing()) {
        content = new CustomWindowEditor(
            library_, state_.editorCurrent(), state_.editorCanSave(), state_.isManaging(),
            [this](Vec2 window, const std::optional<QString> &name) {
                if (!workspace_)
                    return;
                // Applied before closing, since closing dismisses the state.
                state_.applyEdited(window, name);
                closePopover();
            },
            {}, popover_);
    } else {
        // Stays empty when managing is not offered, and the menu receives the empty function.
        std::function<void()> manage;
        if (state_.offersManage())
            manage = [this] {
                state_.startManaging();
                showContent();
            };
        content = new CTWindowPresetMenu(
            state_.matchedName(), state_.presets(),
            [this] {
                state_.startCustom();
                showContent();
            },
            manage,
            [this](const CTWindowPreset &preset) {
                if (!workspace_)
                    return;
                state_.choosePreset(preset);
                closePopover();
            },
            popover_);
    }
    content_ = content;
    popover_->layout()->addWidget(content);
    content->show();
    const QPushButton *anchor = selector_->button();
    // Placed again after each swap, because the size may have changed; the anchor is given in
    // global coordinates. The cast holds because popover_ is only ever assigned a ControlPopover.
    static_cast<ControlPopover *>(popover_.data())->place(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
}

void AnatomicalWindowSelector::closePopover()
{
    if (popover_)
        popover_->close(); // deleted on close; reports through popoverClosed
}

void AnatomicalWindowSelector::popoverClosed()
{
    // A click outside closes too: the editor choice stays until the next open.
    state_.dismiss();
    tip_->setEnabled(state_.tipEnabled());
}
