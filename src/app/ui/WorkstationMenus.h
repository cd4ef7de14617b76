#pragma once

// The workstation's part of a window's menu bar, one per ViewerWindow. Each
// window has its own bar here, so the "current host" is the window's own
// workstation key view, present while the workstation screen shows: it
// registers on entering the window and unregisters on leaving, and each
// change schedules one coalesced rebuild.
//
// While there is a host, File holds the study commands after "New Window";
// the Edit items act on the focused text field, else on the screen's marks.
// The command menus of the workstation come here too, inserted before the
// "Window" menu.

#include "app/StudyFileCommands.h"
#include "app/WorkstationKeys.h"
#include "app/ui/WorkstationKeyView.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

class WorkstationMenus final : public QObject
{
    Q_OBJECT

public:
    // file: the File menu, its study group goes after `after`; edit: the
    // Edit menu, which this object fills.
    WorkstationMenus(QWidget *window, QMenu *file, QAction *after, QMenu *edit);

    // The menus of a window, if it has them.
    static WorkstationMenus *of(const QWidget *window);

    void registerHost(WorkstationKeyView *view);
    void unregisterHost(WorkstationKeyView *view);
    WorkstationKeyView *current() const { return current_; }
    bool refreshPending() const { return refreshPending_; }
    // Runs a scheduled rebuild now (tests, and before a menu opens).
    void refreshNow();

    // The study items of File, empty without a host.
    const std::vector<QAction *> &studyActions() const { return studyActions_; }
    QAction *editAction(WorkstationKeys::EditItem item) const;

    // Recomputes the enabled states of File's study items and of Edit.
    void updateFileItems();
    void updateEditItems();

private:
    void scheduleRefresh();
    void rebuildFileItems();
    void tintIcons();
    void forEachStudyItem(const std::function<void(QAction &, const StudyFileItem &)> &visit) const;
    void runEdit(WorkstationKeys::EditItem item);

    QPointer<QWidget> window_;
    QPointer<QMenu> file_;
    QPointer<QAction> after_;
    QPointer<QMenu> edit_;
    std::vector<QPointer<WorkstationKeyView>> hosts_;
    QPointer<WorkstationKeyView> current_;
    bool refreshPending_ = false;
    std::vector<QAction *> studyActions_;
    std::vector<QAction *> editActions_;
    QMetaObject::Connection stateConnection_;
};
