/*
 * Builds a column of two captioned button groups and passes each press on to one of the owner's
 * callbacks. The constructor creates all the widgets, lays them out and only then calls refresh,
 * which writes to the buttons and so needs them to exist. A press refreshes again before it acts,
 * so it is judged by the links as they are at that moment.
 */
#include "app/ui/LinkMenu.h"

#include "platform/PlatformText.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int spacing = 7;

} // namespace

LinkMenu::LinkMenu(LinkMenuActions actions, QWidget *parent) : QWidget(parent), actions_(std::move(actions))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    panesCaption_ = caption(LinkMenuState::panesCaption);
    syncWindows_ = button(LinkMenuState::syncWindowsTitle, [this] {
        if (actions_.linkMarkedPanes)
            actions_.linkMarkedPanes();
    });
    unlinkWindows_ = button(LinkMenuState::unlinkWindowsTitle, [this] {
        if (actions_.unlinkPanes)
            actions_.unlinkPanes();
    });
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    scansCaption_ = caption(LinkMenuState::scansCaption);
    // The same action links and unlinks: the workspace toggles the link.
    scanButton_ = button(LinkMenuState::syncScansTitle, [this] {
        if (actions_.linkComparisonScans)
            actions_.linkComparisonScans(false);
    });
    landmarks_ = button(LinkMenuState::landmarksTitle, [this] {
        if (actions_.linkComparisonScans)
            actions_.linkComparisonScans(true);
    });

    column->addWidget(panesCaption_);
    column->addWidget(syncWindows_, 0, Qt::AlignLeft);
    column->addWidget(unlinkWindows_, 0, Qt::AlignLeft);
    column->addWidget(divider);
    column->addWidget(scansCaption_);
    column->addWidget(scanButton_, 0, Qt::AlignLeft);
    column->addWidget(landmarks_, 0, Qt::AlignLeft);
    refresh();
}

QLabel *LinkMenu::caption(const char *text)
{
    auto *label = new QLabel(platformText(QString::fromUtf8(text)), this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // With the width fixed and wrapping on, a long caption grows downwards instead of widening the
    // popover.
    label->setFixedWidth(captionWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(workstationFont(workstationCaption));
    return label;
}

// The connection outlives this call, so the lambda keeps its own copy of the action, not the
// reference.
QPushButton *LinkMenu::button(const char *title, const std::function<void()> &action)
{
    auto *button = new QPushButton(buttonText(QString::fromUtf8(title)), this);
    connect(button, &QPushButton::clicked, this, [this, button, action] {
        // The state may have changed since the last redraw.
        refresh();
        // isHidden asks about the button's own flag. isVisible would also be false while the menu
        // itself is not on screen, and would then swallow a click made from code.
        if (!button->isEnabled() || button->isHidden())
            return;
        action();
        if (actions_.dismiss)
            actions_.dismiss();
    });
    return button;
}

// Without a links callback a default Links is used, so the buttons still get a defined state.
void LinkMenu::refresh()
{
    const LinkMenuState::Links links = actions_.links ? actions_.links() : LinkMenuState::Links{};
    const LinkMenuState::Menu menu = LinkMenuState::menu(links);
    syncWindows_->setEnabled(menu.syncWindowsEnabled);
    unlinkWindows_->setVisible(menu.showsUnlinkWindows);
    scanButton_->setText(buttonText(menu.scanButtonTitle));
    // Without the scan-link action the scan buttons cannot act.
    const bool scansLinkable = bool(actions_.linkComparisonScans);
    scanButton_->setEnabled(menu.scanButtonEnabled && scansLinkable);
    landmarks_->setVisible(menu.showsLandmarks);
    landmarks_->setEnabled(menu.landmarksEnabled && scansLinkable);
}
