#pragma once

// The content of the settings window: the sidebar of the ten pages, a
// vertical line, and the selected page in a scroll area. Choosing a page
// builds its view anew, scrolled to the top, and remembers its title. The
// page's controls follow every change of the preferences without being
// rebuilt. The form's message shows in an alert titled "Settings" with one
// "OK"; dismissing it clears the message. The window's highlight colour, which
// its selections and switches take, is the accent colour.

#include "settings/PreferencesForm.h"
#include "settings/SettingsServices.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <vector>

class QScrollArea;
class SettingsPageView;
class SettingsSidebarRow;

class PreferencesView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sidebarWidth = 242;
    static constexpr int sidebarPadding = 8;
    static constexpr int rowGap = 3;
    static constexpr int minimumWidth = 850;
    static constexpr int minimumHeight = 530;
    static constexpr const char *alertTitle = "Settings";

    explicit PreferencesView(const SettingsServices &services, QWidget *parent = nullptr);
    ~PreferencesView() override;

    PreferencesForm &form() { return form_; }
    SettingsPageView *page() const;
    QScrollArea *scrollArea() const { return scroll_; }
    const std::vector<SettingsSidebarRow *> &sidebarRows() const { return rows_; }
    // The alert while it is up.
    QMessageBox *alert() const { return alert_; }

private:
    void showPage(SettingsPage page);
    void applyAccent();
    void showMessage(const QString &message);

    SettingsServices services_;
    PreferencesForm form_;
    std::vector<SettingsSidebarRow *> rows_;
    QScrollArea *scroll_;
    QPointer<QMessageBox> alert_;
};
