/*
 * Lets the user set, customise or clear one study's status from a popup menu. show() finds the
 * study in the worklist by its id and builds a new menu; the built-in and clear entries store
 * their choice directly, while the custom entry goes through openCustomEditor(). Neither popup nor
 * editor blocks, so their callbacks hold copies of the id and a guarded database pointer, which
 * they test before storing.
 */
#include "launcher/ui/StudyStatusMenu.h"

#include "database/StudyDatabase.h"
#include "launcher/StatusCell.h"
#include "launcher/StatusColors.h"
#include "launcher/ui/CustomStatusEditor.h"

#include <QMenu>
#include <QPainter>

namespace studystatusmenu_parts {

QPixmap dotOf(const StatusColors::BuiltIn &status)
{
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is returned, since a pixmap should
        // not be copied while it is being painted on.
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(status.color.red, status.color.green, status.color.blue));
        // Half a pixel is left on each side for the smoothed edge: 0.5 + 11 + 0.5 fills the 12
        // pixels.
        painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    }
    return dot;
}

} // namespace studystatusmenu_parts

StudyStatusMenu::StudyStatusMenu(StudyDatabase &database, QWidget &host)
    : QObject(&host), database_(&database), host_(host)
{
}

QMenu *StudyStatusMenu::menu() const
{
    return menu_;
}

CustomStatusEditor *StudyStatusMenu::customEditor() const
{
    return customEditor_;
}

void StudyStatusMenu::show(const QString &studyID, const QPoint &at)
{
    if (!database_)
        return;
    // A copy, so the record used below does not depend on the worklist's own storage.
    std::optional<StudyRecord> record;
    for (const StudyRecord &candidate : database_->worklist())
        if (candidate.id == studyID)
            record = candidate;
    if (!record)
        return;
    // The previous menu goes first, so menu_ can stand for the single open one.
    if (menu_)
        menu_->close();
    auto *menu = new QMenu(&host_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Set status"));
    const QPointer<StudyDatabase> database = database_;
    // Captured by value: the entries fire after show() has returned.
    const auto store = [database, studyID](const StatusCell::Choice &choice) {
        if (database)
            database->setStatusForStudy(choice.name, choice.rgb, studyID);
    };
    for (const StatusColors::BuiltIn &status : StatusColors::builtIn()) {
        const QString name = status.name;
        connect(menu->addAction(QIcon(studystatusmenu_parts::dotOf(status)), name), &QAction::triggered, this,
                [store, name] { store(StatusCell::builtIn(name)); });
    }
    connect(menu->addAction(QStringLiteral("Custom…")), &QAction::triggered, this,
            [this, studyID, at] { openCustomEditor(studyID, at); });
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Status"));
    // Decided once, from the record as it was when the menu was built.
    clear->setEnabled(StatusCell::canClear(*record));
    connect(clear, &QAction::triggered, this, [store] { store(StatusCell::clear()); });
    menu_ = menu;
    menu->popup(at);
}

// Looks the study up again, because the worklist may have changed while the menu was open; if the
// study is gone, no editor opens.
void StudyStatusMenu::openCustomEditor(const QString &studyID, const QPoint &at)
{
    const QPointer<StudyDatabase> database = database_;
    if (!database)
        return;
    for (const StudyRecord &candidate : database->worklist())
        if (candidate.id == studyID) {
            auto *editor = new CustomStatusEditor(
                candidate,
                [database, studyID](const QString &name, StatusRGB color) {
                    if (database) {
                        const StatusCell::Choice choice = StatusCell::custom(name, color);
                        database->setStatusForStudy(choice.name, choice.rgb, studyID);
                    }
                },
                &host_);
            customEditor_ = editor;
            editor->move(at);
            editor->open();
            return;
        }
}
