#pragma once

// The settings window's tests: a store of their own, an administrator who
// grants or refuses as told, the catalogue and the custom CT windows in a
// temporary folder, a folder panel that answers by script, and the
// controller over them all.

#include "database/StudyDatabase.h"
#include "pane/CTWindowLibrary.h"
#include "platform/AdminAuthorization.h"
#include "platform/FolderChooser.h"
#include "settings/SettingsFixture.h"
#include "settings/ui/PreferencesView.h"
#include "settings/ui/SettingsPageView.h"
#include "settings/ui/SettingsSidebarRow.h"
#include "settings/ui/SettingsWindow.h"
#include "support/EventLoop.h"
#include "support/FakeAdminBackend.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <memory>
#include <vector>

namespace settingstest {

class ScriptedFolders final : public FolderChooser
{
public:
    std::optional<QString> choose(const Request &request) override
    {
        requests.push_back(request);
        return answer;
    }

    std::optional<QString> answer;
    std::vector<Request> requests;
};

struct Settings {
    Settings()
    {
        widgettest::ensureApplication();
        database = std::make_unique<StudyDatabase>(store.folder.filePath(QStringLiteral("Studies.json")));
        windows = std::make_unique<CTWindowLibrary>(store.defaults, controller.presetEditorCheck());
    }
    ~Settings()
    {
        // The window's form edits the catalogue and the presets: it goes first.
        delete controller.window();
        QApplication::processEvents();
    }

    void secure(bool on)
    {
        store.change([on](StationConfiguration &record) { record.security = on; });
    }
    // Opens the window and waits until it shows.
    QWidget *open()
    {
        controller.show(*database, *windows);
        testloop::spinUntil([this] { return controller.window() && controller.window()->isVisible(); }, 10000);
        return controller.window();
    }

    Store store;
    std::shared_ptr<dicomtest::FakeAdminBackend> backend = std::make_shared<dicomtest::FakeAdminBackend>(true);
    AdminAuthorization administrator{[this] { return store.preferences.snapshot()->security; }, backend};
    std::shared_ptr<ScriptedFolders> folders = std::make_shared<ScriptedFolders>();
    SettingsWindow controller{administrator, store.preferences, store.defaults, folders};
    std::unique_ptr<StudyDatabase> database;
    std::unique_ptr<CTWindowLibrary> windows;
};

// The services of a form made without a window.
inline SettingsServices servicesOf(Settings &settings)
{
    return {settings.store.preferences, settings.store.defaults, *settings.database, *settings.windows,
            settings.controller, [&settings] { return settings.administrator.authorize(true); },
            *settings.folders, nullptr, nullptr, {}, std::nullopt};
}

// Message boxes that are open.
inline std::vector<QMessageBox *> openAlerts()
{
    std::vector<QMessageBox *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            found.push_back(box);
    return found;
}

// The control inside the widget that assistive technology names so.
template <typename Control>
Control *controlNamed(const QWidget &widget, const QString &accessibleName)
{
    for (Control *control : widget.findChildren<Control *>())
        if (control->accessibleName() == accessibleName)
            return control;
    return nullptr;
}

// The sidebar's row of the page.
inline SettingsSidebarRow *sidebarRow(const PreferencesView &view, SettingsPage page)
{
    for (SettingsSidebarRow *candidate : view.sidebarRows())
        if (candidate->page() == page)
            return candidate;
    return nullptr;
}

inline bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace settingstest
