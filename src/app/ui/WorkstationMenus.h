#pragma once

// The workstation's part of a window's menu bar, one per ViewerWindow. Each
// window has its own bar here, so the "current host" is the window's own
// workstation key view, present while the workstation screen shows: it
// registers on entering the window and unregisters on leaving, and each
// change schedules one coalesced rebuild.
//
// While there is a host, File holds the study commands after "New Window";
// the Edit items act on the focused text field, else on the screen's marks.
// The command menus of the workstation come here too: while there is a host
// the five menus of workstationMenuTree() stand before "Window" (or at the
// bar's end), and they go when the host leaves. Every other titled item of
// the bar's menus but the application menu gets an image, tinted in the
// menu's text colour and made again when the theme changes.

#include "app/StudyFileCommands.h"
#include "app/WorkstationKeys.h"
#include "app/WorkstationMenuTree.h"
#include "app/ui/WorkstationKeyView.h"
#include "platform/ui/CoalescedRefresh.h"

#include <QObject>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QIcon;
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
    bool refreshPending() const { return refreshSoon_.pending(); }
    // Runs a scheduled rebuild now (tests, and before a menu opens).
    void refreshNow();

    // The study items of File, empty without a host.
    const std::vector<QAction *> &studyActions() const { return studyActions_; }
    QAction *editAction(WorkstationKeys::EditItem item) const;

    // Recomputes the enabled states of File's study items and of Edit.
    void updateFileItems();
    void updateEditItems();

    // The five command menus while they are built, in order; empty without a host.
    std::vector<QMenu *> commandMenus() const;
    // The "CT Window" submenu while the menus are built.
    QMenu *ctWindowMenu() const { return presetMenu_; }
    // What an item of the five menus does; none for other actions.
    std::optional<MenuChoice> choiceOf(const QAction *action) const;
    // The snapshot the items are validated against now.
    MenuContext context() const;
    // Sets the enabled state and check mark of the menu's items (as when it opens).
    void validate(QMenu *menu);
    // Refills "CT Window" when its names changed.
    void fillPresetMenu();

    // Images for the main menu's items by title: every menu but the first.
    void decorateMainMenu();
    void decorate(QAction *action, QMenu *menu);
    // The name of the image an item shows that was given here ("tool-fit",
    // "questionmark.circle", a glyph's key); empty when none was, or when
    // its maker has given it an icon of its own since.
    static QString imageName(const QAction *action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildCommandMenus();
    void removeCommandMenus();
    void insertCommandMenus();
    QMenu *buildMenu(const MenuNode &node, QWidget *parent);
    void addNode(QMenu &menu, const MenuNode &node);
    void performEntry(QAction *action);
    void watchMenu(QMenu *menu);
    // Gives the action the image of the key, in the menu's colours.
    void setImage(QAction *action, const QString &key, const QMenu &menu);
    // Makes the action's image again when the menu's text colour changed.
    void refreshImages(QMenu *menu);
    QIcon imageIcon(const QString &key, const QMenu &menu);

    void scheduleRefresh();
    // The menus made again for the current host.
    void rebuild();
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
    CoalescedRefresh refreshSoon_{this, [this] { rebuild(); }};
    std::vector<QAction *> studyActions_;
    std::vector<QAction *> editActions_;
    QMetaObject::Connection stateConnection_;

    QPointer<QMenuBar> bar_;
    // The watched window and bar, only ever compared: while the window is
    // destroyed, its bar's children still send events to the filter from
    // a base class destructor, where reading them as a window or a bar
    // (as a QPointer of that type does) is undefined.
    const QObject *watchedWindow_ = nullptr;
    const QObject *watchedBar_ = nullptr;
    std::vector<QPointer<QMenu>> inserted_;
    QHash<const QAction *, MenuChoice> entries_;
    QPointer<QMenu> presetMenu_;
    QList<QString> presetNames_;
    QMetaObject::Connection windowSubscription_;
    QHash<QString, QIcon> imageCache_;
};
