#pragma once

// The worklist's context menu, decided without a window: for the row ids a
// right click acts on, the entries of the menu in order (titles, enabled
// state, dividers, texts, submenus, the destructive mark) each with the
// action it runs. Which menu shows:
//  - several study rows: the selection menu;
//  - exactly one row: the one-study menu for a study row, else "Open";
//  - two acquisition rows: "Compare";
//  - anything else: no entries.
// Menus are built afresh each time they open, from the launcher's rows and
// the catalogue at that moment; they keep no state.
//
// How an entry reaches its operation: RowMenuHandlers, one callback per
// operation, filled by the window. An entry whose callback is empty is shown
// disabled (its operation is not part of this program yet), never a stand-in
// that does nothing. To plug a feature in, assign its field in the window's
// rowMenuHandlers(); the entry, its title and its place are already here.
// Titles are as shown to the user; the view doubles "&" so that it reads as
// typed.

#include "catalog/StudyRecord.h"
#include "launcher/LauncherRow.h"
#include "launcher/StatusColors.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class LauncherState;

struct RowMenuEntry {
    enum class Kind { item, divider, text, submenu };

    Kind kind = Kind::item;
    QString title;
    bool enabled = true;
    // Shown in the destructive colour (deletions).
    bool destructive = false;
    // A system symbol beside the title ("trash"), empty for none.
    QString symbol;
    // A status entry's colour dot.
    std::optional<StatusRGB> color;
    // A submenu's content.
    std::vector<RowMenuEntry> entries;
    // What choosing the item does; empty for a divider, a text or a submenu.
    std::function<void()> action;

    static RowMenuEntry item(const QString &title, std::function<void()> action);
    static RowMenuEntry divider();
    static RowMenuEntry text(const QString &title);
    static RowMenuEntry submenu(const QString &title, std::vector<RowMenuEntry> entries);
};

// The operations behind the entries. Each gets what its entry acts on, read
// when the menu was built; a handler checks that it is still there.
struct RowMenuHandlers {
    // "Open", "Compare", "Launch Study", "Compare Selected Studies (Prior /
    // Current)": launches the rows; seriesID for a single series row.
    std::function<void(const std::vector<LauncherRow> &rows, const std::optional<QString> &seriesID)> launch;
    // "Compare With…": the compare-study picker for the study.
    std::function<void(const StudyRecord &study)> compareWith;
    // "Edit Study Info".
    std::function<void(const StudyRecord &study)> editStudyInfo;
    // The status entries: a name and colour (sRGB 0…1), or neither to clear.
    std::function<void(const std::optional<QString> &name, const std::optional<std::vector<double>> &rgb,
                       const QSet<QString> &studyIDs)>
        setStatus;
    // The album entries.
    std::function<void(const QSet<QString> &studyIDs, const QUuid &albumID)> addToAlbum;
    std::function<void(const QSet<QString> &studyIDs, const QUuid &albumID)> removeFromAlbum;
    // "Merge Selected Studies": asks for the merge confirmation.
    std::function<void(const std::vector<StudyRecord> &studies)> merge;
    // "Delete Study", "Delete N Studies…": asks for the delete confirmation.
    std::function<void(const std::vector<StudyRecord> &studies)> deleteStudies;

    // --- exports and the file manager ---------------------------------------
    // "Export Study (DICOM)…", "Export N Studies (DICOM)…": all series, not anonymised.
    std::function<void(const std::vector<StudyRecord> &studies)> exportStudies;
    // "Anonymize & Export…", "Anonymize & Export N Studies…".
    std::function<void(const std::vector<StudyRecord> &studies)> anonymizeAndExport;
    // "Reveal in File Manager".
    std::function<void(const StudyRecord &study)> reveal;

    // --- reports ------------------------------------------------------------
    // The content of the "Write Report" submenu for the study (one item per
    // saved template); empty: the submenu is disabled.
    std::function<std::vector<RowMenuEntry>(const StudyRecord &study)> reportTemplates;
    // "Attach Report…".
    std::function<void(const StudyRecord &study)> attachReport;
};

namespace RowMenu {

// The handlers the launcher state carries out itself: launching, editing,
// status and album changes, and the confirmations it holds. The window adds
// the ones that need it (exports, the file manager, reports).
RowMenuHandlers stateHandlers(LauncherState &state);

// The entries for the row ids, over the launcher's current rows (in table
// order); ids no row has any more are left out.
std::vector<RowMenuEntry> entries(const LauncherState &state, const QSet<QString> &ids,
                                  const RowMenuHandlers &handlers);

// The status entries for the studies: the built-in statuses, the palette's
// other names in plain text order, a divider, "Clear Status".
std::vector<RowMenuEntry> statusEntries(const LauncherState &state, const QSet<QString> &studyIDs,
                                        const RowMenuHandlers &handlers);

// The album submenu for the studies and, while an album tab is active,
// "Remove from This Album".
std::vector<RowMenuEntry> albumEntries(const LauncherState &state, const QSet<QString> &studyIDs,
                                       const RowMenuHandlers &handlers);

// The titles of the entries, a divider as "-" and a submenu's content
// following it in brackets: for logs and tests.
QStringList outline(const std::vector<RowMenuEntry> &entries);

// The first entry of that title, searched through submenus too; null when none.
const RowMenuEntry *find(const std::vector<RowMenuEntry> &entries, const QString &title);

} // namespace RowMenu
