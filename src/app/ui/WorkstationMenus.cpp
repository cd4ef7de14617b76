/*
 * Keeps one window's menus in step with the workstation view shown in it: it fills the Edit menu,
 * adds study items to the File menu, puts command menus into the menu bar and gives menu items
 * their images. Key views register as hosts, and the last one registered becomes the view that
 * items act through once a rebuild has run. Registering, leaving and changes to the bar schedule
 * that rebuild, which picks the host, remakes the menus if the host changed and refreshes the
 * study items. Enabled states and ticks are worked out when a menu opens, and the handlers check
 * the host again when an item is triggered, since it can leave in between. An event filter on the
 * bar, the window and the watched menus finds items added later and changes of palette.
 */
#include "app/ui/WorkstationMenus.h"

#include "platform/PlatformText.h"

#include "app/StudyFileCommands.h"
#include "app/ui/MenuGlyphs.h"
#include "app/ui/PatientPrivacyGlyph.h"
#include "app/ui/ShapeToolIcon.h"
#include "app/ui/WorkstationKeyView.h"
#include "pane/CTWindowLibrary.h"
#include "pane/ui/CustomWindowEditor.h"
#include "platform/ui/AssetImage.h"
#include "platform/ui/SymbolImage.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QActionEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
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

// The rows must stand in the numeric order of EditItem. The constructor appends one action per
// row, and editAction() uses the enum value as the index into that list, so a row out of place
// would enable the wrong item.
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

// The clipboard can hand back no data object at all, which counts as having no text.
bool clipboardHasText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// Needs a field with one of its pointers set: without a line edit or a rich editor, the plain
// editor is dereferenced unchecked. Callers test the field first.
bool canEditField(const TextField &field, EditItem item)
{
    if (QLineEdit *line = field.line) {
        const bool writable = !line->isReadOnly();
        // In a password mode the text must not reach the clipboard, so cut and copy are off while
        // paste, delete and select all stay available.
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
        // Reached only by a value outside the enum.
        return false;
    }
    // From here the field is a text editor. The two editor classes share no base class with these
    // methods, so each question is put to whichever pointer is set.
    const bool readOnly = field.rich ? field.rich->isReadOnly() : field.plain->isReadOnly();
    QTextDocument *document = field.rich ? field.rich->document() : field.plain->document();
    const bool selected = field.rich ? field.rich->textCursor().hasSelection() : field.plain->textCursor().hasSelection();
    switch (item) {
    case EditItem::undo: return !readOnly && document->isUndoAvailable();
    case EditItem::redo: return !readOnly && document->isRedoAvailable();
    case EditItem::cut: return !readOnly && selected;
    case EditItem::copy: return selected;
    // The editor decides for itself what it can take from the clipboard, while a line edit is
    // offered plain text alone.
    case EditItem::paste: return !readOnly && (field.rich ? field.rich->canPaste() : field.plain->canPaste());
    case EditItem::remove: return !readOnly && selected;
    case EditItem::selectAll: return !document->isEmpty();
    }
    return false;
}

// A template because QTextEdit and QPlainTextEdit have the same method names here without a common
// base that declares them.
template <typename Editor>
void editText(Editor &editor, EditItem item)
{
    switch (item) {
    case EditItem::undo: editor.undo(); break;
    case EditItem::redo: editor.redo(); break;
    case EditItem::cut: editor.cut(); break;
    case EditItem::copy: editor.copy(); break;
    case EditItem::paste: editor.paste(); break;
    // textCursor() returns a copy, but removing through it edits the shared document, so the
    // editor shows the result. Without a selection nothing happens.
    case EditItem::remove: editor.textCursor().removeSelectedText(); break;
    case EditItem::selectAll: editor.selectAll(); break;
    }
}

// Doesn't check whether the step is allowed; runEdit() asks canEditField() first. An empty field
// falls through all the branches and does nothing.
void editField(const TextField &field, EditItem item)
{
    if (QLineEdit *line = field.line) {
        switch (item) {
        case EditItem::undo: line->undo(); break;
        case EditItem::redo: line->redo(); break;
        case EditItem::cut: line->cut(); break;
        case EditItem::copy: line->copy(); break;
        case EditItem::paste: line->paste(); break;
        // Without a selection del() would remove the character to the right of the cursor.
        // canEditField() requires a selection for this item, so through runEdit() it removes just
        // the selected text.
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
    // One pixmap for each state, drawn in the matching palette colour. If either image is missing
    // the whole icon is empty, so no item gets an icon for one state alone.
    for (const auto &[mode, group] : {std::pair{QIcon::Normal, QPalette::Active}, std::pair{QIcon::Disabled, QPalette::Disabled}}) {
        const QImage image = AssetImage::image(asset, QSizeF(16, 16), menu.palette().color(group, QPalette::Text), ratio);
        if (image.isNull())
            return {};
        icon.addPixmap(QPixmap::fromImage(image), mode);
    }
    return icon;
}

// Item images: 14 × 14, in the menu's text colour unless they are colour
// samples. An image is named by a key: "item:<name>" (the asset of the name,
// else the system symbol), "tool:<name>" (the asset only), "symbol:<name>",
// or a glyph's key ("grid:…", "thickness:…", "palette:…", "shape:…").
const char *const imageKeyProperty = "menuImage";
// The text colour the image was drawn for; refreshImages() redraws when the menu's colour no
// longer equals it.
const char *const imageColourProperty = "menuImageColour";
// The cache key of the icon as it was set. If the action's icon now has another key, someone else
// has replaced it and it must be left alone.
const char *const imageIconProperty = "menuImageIcon";
// Marks a menu that already has the event filter and the refresh connection, so that watchMenu()
// adds them once.
const char *const watchedProperty = "menuImageWatched";
constexpr QSizeF imageSize(MenuGlyphs::side, MenuGlyphs::side);

// One asset name is painted by code; the others are loaded through AssetImage. Both ways give an
// image of the same logical size in the colour asked for.
QImage assetImage(const QString &name, const QColor &colour, qreal ratio)
{
    if (name == QLatin1String(patientPrivacyAsset)) {
        // The buffer is sized in device pixels: a side of 14 at a ratio of 1.5 gives 21. With the
        // ratio set before the painter opens, the glyph can still be drawn in logical coordinates.
        QImage image(QSize(qRound(imageSize.width() * ratio), qRound(imageSize.height() * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage holds uninitialised memory, so it has to be cleared before an antialiased
        // shape is painted on it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawPatientPrivacyGlyph(painter, QRectF(QPointF(0, 0), imageSize), colour);
        return image;
    }
    return AssetImage::image(name, imageSize, colour, ratio);
}

// An unknown symbol falls back to the "command" symbol, so the result is null only if that one
// can't be made either.
QImage symbolImage(const QString &name, const QColor &colour, qreal ratio)
{
    const QImage image = SymbolImage::image(name, imageSize, colour, ratio);
    return image.isNull() ? SymbolImage::image(QStringLiteral("command"), imageSize, colour, ratio) : image;
}

// Writes the text form that keyImage() reads back, so the two must change together. A grid of 2
// rows and 3 columns without a left split becomes "grid:2:3:0".
QString glyphKey(const MenuNode &node)
{
    const MenuGlyph &glyph = node.glyph;
    switch (glyph.kind) {
    case MenuGlyph::Kind::none:
        return QStringLiteral("item:") + node.image;
    case MenuGlyph::Kind::grid:
        return QStringLiteral("grid:%1:%2:%3")
            .arg(glyph.preset.rows)
            .arg(glyph.preset.columns)
            .arg(int(glyph.preset.splitLeft));
    case MenuGlyph::Kind::thickness:
        return QStringLiteral("thickness:%1").arg(glyph.millimetres);
    case MenuGlyph::Kind::palette:
        return QStringLiteral("palette:") + rawValue(glyph.palette);
    case MenuGlyph::Kind::shapeTool:
        // The part after the bar is the fallback asset, used when the tool's own drawing comes out
        // null.
        return QStringLiteral("shape:") + rawValue(glyph.tool) + QLatin1Char('|') + node.image;
    }
    return {};
}

// The image of a key in a colour; null when there is none.
QImage keyImage(const QString &key, const QColor &colour, qreal ratio)
{
    // Splits at the first colon only, so "grid:2:3:0" gives the kind "grid" and the rest "2:3:0",
    // which is split again further down.
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    const QStringView kind = QStringView(key).left(colon);
    const QString rest = key.mid(colon + 1);
    // The asset wins over a symbol of the same name. Since symbolImage() has its own fallback,
    // this kind rarely ends without an image, whereas "tool" can end with none.
    if (kind == u"item") {
        const QImage asset = assetImage(rest, colour, ratio);
        return asset.isNull() ? symbolImage(rest, colour, ratio) : asset;
    }
    if (kind == u"tool")
        return assetImage(rest, colour, ratio);
    if (kind == u"symbol")
        return symbolImage(rest, colour, ratio);
    const QStringList parts = rest.split(QLatin1Char(':'));
    if (kind == u"grid" && parts.size() == 3)
        return MenuGlyphs::tinted(
            MenuGlyphs::gridGlyph(parts[0].toLongLong(), parts[1].toLongLong(), parts[2] == u"1", ratio), colour);
    if (kind == u"thickness")
        return MenuGlyphs::tinted(MenuGlyphs::thicknessGlyph(rest.toInt(), ratio), colour);
    if (kind == u"palette") {
        // A raw value that names no palette gives a null image, and setImage() then leaves the
        // item as it was. The swatch isn't tinted, because its colours are the content.
        const std::optional<Palette> palette = fromRawValue<Palette>(rest);
        return palette ? MenuGlyphs::paletteSwatch(*palette, ratio) : QImage();
    }
    if (kind == u"shape") {
        const qsizetype bar = rest.indexOf(QLatin1Char('|'));
        // The text before the bar is the tool's raw value. An unknown tool leaves the image null,
        // which leads to the same fallback asset as a tool without a drawing.
        const std::optional<DrawTool> tool = fromRawValue<DrawTool>(QStringView(rest).left(bar));
        QImage image;
        if (tool)
            image = MenuGlyphs::tinted(shapeToolIconImage(*tool, imageSize, Qt::black, Qt::black, 3.0), colour);
        // The submenu's icon when the tool draws nothing.
        return image.isNull() ? assetImage(rest.mid(bar + 1), colour, ratio) : image;
    }
    return {};
}

// Colour samples keep their colours in every state.
bool keepsColours(const QString &key)
{
    return key.startsWith(QLatin1String("palette:"));
}

} // namespace workstation_menus

// The window becomes the parent, which of() relies on to find this object, and "after" marks the
// File item that the study items follow. No host exists yet, so the study items and command menus
// appear only with a rebuild after a view has registered.
WorkstationMenus::WorkstationMenus(QWidget *window, QMenu *file, QAction *after, QMenu *edit)
    : QObject(window), window_(window), file_(file), after_(after), edit_(edit)
{
    using namespace workstation_menus;
    // Must stay equal to the name that of() searches for.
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
    // Focus, selection and clipboard can change at any moment, so the states are worked out just
    // before the menu shows.
    connect(edit_, &QMenu::aboutToShow, this, &WorkstationMenus::updateEditItems);
    connect(file_, &QMenu::aboutToShow, this, [this] {
        // Runs the refresh first, so the File menu doesn't open with the items of a host that has
        // already been replaced.
        refreshNow();
        // The theme may have changed since the items were made.
        tintIcons();
        updateFileItems();
    });
    // A File menu made by the bar has the bar as its parent. Otherwise the main window is asked,
    // and QMainWindow::menuBar() creates an empty bar if there is none. A window of another class
    // may leave this null, and then no command menus are built.
    bar_ = file_ ? qobject_cast<QMenuBar *>(file_->parentWidget()) : nullptr;
    if (!bar_)
        if (auto *main = qobject_cast<QMainWindow *>(window))
            bar_ = main->menuBar();
    if (bar_)
        bar_->installEventFilter(this);
    watchedBar_ = bar_.data();
    // The menus are decorated when the window is shown.
    window->installEventFilter(this);
    watchedWindow_ = window;
}

// Looks at direct children only, so the menus of another window nested below this one are not
// returned by mistake.
WorkstationMenus *WorkstationMenus::of(const QWidget *window)
{
    return window ? window->findChild<WorkstationMenus *>(QStringLiteral("WorkstationMenus"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// A view that registers again moves to the end of the list, and rebuild() takes the last entry.
// The current host stays in charge until that rebuild runs.
void WorkstationMenus::registerHost(WorkstationKeyView *view)
{
    std::erase_if(hosts_, [view](const QPointer<WorkstationKeyView> &host) { return !host || host == view; });
    hosts_.emplace_back(view);
    scheduleRefresh();
}

// An earlier host can take over: with A and B registered and B leaving, A is last in the list and
// becomes current at the next rebuild.
void WorkstationMenus::unregisterHost(WorkstationKeyView *view)
{
    std::erase_if(hosts_, [view](const QPointer<WorkstationKeyView> &host) { return !host || host == view; });
    if (current_ == view) {
        // Gone at once: no item may act through a view that is leaving.
        disconnect(stateConnection_);
        // The items stay in the menus until the rebuild, but their handlers test current_ and so
        // do nothing in the meantime.
        current_ = nullptr;
    }
    scheduleRefresh();
}

// Requests come from registering, leaving and the bar's own events, and none of these rebuilds the
// menus in place.
void WorkstationMenus::scheduleRefresh()
{
    refreshSoon_.schedule();
}

void WorkstationMenus::refreshNow()
{
    refreshSoon_.runNow();
}

// The host has to be settled before the item lists are made, because both of the last two steps
// read current_. The File items are remade on every run; the command menus are built again only
// after a change of host has emptied them.
void WorkstationMenus::rebuild()
{
    decorateMainMenu();
    std::erase_if(hosts_, [](const QPointer<WorkstationKeyView> &host) { return !host; });
    WorkstationKeyView *next = hosts_.empty() ? nullptr : hosts_.back().data();
    // The second test covers a host that has already gone: current_ is then null as well, so
    // comparing the two would find no change and the old command menus would stay in the bar.
    if (next != current_ || !next) {
        // Another host (or none): the command menus are made again for it.
        removeCommandMenus();
        disconnect(stateConnection_);
        current_ = next;
        if (current_) {
            // A change of study state only re-enables or disables the existing items; it needs no
            // rebuild.
            stateConnection_ =
                connect(current_, &WorkstationKeyView::fileStateChanged, this, &WorkstationMenus::updateFileItems);
            // removeCommandMenus() ends this connection, so it must be made after that call.
            if (CTWindowLibrary *library = current_->ctWindows())
                windowSubscription_ = connect(library, &CTWindowLibrary::savedChanged, this, [this] {
                    // Queued, so the items are cleared and remade after the library's signal has
                    // returned, not in the middle of it.
                    QMetaObject::invokeMethod(this, &WorkstationMenus::fillPresetMenu, Qt::QueuedConnection);
                });
        }
    }
    rebuildFileItems();
    rebuildCommandMenus();
}

void WorkstationMenus::rebuildFileItems()
{
    // Deleting an action also takes it out of the menu. The two separators are in the list too, so
    // none are left behind from one rebuild to the next.
    for (QAction *action : studyActions_)
        delete action;
    studyActions_.clear();
    if (!current_ || !file_)
        return;
    // Inserted before the action that follows "New Window".
    QAction *before = nullptr;
    // Finds the item behind the anchor: with "New Window" at 0 and another item at 1, everything
    // goes before the item at 1 and keeps its order. If the anchor is missing or last, "before"
    // stays null, and insertAction() then appends.
    const QList<QAction *> actions = file_->actions();
    const qsizetype at = actions.indexOf(after_.data());
    if (at >= 0 && at + 1 < actions.size())
        before = actions[at + 1];
    const auto insert = [&](QAction *action) {
        file_->insertAction(before, action);
        studyActions_.push_back(action);
    };
    // The separators carry no data, which is how forEachStudyItem() tells them from the study
    // items.
    auto *opening = new QAction(file_);
    opening->setSeparator(true);
    insert(opening);
    for (std::size_t index = 0; index < studyFileItems().size(); ++index) {
        const StudyFileItem &item = studyFileItems()[index];
        auto *action = new QAction(item.text, file_);
        action->setData(qlonglong(index));
        action->setIconVisibleInMenu(true);
        // The command title is copied into the handler, which looks up the host when triggered, so
        // it never holds on to a particular view.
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
        // An action without data gets -1 and is skipped, as is an index beyond the end of the
        // list.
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

// Without a host the items keep their last state; rebuildFileItems() removes them at the next
// rebuild.
void WorkstationMenus::updateFileItems()
{
    if (!current_)
        return;
    // Read once, so all items are judged by the same state. The host is held weakly in the
    // callback, and a command counts as not provided if the view has gone.
    const StudyFileState state = current_->fileState();
    const QPointer<WorkstationKeyView> host = current_;
    const auto provided = [host](WorkCommand command) { return host && host->isProvided(command); };
    forEachStudyItem([&](QAction &action, const StudyFileItem &item) {
        action.setEnabled(studyFileItemEnabled(item, state, provided));
    });
}

// Relies on the actions having been added in enum order; a value past the end gives null.
QAction *WorkstationMenus::editAction(WorkstationKeys::EditItem item) const
{
    const auto index = std::size_t(item);
    return index < editActions_.size() ? editActions_[index] : nullptr;
}

// A focused text field takes the Edit menu over completely, and the workspace is asked only when
// there is none. An open sheet blocks the workspace but not the field.
void WorkstationMenus::updateEditItems()
{
    using namespace workstation_menus;
    const TextField field = focusedField(window_);
    Workspace *workspace = current_ ? current_->model() : nullptr;
    const bool sheet = WorkstationKeyView::sheetOpen(window_);
    for (const EditEntry &entry : editEntries()) {
        bool enabled = false;
        if (field)
            enabled = canEditField(field, entry.item);
        else if (workspace && !sheet)
            enabled = WorkstationKeys::canEdit(entry.item, *workspace);
        editAction(entry.item)->setEnabled(enabled);
    }
}

// Decides again instead of trusting the item's enabled state, since focus or selection may have
// changed after the menu opened.
void WorkstationMenus::runEdit(WorkstationKeys::EditItem item)
{
    using namespace workstation_menus;
    if (const TextField field = focusedField(window_)) {
        if (canEditField(field, item))
            editField(field, item);
        // Returns even if the field couldn't do it. Otherwise Delete with no text selected would
        // fall through and act on the workspace behind the field.
        return;
    }
    if (current_ && current_->model() && !WorkstationKeyView::sheetOpen(window_))
        WorkstationKeys::edit(item, *current_->model());
}

// --- The command menus --------------------------------------------------------

std::vector<QMenu *> WorkstationMenus::commandMenus() const
{
    std::vector<QMenu *> menus;
    for (const QPointer<QMenu> &menu : inserted_)
        if (menu)
            menus.push_back(menu);
    return menus;
}

// Gives a choice only for items made by addNode(); separators, submenu items and items from
// elsewhere have none.
std::optional<MenuChoice> WorkstationMenus::choiceOf(const QAction *action) const
{
    const auto found = entries_.constFind(action);
    return found == entries_.constEnd() ? std::nullopt : std::optional<MenuChoice>(*found);
}

void WorkstationMenus::removeCommandMenus()
{
    // Taken first: removing them from the bar must not ask for a rebuild.
    const std::vector<QPointer<QMenu>> menus = std::exchange(inserted_, {});
    // The map is keyed by action pointers, so it is emptied before the menus and their actions are
    // destroyed.
    entries_.clear();
    disconnect(windowSubscription_);
    presetMenu_ = nullptr;
    // With no names remembered, a preset menu built later doesn't take its list for one it has
    // already filled.
    presetNames_.clear();
    for (const QPointer<QMenu> &menu : menus) {
        if (!menu)
            continue;
        if (bar_)
            bar_->removeAction(menu->menuAction());
        // The menu leaves the bar at once but is destroyed later, because this can run while one
        // of its own items is still being handled.
        menu->deleteLater();
    }
}

// With menus already built, this only puts back those missing from the bar, so a refresh for the
// same host keeps the existing actions.
void WorkstationMenus::rebuildCommandMenus()
{
    if (!current_ || !bar_)
        return;
    if (inserted_.empty())
        for (const MenuNode &node : workstationMenuTree())
            inserted_.emplace_back(buildMenu(node, bar_));
    insertCommandMenus();
}

void WorkstationMenus::insertCommandMenus()
{
    std::erase_if(inserted_, [](const QPointer<QMenu> &menu) { return !menu; });
    std::vector<QAction *> items;
    for (const QPointer<QMenu> &menu : inserted_)
        items.push_back(menu->menuAction());
    // Compares the exact text, so a title with a mnemonic such as "&Window" would not be
    // recognised.
    const auto isWindowsMenu = [](QAction *action) { return action->text() == QLatin1String("Window"); };
    // Runs from the last menu to the first and reads the bar anew each turn, because every
    // insertion shifts the positions. An index at the end becomes null, which makes insertAction()
    // append.
    for (std::size_t index = items.size(); index-- > 0;) {
        const QList<QAction *> bar = bar_->actions();
        if (bar.contains(items[index]))
            continue;
        const qsizetype at = menuInsertionIndex(bar, items, index, isWindowsMenu);
        bar_->insertAction(at < bar.size() ? bar[at] : nullptr, items[index]);
    }
}

// Calls addNode() for the children, which calls back here for submenus. The parent owns the menu,
// so a submenu goes away with the menu above it.
QMenu *WorkstationMenus::buildMenu(const MenuNode &node, QWidget *parent)
{
    auto *menu = new QMenu(buttonText(node.title), parent);
    watchMenu(menu);
    if (node.ctWindows) {
        presetMenu_ = menu;
        // Connected before validate(), and Qt calls slots in the order of connection, so the
        // preset items are up to date when their states are set.
        connect(menu, &QMenu::aboutToShow, this, &WorkstationMenus::fillPresetMenu);
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validate(menu); });
    for (const MenuNode &child : node.children)
        addNode(*menu, child);
    // Filled once here as well, so the items exist before the menu is first opened.
    if (node.ctWindows)
        fillPresetMenu();
    return menu;
}

// A node is a separator, a submenu when it has no choice, or else an item that acts. Only the last
// kind is entered in entries_, which is what validate() and performEntry() go by.
void WorkstationMenus::addNode(QMenu &menu, const MenuNode &node)
{
    if (node.separator) {
        menu.addSeparator();
        return;
    }
    if (!node.choice) {
        QAction *item = menu.addMenu(buildMenu(node, &menu));
        if (!node.image.isEmpty())
            setImage(item, QStringLiteral("item:") + node.image, menu);
        return;
    }
    QAction *action = menu.addAction(buttonText(node.title));
    entries_.insert(action, *node.choice);
    action->setProperty("shortcutAction", node.shortcutAction);
    // Both validate() and performEntry() test this flag before they touch the tick.
    action->setCheckable(canBeTicked(*node.choice));
    // The menu is already being watched, so adding the action has given it a default image. This
    // one replaces it; if the key has no image, the default stays.
    setImage(action, workstation_menus::glyphKey(node), menu);
    connect(action, &QAction::triggered, this, [this, action] { performEntry(action); });
}

void WorkstationMenus::fillPresetMenu()
{
    if (!presetMenu_)
        return;
    const CTWindowLibrary *library = current_ ? current_->ctWindows() : nullptr;
    const std::vector<CTWindowPreset> saved = library ? library->saved() : std::vector<CTWindowPreset>{};
    const QList<QString> names = ctWindowMenuNames(saved);
    // The same names keep the same items.
    if (names == presetNames_)
        return;
    // Must come before clear(), which deletes the actions. A leftover entry could later be matched
    // to a new action at the same address.
    for (QAction *action : presetMenu_->actions())
        entries_.remove(action);
    presetMenu_->clear();
    for (const MenuNode &node : ctWindowMenuNodes(saved))
        addNode(*presetMenu_, node);
    presetNames_ = names;
    // New actions start out enabled and unticked, and the menu may already be opening, so their
    // states are set now.
    validate(presetMenu_);
}

// Gathered afresh for each validation. Without a host the workspaces and the library are null, and
// menuContext() still gets the sheet and focus states.
MenuContext WorkstationMenus::context() const
{
    Workspace *workspace = current_ ? current_->model() : nullptr;
    Workspace *windowWorkspace = current_ ? current_->windowWorkspace() : nullptr;
    const CTWindowLibrary *windows = current_ ? current_->ctWindows() : nullptr;
    return menuContext(windowWorkspace, workspace, windows, WorkstationKeyView::sheetOpen(window_),
                       bool(workstation_menus::focusedField(window_)));
}

// Covers the menu's own items only; each submenu is validated when it opens itself.
void WorkstationMenus::validate(QMenu *menu)
{
    if (!menu)
        return;
    const MenuContext now = context();
    for (QAction *action : menu->actions()) {
        const auto found = entries_.constFind(action);
        if (found == entries_.constEnd())
            continue;
        const MenuItemState state = validateMenuChoice(*found, now, !action->shortcut().isEmpty());
        if (action->isEnabled() != state.enabled)
            action->setEnabled(state.enabled);
        // An empty checked value leaves the tick as it is. setChecked() doesn't emit triggered, so
        // setting a tick here never runs the command.
        if (state.checked && action->isCheckable() && action->isChecked() != *state.checked)
            action->setChecked(*state.checked);
    }
}

// Checks the host and the sheet again, because either can have changed since the item was enabled.
void WorkstationMenus::performEntry(QAction *action)
{
    const std::optional<MenuChoice> choice = choiceOf(action);
    if (!choice || !current_ || WorkstationKeyView::sheetOpen(window_))
        return;
    // A triggered item toggles its own tick; the rules set it again.
    if (action->isCheckable())
        validate(qobject_cast<QMenu *>(action->parent()));
    MenuTargets targets;
    targets.shown = current_->model();
    targets.windowWorkspace = current_->windowWorkspace();
    targets.ctWindows = current_->ctWindows();
    targets.closeStudy = current_->closeAction();
    // The editor may still be open after the study or the window has closed, so the callback holds
    // both weakly.
    const QPointer<CTWindowLibrary> library = current_->ctWindows();
    const QPointer<QWidget> window = window_;
    targets.editWindows = [library, window](Workspace &workspace, Pane pane, Vec2 shown) {
        if (!library || !window)
            return;
        // The workspace may be gone (its study closed) before the editor applies.
        const QPointer<Workspace> target(&workspace);
        // The pane is fixed when the editor opens, so the edited window goes to that pane even if
        // another one is active by then.
        CustomWindowEditor::presentSheet(window, *library, shown,
                                         [target, pane](Vec2 edited, const std::optional<QString> &name) {
                                             if (target)
                                                 target->applyCTWindow(pane, name, edited.x, edited.y);
                                         });
    };
    performMenuChoice(*choice, targets);
}

// --- Images -----------------------------------------------------------------------

QString WorkstationMenus::imageName(const QAction *action)
{
    using namespace workstation_menus;
    // Only while the item still shows it: its maker may have given its own since.
    if (!action || action->icon().isNull() ||
        action->icon().cacheKey() != action->property(imageIconProperty).toLongLong())
        return {};
    const QString key = action->property(imageKeyProperty).toString();
    // Strips the prefix of named images, so "symbol:command" gives "command", while a glyph's key
    // such as "grid:2:3:0" is returned whole.
    for (const QLatin1String named : {QLatin1String("item:"), QLatin1String("tool:"), QLatin1String("symbol:")})
        if (key.startsWith(named))
            return key.mid(named.size());
    return key;
}

// Icons are cached by key, both text colours and the pixel ratio, so a new theme or a screen of
// another density gets its own entry instead of a wrongly drawn icon.
QIcon WorkstationMenus::imageIcon(const QString &key, const QMenu &menu)
{
    using namespace workstation_menus;
    const QColor text = menu.palette().color(QPalette::Active, QPalette::Text);
    const QColor faint = menu.palette().color(QPalette::Disabled, QPalette::Text);
    const qreal ratio = menu.devicePixelRatioF();
    const QString cacheKey = key + QLatin1Char('|') + text.name(QColor::HexArgb) + QLatin1Char('|') +
                             faint.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    if (const auto found = imageCache_.constFind(cacheKey); found != imageCache_.constEnd())
        return *found;
    // A null result isn't cached, so a key without an image is tried again on the next call.
    const QImage normal = keyImage(key, text, ratio);
    if (normal.isNull())
        return {};
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    if (!keepsColours(key))
        icon.addPixmap(QPixmap::fromImage(keyImage(key, faint, ratio)), QIcon::Disabled);
    imageCache_.insert(cacheKey, icon);
    return icon;
}

// A key without an image changes nothing: the action keeps its icon and its recorded properties.
void WorkstationMenus::setImage(QAction *action, const QString &key, const QMenu &menu)
{
    using namespace workstation_menus;
    const QIcon icon = imageIcon(key, menu);
    if (icon.isNull())
        return;
    action->setIcon(icon);
    action->setIconVisibleInMenu(true);
    action->setProperty(imageKeyProperty, key);
    action->setProperty(imageColourProperty, menu.palette().color(QPalette::Active, QPalette::Text).name(QColor::HexArgb));
    // Read back from the action after setting the icon, so the later comparison is with what the
    // action really holds.
    action->setProperty(imageIconProperty, action->icon().cacheKey());
}

// The caller need not know whether the theme changed: an item drawn in the current colour is
// skipped, though its submenu is still visited.
void WorkstationMenus::refreshImages(QMenu *menu)
{
    using namespace workstation_menus;
    if (!menu)
        return;
    const QString colour = menu->palette().color(QPalette::Active, QPalette::Text).name(QColor::HexArgb);
    for (QAction *action : menu->actions()) {
        const QString key = action->property(imageKeyProperty).toString();
        // Only images given here, and only while the item still shows them.
        if (!key.isEmpty() && action->icon().cacheKey() == action->property(imageIconProperty).toLongLong() &&
            action->property(imageColourProperty).toString() != colour)
            setImage(action, key, *menu);
        if (action->menu())
            refreshImages(action->menu());
    }
}

void WorkstationMenus::watchMenu(QMenu *menu)
{
    if (!menu || menu->property(workstation_menus::watchedProperty).toBool())
        return;
    menu->setProperty(workstation_menus::watchedProperty, true);
    menu->installEventFilter(this);
    // The menu is the sender of its own connection, so the captured pointer can't outlive it.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { refreshImages(menu); });
}

// Runs at each rebuild and whenever the window is shown. Repeating it adds nothing to items that
// have an icon or to menus already watched.
void WorkstationMenus::decorateMainMenu()
{
    if (!bar_)
        return;
    const QList<QAction *> top = bar_->actions();
    // The application menu and the top-level items get no images.
    for (qsizetype index = 1; index < top.size(); ++index)
        if (QMenu *menu = top[index]->menu()) {
            watchMenu(menu);
            for (QAction *action : menu->actions())
                decorate(action, menu);
        }
}

void WorkstationMenus::decorate(QAction *action, QMenu *menu)
{
    if (!action || !menu || action->isSeparator() || action->text().isEmpty())
        return;
    // An icon from the item's maker is kept. Otherwise the texts of the item and its menu choose
    // the image, and an item without text gets none.
    if (action->icon().isNull()) {
        const MenuImageChoice choice = decorationImage(shownText(action->text()), shownText(menu->title()));
        setImage(action, (choice.toolIcon ? QStringLiteral("tool:") : QStringLiteral("symbol:")) + choice.name, *menu);
    }
    // Goes into the submenu even if the item above it already had its own icon.
    if (QMenu *submenu = action->menu()) {
        watchMenu(submenu);
        for (QAction *item : submenu->actions())
            decorate(item, submenu);
    }
}

bool WorkstationMenus::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // A bar or window half destroyed is no longer of its class: it is left alone.
    const bool fromBar = watched == watchedBar_ && qobject_cast<QMenuBar *>(watched);
    const bool fromWindow = watched == watchedWindow_ && qobject_cast<QWidget *>(watched);
    if (fromWindow && type == QEvent::Show) {
        decorateMainMenu();
    } else if (fromBar && (type == QEvent::ActionRemoved || type == QEvent::ActionAdded)) {
        // A command menu taken out of the bar comes back at the next rebuild.
        if (type == QEvent::ActionRemoved && !inserted_.empty())
            scheduleRefresh();
        if (type == QEvent::ActionAdded) {
            // Held weakly, because the queued call runs later and the action may have been deleted
            // by then.
            const QPointer<QAction> added = static_cast<QActionEvent *>(event)->action();
            QMetaObject::invokeMethod(
                this,
                [this, added] {
                    if (!bar_ || !added)
                        return;
                    // If the bar was emptied and is being filled again, a command menu may be
                    // missing by now, and the rebuild puts it back.
                    for (const QPointer<QMenu> &menu : inserted_)
                        if (menu && !bar_->actions().contains(menu->menuAction()))
                            scheduleRefresh();
                    // The position is read when the call runs, since the bar may have been
                    // rearranged meanwhile. Position 0 is the application menu, and an action
                    // already removed gives -1; both are passed over.
                    if (bar_->actions().indexOf(added) >= 1)
                        if (QMenu *menu = added->menu()) {
                            watchMenu(menu);
                            for (QAction *action : menu->actions())
                                decorate(action, menu);
                        }
                },
                Qt::QueuedConnection);
        }
    } else if ((fromBar || fromWindow) && bar_ && type == QEvent::ApplicationPaletteChange) {
        // Black icons on a dark menu otherwise.
        const QList<QAction *> top = bar_->actions();
        // Starts at 1 for the same reason as decorateMainMenu(). An action without a menu passes
        // null, which refreshImages() accepts.
        for (qsizetype index = 1; index < top.size(); ++index)
            refreshImages(top[index]->menu());
    } else if (type == QEvent::ActionAdded) {
        // An item added to a decorated menu gets its image at once (an icon
        // its maker gives it later replaces it).
        if (auto *menu = qobject_cast<QMenu *>(watched))
            decorate(static_cast<QActionEvent *>(event)->action(), menu);
    }
    // Events are only observed here: the base class returns false, so the bar, the window and the
    // menus still handle them.
    return QObject::eventFilter(watched, event);
}
