#include "app/WorkstationShortcutBus.h"

#include <QCoreApplication>

WorkstationShortcutBus &WorkstationShortcutBus::shared()
{
    // Lives as long as the process: the command columns of every window hold on to it.
    static WorkstationShortcutBus *bus = [] {
        auto *made = new WorkstationShortcutBus;
        made->setObjectName(QString::fromLatin1(workstationShortcutName));
        // The columns live on the main thread, whoever asked first.
        if (const QCoreApplication *app = QCoreApplication::instance(); app && made->thread() != app->thread())
            made->moveToThread(app->thread());
        return made;
    }();
    return *bus;
}

void WorkstationShortcutBus::post(Workspace *windowWorkspace, const QString &command)
{
    Q_EMIT shortcut(windowWorkspace, command);
}
