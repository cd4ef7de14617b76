/*
 * Builds the worklist's context menus as trees of plain entries and supplies the callbacks behind
 * many of them. The row ids are first matched against the launcher's current rows, and the kinds
 * of rows found decide which menu is assembled. Each actionable entry is bound to a handler
 * together with copies of the records, rows or ids it acts on, so a menu describes the moment it
 * was built. Because the catalogue can change before an entry is chosen, the launch, compare,
 * merge, delete and edit handlers look their studies up again when they run.
 */
#include "launcher/RowMenu.h"

#include "base/ImportError.h"
#include "base/TextOrder.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "platform/PlatformText.h"

#include <QPointer>

#include <algorithm>

// The enabled state follows from the action: an empty function gives a disabled entry, which is
// how an operation without a handler ends up greyed out.
RowMenuEntry RowMenuEntry::item(const QString &title, std::function<void()> action)
{
    RowMenuEntry entry;
    entry.title = title;
    // Must be read before the move below, since a moved-from std::function is left in an
    // unspecified state.
    entry.enabled = static_cast<bool>(action);
    entry.action = std::move(action);
    return entry;
}

RowMenuEntry RowMenuEntry::divider()
{
    RowMenuEntry entry;
    entry.kind = Kind::divider;
    entry.enabled = false;
    return entry;
}

RowMenuEntry RowMenuEntry::text(const QString &title)
{
    RowMenuEntry entry;
    entry.kind = Kind::text;
    entry.title = title;
    entry.enabled = false;
    return entry;
}

RowMenuEntry RowMenuEntry::submenu(const QString &title, std::vector<RowMenuEntry> entries)
{
    RowMenuEntry entry;
    entry.kind = Kind::submenu;
    entry.title = title;
    entry.entries = std::move(entries);
    // Tests the entry's own list because the parameter has just been moved from. A submenu without
    // content is disabled.
    entry.enabled = !entry.entries.empty();
    return entry;
}

namespace rowmenu_parts {

// An entry that runs the handler with a copy of what it acts on; disabled
// while the handler is empty.
template <typename Handler, typename... Arguments>
RowMenuEntry bound(const QString &title, const Handler &handler, Arguments... arguments)
{
    // Wrapping an empty handler in the lambda would make a non-empty action: the entry would look
    // enabled, and choosing it would throw std::bad_function_call.
    if (!handler)
        return RowMenuEntry::item(title, {});
    // Handler and arguments are captured by value, so the entry does not depend on the handlers
    // struct or the rows that were at hand while the menu was built.
    return RowMenuEntry::item(title, [handler, arguments...] { handler(arguments...); });
}

QString count(std::size_t n)
{
    // Plain decimal digits, never grouped.
    return QString::number(qulonglong(n));
}

// Gives the dot colour for a palette value, or none unless it has exactly three components from 0
// to 1. For example {0.2, 0.5, 1.0} is accepted, while {0.2, 0.5} and {0.2, 0.5, 1.2} are not.
std::optional<StatusRGB> paletteColor(const std::vector<double> &rgb)
{
    if (rgb.size() != 3)
        return std::nullopt;
    // The condition is negated as a whole so that NaN is refused too: each comparison with NaN is
    // false, whereas testing for below 0 or above 1 would let it through.
    for (double component : rgb)
        if (!(component >= 0.0 && component <= 1.0))
            return std::nullopt;
    return StatusRGB{float(rgb[0]), float(rgb[1]), float(rgb[2])};
}

// The menu for a single study row. Entries that act on lists get a one-element list, so they share
// their handlers with the selection menu.
std::vector<RowMenuEntry> studyMenu(const LauncherState &state, const LauncherRow &row,
                                    const RowMenuHandlers &handlers)
{
    const StudyRecord &record = row.record();
    const QSet<QString> ids{record.id};
    std::vector<RowMenuEntry> menu;
    menu.push_back(bound(QStringLiteral("Launch Study"), handlers.launch, std::vector<LauncherRow>{row},
                         std::optional<QString>()));
    RowMenuEntry compare = bound(QStringLiteral("Compare With…"), handlers.compareWith, record);
    // Comparing needs a second study, so a worklist of one disables the entry. The old value stays
    // in the condition to keep an entry without a handler disabled.
    compare.enabled = compare.enabled && state.database().worklist().size() >= 2;
    menu.push_back(std::move(compare));
    menu.push_back(bound(QStringLiteral("Edit Study Info"), handlers.editStudyInfo, record));
    for (RowMenuEntry &entry : RowMenu::albumEntries(state, ids, handlers))
        menu.push_back(std::move(entry));
    menu.push_back(RowMenuEntry::divider());
    // Unlike the other handlers, reportTemplates is called while the menu is being built, since
    // its result is the submenu's content. Without the handler the list is empty and submenu()
    // disables the entry.
    menu.push_back(RowMenuEntry::submenu(QStringLiteral("Write Report"), handlers.reportTemplates
                                                                             ? handlers.reportTemplates(record)
                                                                             : std::vector<RowMenuEntry>{}));
    menu.push_back(bound(QStringLiteral("Attach Report…"), handlers.attachReport, record));
    menu.push_back(RowMenuEntry::divider());
    menu.push_back(bound(QStringLiteral("Export Study (DICOM)…"), handlers.exportStudies,
                         std::vector<StudyRecord>{record}));
    menu.push_back(bound(QStringLiteral("Anonymize & Export…"), handlers.anonymizeAndExport,
                         std::vector<StudyRecord>{record}));
    menu.push_back(bound(platformText(QStringLiteral("Reveal in Finder")), handlers.reveal, record));
    menu.push_back(RowMenuEntry::divider());
    RowMenuEntry remove = bound(QStringLiteral("Delete Study"), handlers.deleteStudies, std::vector<StudyRecord>{record});
    remove.destructive = true;
    remove.symbol = QStringLiteral("trash");
    menu.push_back(std::move(remove));
    return menu;
}

// The menu for several study rows. entries() calls it only with two or more, which is why the
// titles are written in the plural.
std::vector<RowMenuEntry> selectionMenu(const LauncherState &state, const std::vector<LauncherRow> &studyRows,
                                        const RowMenuHandlers &handlers)
{
    std::vector<StudyRecord> records;
    QSet<QString> ids;
    for (const LauncherRow &row : studyRows) {
        records.push_back(row.record());
        ids.insert(row.record().id);
    }
    const QString n = count(records.size());
    std::vector<RowMenuEntry> menu;
    menu.push_back(RowMenuEntry::text(n + QStringLiteral(" Studies Selected")));
    menu.push_back(RowMenuEntry::divider());
    // A comparison takes exactly two studies. The rows are handed over in listing order, not in
    // the order they were selected.
    if (records.size() == 2) {
        menu.push_back(bound(QStringLiteral("Compare Selected Studies (Prior / Current)"), handlers.launch, studyRows,
                             std::optional<QString>()));
        menu.push_back(RowMenuEntry::divider());
    }
    menu.push_back(RowMenuEntry::submenu(QStringLiteral("Set Status for ") + n + QStringLiteral(" Studies"),
                                         RowMenu::statusEntries(state, ids, handlers)));
    for (RowMenuEntry &entry : RowMenu::albumEntries(state, ids, handlers))
        menu.push_back(std::move(entry));
    menu.push_back(bound(QStringLiteral("Merge Selected Studies"), handlers.merge, records));
    menu.push_back(RowMenuEntry::divider());
    menu.push_back(bound(QStringLiteral("Export ") + n + QStringLiteral(" Studies (DICOM)…"), handlers.exportStudies,
                         records));
    menu.push_back(bound(QStringLiteral("Anonymize & Export ") + n + QStringLiteral(" Studies…"),
                         handlers.anonymizeAndExport, records));
    menu.push_back(RowMenuEntry::divider());
    RowMenuEntry remove =
        bound(QStringLiteral("Delete ") + n + QStringLiteral(" Studies…"), handlers.deleteStudies, records);
    remove.destructive = true;
    remove.symbol = QStringLiteral("trash");
    menu.push_back(std::move(remove));
    return menu;
}

// The studies of the list that the catalogue still lists, in the list's order.
std::vector<StudyRecord> stillListed(const StudyDatabase &database, const std::vector<StudyRecord> &studies)
{
    // Matching is by id, and the passed copies are returned rather than the catalogue's current
    // records. Repeated studies are kept, so callers can compare the sizes of input and result to
    // learn whether any study is gone.
    QSet<QString> listed;
    for (const StudyRecord &record : database.worklist())
        listed.insert(record.id);
    std::vector<StudyRecord> kept;
    for (const StudyRecord &record : studies)
        if (listed.contains(record.id))
            kept.push_back(record);
    return kept;
}

} // namespace rowmenu_parts

std::vector<RowMenuEntry> RowMenu::entries(const LauncherState &state, const QSet<QString> &ids,
                                           const RowMenuHandlers &handlers)
{
    std::vector<LauncherRow> rows;
    std::vector<LauncherRow> studyRows;
    // Walking the rows instead of the ids gives table order and drops ids that no row has any
    // more.
    for (const LauncherRow &row : state.listing().rowList())
        if (ids.contains(row.id())) {
            rows.push_back(row);
            if (row.isStudyRow())
                studyRows.push_back(row);
        }
    // Tested before the row counts, so other rows in a mixed selection are ignored: two study rows
    // and one series row give the menu for the two studies.
    if (studyRows.size() > 1)
        return rowmenu_parts::selectionMenu(state, studyRows, handlers);
    if (rows.size() == 1) {
        const LauncherRow &row = rows.front();
        if (row.isStudyRow())
            return rowmenu_parts::studyMenu(state, row, handlers);
        // Only a series row names a series to open; for an acquisition row the handler gets none.
        const std::optional<QString> seriesID = row.series ? std::optional<QString>(row.series->id) : std::nullopt;
        return {rowmenu_parts::bound(QStringLiteral("Open"), handlers.launch, rows, seriesID)};
    }
    // A row can carry a series besides its acquisition, so both fields are checked to let in
    // acquisition rows alone.
    if (rows.size() == 2 && rows[0].acquisition && !rows[0].series && rows[1].acquisition && !rows[1].series)
        return {rowmenu_parts::bound(QStringLiteral("Compare"), handlers.launch, rows, std::optional<QString>())};
    return {};
}

std::vector<RowMenuEntry> RowMenu::statusEntries(const LauncherState &state, const QSet<QString> &studyIDs,
                                                 const RowMenuHandlers &handlers)
{
    using Name = std::optional<QString>;
    using RGB = std::optional<std::vector<double>>;
    std::vector<RowMenuEntry> menu;
    QSet<QString> builtInNames;
    for (const StatusColors::BuiltIn &status : StatusColors::builtIn()) {
        // Remembered so that a palette entry under a built-in name is not listed a second time
        // below. The built-in entry keeps its own colour in that case.
        builtInNames.insert(status.name);
        const std::vector<double> rgb{status.color.red, status.color.green, status.color.blue};
        RowMenuEntry entry = rowmenu_parts::bound(status.name, handlers.setStatus, Name(status.name), RGB(rgb), studyIDs);
        entry.color = status.color;
        menu.push_back(std::move(entry));
    }
    const StudyDatabase::StatusPalette palette = state.database().statusColors();
    QStringList custom;
    for (auto it = palette.cbegin(); it != palette.cend(); ++it)
        if (!builtInNames.contains(it.key()))
            custom.append(it.key());
    // Sorting makes the order of the custom names independent of how the palette container
    // iterates.
    std::sort(custom.begin(), custom.end(), [](const QString &a, const QString &b) { return plainLess(a, b); });
    for (const QString &name : custom) {
        const auto found = palette.constFind(name);
        const RGB rgb = found != palette.cend() ? RGB(found.value()) : RGB();
        RowMenuEntry entry = rowmenu_parts::bound(name, handlers.setStatus, Name(name), rgb, studyIDs);
        // The dot and the action are separate: a stored colour that paletteColor() refuses leaves
        // the entry without a dot, but the handler still receives the stored components unchanged.
        if (rgb)
            entry.color = rowmenu_parts::paletteColor(*rgb);
        menu.push_back(std::move(entry));
    }
    menu.push_back(RowMenuEntry::divider());
    // An empty name together with an empty colour is the handler's signal to clear the status.
    menu.push_back(rowmenu_parts::bound(QStringLiteral("Clear Status"), handlers.setStatus, Name(), RGB(), studyIDs));
    return menu;
}

std::vector<RowMenuEntry> RowMenu::albumEntries(const LauncherState &state, const QSet<QString> &studyIDs,
                                                const RowMenuHandlers &handlers)
{
    std::vector<RowMenuEntry> albums;
    for (const StudyAlbum &album : state.database().albums())
        albums.push_back(rowmenu_parts::bound(album.name, handlers.addToAlbum, studyIDs, album.id));
    // The placeholder also keeps the submenu non-empty. Otherwise submenu() would disable it and
    // the user could not open it to see why nothing is offered.
    if (albums.empty())
        albums.push_back(RowMenuEntry::text(QStringLiteral("No Albums")));
    // One study gives "Add Study to Album", three give "Add 3 Studies to Album".
    const QString title = studyIDs.size() == 1
                              ? QStringLiteral("Add Study to Album")
                              : QStringLiteral("Add ") + rowmenu_parts::count(std::size_t(studyIDs.size()))
                                    + QStringLiteral(" Studies to Album");
    std::vector<RowMenuEntry> menu;
    menu.push_back(RowMenuEntry::submenu(title, std::move(albums)));
    // The album id is copied into the entry now, so switching to another album tab later does not
    // change which album the studies leave.
    if (const std::optional<QUuid> active = state.albums().activeAlbumID())
        menu.push_back(rowmenu_parts::bound(QStringLiteral("Remove from This Album"), handlers.removeFromAlbum,
                                            studyIDs, *active));
    return menu;
}

// A submenu "Write Report" holding one template "a.txt" yields the four lines "Write Report", "[",
// "a.txt" and "]".
QStringList RowMenu::outline(const std::vector<RowMenuEntry> &entries)
{
    QStringList lines;
    for (const RowMenuEntry &entry : entries) {
        if (entry.kind == RowMenuEntry::Kind::divider) {
            lines.append(QStringLiteral("-"));
            continue;
        }
        lines.append(entry.title);
        if (entry.kind == RowMenuEntry::Kind::submenu) {
            lines.append(QStringLiteral("["));
            lines.append(outline(entry.entries));
            lines.append(QStringLiteral("]"));
        }
    }
    return lines;
}

// Searches depth first, so a match inside a submenu comes before a later one at the outer level.
// The result points into the given list and is valid only while that list lives unchanged.
const RowMenuEntry *RowMenu::find(const std::vector<RowMenuEntry> &entries, const QString &title)
{
    for (const RowMenuEntry &entry : entries) {
        // Dividers have an empty title, so a search for an empty title would otherwise return one.
        if (entry.kind != RowMenuEntry::Kind::divider && entry.title == title)
            return &entry;
        if (const RowMenuEntry *inner = find(entry.entries, title))
            return inner;
    }
    return nullptr;
}

// Fills in eight handlers. The export, anonymise, reveal and report fields stay empty, and their
// entries disabled, until the caller assigns them.
RowMenuHandlers RowMenu::stateHandlers(LauncherState &state)
{
    // The menu may outlive the screen's state: every handler checks it first.
    const QPointer<LauncherState> self(&state);
    RowMenuHandlers handlers;
    handlers.launch = [self](const std::vector<LauncherRow> &rows, const std::optional<QString> &seriesID) {
        if (!self)
            return;
        // Two acquisition rows of one study add its record twice. stillListed() keeps both, so the
        // size comparison below still holds: 2 against 2.
        std::vector<StudyRecord> studies;
        for (const LauncherRow &row : rows)
            studies.push_back(row.record());
        // A study deleted meanwhile: nothing is launched, not half a comparison.
        if (rowmenu_parts::stillListed(self->database(), studies).size() != studies.size())
            return;
        self->launching().launch(rows, seriesID);
    };
    handlers.compareWith = [self](const StudyRecord &study) {
        if (self && !rowmenu_parts::stillListed(self->database(), {study}).empty())
            self->launching().setCompareRecord(study);
    };
    handlers.merge = [self](const std::vector<StudyRecord> &studies) {
        // A study deleted meanwhile: the merge is not offered for a part.
        if (self && rowmenu_parts::stillListed(self->database(), studies).size() == studies.size())
            self->merging().setMergeSelection(studies);
    };
    // Deleting goes on with the studies that remain, where launching and merging stop as soon as
    // one is missing. The list passed on can therefore be shorter than the selection, or empty.
    handlers.deleteStudies = [self](const std::vector<StudyRecord> &studies) {
        if (self)
            self->deleting().askToDelete(rowmenu_parts::stillListed(self->database(), studies));
    };
    // Besides a study that is gone, a busy status also stops the editor from opening.
    handlers.editStudyInfo = [self](const StudyRecord &study) {
        if (!self || self->status().busy() || rowmenu_parts::stillListed(self->database(), {study}).empty())
            return;
        self->editing().editStudyInfo(study);
    };
    // The ids go to the database as they were when the menu was built, without the lookup that the
    // record-based handlers make.
    handlers.setStatus = [self](const std::optional<QString> &name, const std::optional<std::vector<double>> &rgb,
                                const QSet<QString> &studyIDs) {
        if (self)
            self->database().setStatus(name, rgb, studyIDs);
    };
    // A membership change the album store refuses ("This album was removed.")
    // shows its sentence in the status line.
    using Membership = void (StudyDatabase::*)(const QSet<QString> &, const QUuid &);
    // Adding and removing differ only in the database method called, so one factory takes it as a
    // member pointer and builds both handlers with the same error handling.
    const auto membership = [self](Membership change) {
        return [self, change](const QSet<QString> &studyIDs, const QUuid &albumID) {
            if (!self)
                return;
            // Only ImportError is turned into a status message; other exceptions pass on to
            // whoever ran the action.
            try {
                (self->database().*change)(studyIDs, albumID);
            } catch (const ImportError &error) {
                self->status().setMessage(error.message);
            }
        };
    };
    handlers.addToAlbum = membership(&StudyDatabase::addStudiesToAlbum);
    handlers.removeFromAlbum = membership(&StudyDatabase::removeStudiesFromAlbum);
    return handlers;
}
