#include "app/ui/WorkstationMenus.h"

#include "app/StudyFileCommands.h"
#include "app/ui/WorkstationKeyView.h"
#include "platform/ui/AssetImage.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace workstation_menus {

using EditItem = WorkstationKeys::EditItem;

struct EditEntry {
    EditItem item;
    const char *text;
    QKeySequence keys;
};

const std::vector<EditEntry> &editEntries()
{
    static const std::vector<EditEntry> entries{
        {EditItem::undo, "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {EditItem::redo, "Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {EditItem::cut, "Cut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {EditItem::copy, "Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {EditItem::paste, "Paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {EditItem::remove, "Delete", QKeySequence(Qt::Key_Delete)},
        {EditItem::selectAll, "Select All", QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    return entries;
}

using TextField = WorkstationKeyView::TextField;

// The text field the window's focus is in, if any.
TextField focusedField(const QWidget *window)
{
    return WorkstationKeyView::textField(window ? window->focusWidget() : nullptr);
}

bool clipboardHasText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

bool canEditField(const TextField &field, EditItem item)
{
    if (QLineEdit *line = field.line) {
        const bool writable = !line->isReadOnly();
        const bool shown = line->echoMode() == QLineEdit::Normal;
        switch (item) {
        case EditItem::undo: return writable && line->isUndoAvailable();
        case EditItem::redo: return writable && line->isRedoAvailable();
        case EditItem::cut: return writable && shown && line->hasSelectedText();
        case EditItem::copy: return shown && line->hasSelectedText();
        case EditItem::paste: return writable && clipboardHasText();
        case EditItem::remove: return writable && line->hasSelectedText();
        case EditItem::selectAll: return !line->text().isEmpty();
        }
        return false;
    }
    const bool readOnly = field.rich ? field.rich->isReadOnly() : field.plain->isReadOnly();
    QTextDocument *document = field.rich ? field.rich->document() : field.plain->document();
    const bool selected = field.rich ? field.rich->textCursor().hasSelection() : field.plain->textCursor().hasSelection();
    switch (item) {
    case EditItem::undo: return !readOnly && document->isUndoAvailable();
    case EditItem::redo: return !readOnly && document->isRedoAvailable();
    case EditItem::cut: return !readOnly && selected;
    case EditItem::copy: return selected;
    case EditItem::paste: return !readOnly && (field.rich ? field.rich->canPaste() : field.plain->canPaste());
    case EditItem::remove: return !readOnly && selected;
    case EditItem::selectAll: return !document->isEmpty();
    }
    return false;
}

template <typename Editor>
void editText(Editor &editor, EditItem item)
{
    switch (item) {
    case EditItem::undo: editor.undo(); break;
    case EditItem::redo: editor.redo(); break;
    case EditItem::cut: editor.cut(); break;
    case EditItem::copy: editor.copy(); break;
    case EditItem::paste: editor.paste(); break;
    case EditItem::remove: editor.textCursor().removeSelectedText(); break;
    case EditItem::selectAll: editor.selectAll(); break;
    }
}

void editField(const TextField &field, EditItem item)
{
    if (QLineEdit *line = field.line) {
        switch (item) {
        case EditItem::undo: line->undo(); break;
        case EditItem::redo: line->redo(); break;
        case EditItem::cut: line->cut(); break;
        case EditItem::copy: line->copy(); break;
        case EditItem::paste: line->paste(); break;
        case EditItem::remove: line->del(); break;
        case EditItem::selectAll: line->selectAll(); break;
        }
    } else if (field.rich) {
        editText(*field.rich, item);
    } else if (field.plain) {
        editText(*field.plain, item);
    }
}

// The study items' icons follow the menu's text colour, and its fainter
// colour of disabled text while the item cannot run.
QIcon menuIcon(const QString &asset, const QMenu &menu)
{
    const qreal ratio = menu.devicePixelRatioF();
    QIcon icon;
    for (const auto &[mode, group] : {std::pair{QIcon::Normal, QPalette::Active}, std::pair{QIcon::Disabled, QPalette::Disabled}}) {
        const QImage image = AssetImage::image(asset, QSizeF(16, 16), menu.palette().color(group, QPalette::Text), ratio);
        if (image.isNull())
            return {};
        icon.addPixmap(QPixmap::fromImage(image), mode);
    }
    return icon;
}

} // namespace workstation_menus

WorkstationMenus::WorkstationMenus(QWidget *window, QMenu *file, QAction *after, QMenu *edit)
    : QObject(window), window_(window), file_(file), after_(after), edit_(edit)
{
    using namespace workstation_menus;
    setObjectName(QStringLiteral("WorkstationMenus"));
    for (const EditEntry &entry : editEntries()) {
        QAction *action = edit_->addAction(QString::fromUtf8(entry.text));
        // Shown for reference only: each key has one handler, the focused
        // field or the workstation's key view, never a window shortcut.
        action->setShortcut(entry.keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        const EditItem item = entry.item;
        connect(action, &QAction::triggered, this, [this, item] { runEdit(item); });
        editActions_.push_back(action);
    }
    connect(edit_, &QMenu::aboutToShow, this, &WorkstationMenus::updateEditItems);
    connect(file_, &QMenu::aboutToShow, this, [this] {
        refreshNow();
        // The theme may have changed since the items were made.
        tintIcons();
        updateFileItems();
    });
}

WorkstationMenus *WorkstationMenus::of(const QWidget *window)
{
    return window ? window->findChild<WorkstationMenus *>(QStringLiteral("WorkstationMenus"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void WorkstationMenus::registerHost(WorkstationKeyView *view)
{
    std::erase_if(hosts_, [view](const QPointer<WorkstationKeyView> &host) { return !host || host == view; });
    hosts_.emplace_back(view);
    scheduleRefresh();
}

void WorkstationMenus::unregisterHost(WorkstationKeyView *view)
{
    std::erase_if(hosts_, [view](const QPointer<WorkstationKeyView> &host) { return !host || host == view; });
    if (current_ == view) {
        // Gone at once: no item may act through a view that is leaving.
        disconnect(stateConnection_);
        current_ = nullptr;
    }
    scheduleRefresh();
}

void WorkstationMenus::scheduleRefresh()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, &WorkstationMenus::refreshNow);
}

void WorkstationMenus::refreshNow()
{
    if (!refreshPending_)
        return;
    refreshPending_ = false;
    std::erase_if(hosts_, [](const QPointer<WorkstationKeyView> &host) { return !host; });
    WorkstationKeyView *next = hosts_.empty() ? nullptr : hosts_.back().data();
    if (next != current_) {
        disconnect(stateConnection_);
        current_ = next;
        if (current_)
            stateConnection_ =
                connect(current_, &WorkstationKeyView::fileStateChanged, this, &WorkstationMenus::updateFileItems);
    }
    rebuildFileItems();
}

void WorkstationMenus::rebuildFileItems()
{
    for (QAction *action : studyActions_)
        delete action;
    studyActions_.clear();
    if (!current_ || !file_)
        return;
    // Inserted before the action that follows "New Window".
    QAction *before = nullptr;
    const QList<QAction *> actions = file_->actions();
    const qsizetype at = actions.indexOf(after_.data());
    if (at >= 0 && at + 1 < actions.size())
        before = actions[at + 1];
    const auto insert = [&](QAction *action) {
        file_->insertAction(before, action);
        studyActions_.push_back(action);
    };
    auto *opening = new QAction(file_);
    opening->setSeparator(true);
    insert(opening);
    for (std::size_t index = 0; index < studyFileItems().size(); ++index) {
        const StudyFileItem &item = studyFileItems()[index];
        auto *action = new QAction(item.text, file_);
        action->setData(qlonglong(index));
        action->setIconVisibleInMenu(true);
        const QString command = item.command;
        connect(action, &QAction::triggered, this, [this, command] {
            if (current_)
                current_->perform(command);
        });
        insert(action);
    }
    auto *closing = new QAction(file_);
    closing->setSeparator(true);
    insert(closing);
    tintIcons();
    updateFileItems();
}

void WorkstationMenus::forEachStudyItem(const std::function<void(QAction &, const StudyFileItem &)> &visit) const
{
    // Each item's action holds its place in studyFileItems().
    for (QAction *action : studyActions_) {
        const qsizetype index = action->data().isValid() ? action->data().toLongLong() : -1;
        if (index >= 0 && std::size_t(index) < studyFileItems().size())
            visit(*action, studyFileItems()[std::size_t(index)]);
    }
}

void WorkstationMenus::tintIcons()
{
    forEachStudyItem([this](QAction &action, const StudyFileItem &item) {
        action.setIcon(workstation_menus::menuIcon(item.icon, *file_));
    });
}

void WorkstationMenus::updateFileItems()
{
    if (!current_)
        return;
    const StudyFileState state = current_->fileState();
    const QPointer<WorkstationKeyView> host = current_;
    const auto provided = [host](WorkCommand command) { return host && host->isProvided(command); };
    forEachStudyItem([&](QAction &action, const StudyFileItem &item) {
        action.setEnabled(studyFileItemEnabled(item, state, provided));
    });
}

QAction *WorkstationMenus::editAction(WorkstationKeys::EditItem item) const
{
    const auto index = std::size_t(item);
    return index < editActions_.size() ? editActions_[index] : nullptr;
}

void WorkstationMenus::updateEditItems()
{
    using namespace workstation_menus;
    const TextField field = focusedField(window_);
    Workspace *model = current_ ? current_->model() : nullptr;
    const bool sheet = WorkstationKeyView::sheetOpen(window_);
    for (const EditEntry &entry : editEntries()) {
        bool enabled = false;
        if (field)
            enabled = canEditField(field, entry.item);
        else if (model && !sheet)
            enabled = WorkstationKeys::canEdit(entry.item, *model);
        editAction(entry.item)->setEnabled(enabled);
    }
}

void WorkstationMenus::runEdit(WorkstationKeys::EditItem item)
{
    using namespace workstation_menus;
    if (const TextField field = focusedField(window_)) {
        if (canEditField(field, item))
            editField(field, item);
        return;
    }
    if (current_ && current_->model() && !WorkstationKeyView::sheetOpen(window_))
        WorkstationKeys::edit(item, *current_->model());
}
