/*
 * Guards one settings window with an asynchronous administrator check and builds it only on a
 * granted answer. A call to show either raises the window in view or starts a check, whose
 * callback runs makeWindow and then clears opening_. window_ is a QPointer that does not own the
 * widget: it turns null by itself once closing has deleted the window, so the queries test it
 * before use. The remaining methods pass checks on to the same authorization object.
 */
#include "settings/ui/SettingsWindow.h"

#include "platform/AdminAuthorization.h"
#include "platform/FolderChooser.h"
#include "platform/UserDefaults.h"
#include "platform/ui/WindowFrameMemory.h"
#include "settings/SettingsServices.h"
#include "settings/ui/PreferencesView.h"

#include <QVBoxLayout>
#include <QWidget>

SettingsWindow::SettingsWindow(AdminAuthorization &administrator, StationPreferences &preferences,
                               UserDefaults &defaults, std::shared_ptr<FolderChooser> folders, QObject *parent)
    : QObject(parent),
      administrator_(administrator),
      preferences_(preferences),
      defaults_(defaults),
      folders_(std::move(folders))
{
}

SettingsWindow::~SettingsWindow()
{
    // The window has no parent widget, so nothing else would delete it here; after a close the
    // pointer is null and this does nothing.
    delete window_.data();
}

PreferencesView *SettingsWindow::view() const
{
    return window_ ? window_->findChild<PreferencesView *>() : nullptr;
}

bool SettingsWindow::isKeyWindow() const
{
    return window_ && window_->isActiveWindow();
}

void SettingsWindow::show(StudyDatabase &database, CTWindowLibrary &windows)
{
    // Qt still counts a minimised window as visible, hence the separate test that sends it on to
    // the check and a rebuild.
    if (window_ && window_->isVisible() && !window_->isMinimized()) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    if (opening_)
        return;
    // Set before the call, so that even an answer given during it leaves the flag cleared.
    opening_ = true;
    administrator_.authenticate(QString::fromLatin1(openReason), this,
                                [this, database = &database, windows = &windows](bool granted) {
                                    // A refusal skips the window but still clears the flag;
                                    // otherwise no later show could ask again.
                                    if (granted)
                                        makeWindow(*database, *windows);
                                    opening_ = false;
                                });
}

void SettingsWindow::makeWindow(StudyDatabase &database, CTWindowLibrary &windows)
{
    // A window held but not shown (minimised) gives way to the new one.
    delete window_.data();

    AdminAuthorization *administrator = &administrator_;
    const SettingsServices services{preferences_, defaults_, database, windows, *this,
                                    [administrator] { return administrator->authorize(true); }, *folders_,
                                    nullptr, nullptr, {}, std::nullopt};
    auto *frame = new QWidget;
    // Closing deletes the widget, which is what resets window_ to null.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    // An open settings window never keeps the program running on its own.
    frame->setAttribute(Qt::WA_QuitOnClose, false);
    frame->setWindowTitle(QString::fromLatin1(title));
    frame->setMinimumSize(minimumWidth, minimumHeight);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PreferencesView(services, frame));

    const QString key = QString::fromLatin1(frameKey);
    // The stored frame is read before the window is tracked and before it is shown, so it first
    // appears in its remembered place.
    WindowFrameMemory::restore(*frame, defaults_, key, QSize(defaultWidth, defaultHeight));
    WindowFrameMemory::remember(*frame, defaults_, key);
    window_ = frame;
    frame->show();
    frame->raise();
    frame->activateWindow();
}

bool SettingsWindow::requireAdministrator() const
{
    return administrator_.authorize(false);
}

std::function<bool()> SettingsWindow::presetEditorCheck()
{
    // Evaluated at each call, not when the function is handed out; it captures this, so it must
    // not be called after the controller is gone.
    return [this] { return isKeyWindow() || requireAdministrator(); };
}

void SettingsWindow::requireAdministrator(const QString &reason, QObject *context, std::function<void()> then)
{
    // On refusal the continuation is dropped without a call, so a caller must not rely on it for
    // cleanup.
    administrator_.authenticate(reason, context, [then = std::move(then)](bool granted) {
        if (granted)
            then();
    });
}
