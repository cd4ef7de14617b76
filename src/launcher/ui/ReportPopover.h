#pragma once

// The Report tile's popover: "Write Report From Template" (a menu of the
// saved templates), "Add / Save Report Template…", "Attach Existing Report
// to Study…", a divider and "Study Summary…". Every entry closes the popover
// before it acts. The template menu's entries are also the row menu's
// "Write Report" submenu.

#include "catalog/StudyRecord.h"
#include "launcher/ui/LauncherPopover.h"

#include <QStringList>

#include <functional>
#include <optional>

class QMenu;
class QPushButton;

class ReportPopover final : public LauncherPopover
{
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString &templatePath, const StudyRecord &study)> writeReport;
        std::function<void()> addTemplates;
        std::function<void(const StudyRecord &study)> attachReport;
        std::function<void()> showSummary;
    };

    // study: the one selected study, none with another count; studies: how
    // many are selected.
    ReportPopover(const QStringList &templates, const std::optional<StudyRecord> &study, int studies,
                  Actions actions, QWidget &anchor, QWidget *parent = nullptr);

    QPushButton *entry(const QString &title) const;
    QMenu *templateMenu() const { return templateMenu_; }

private:
    QMenu *templateMenu_ = nullptr;
};
