#pragma once

// The worklist's context menu on screen: a QMenu filled from the entries
// RowMenu decided. Titles show as typed ("&" is not a mnemonic); a text
// entry is a disabled line; a destructive entry carries its symbol in the
// destructive colour; a status entry its colour dot.

#include "launcher/RowMenu.h"

#include <vector>

class QMenu;
class QWidget;

namespace RowMenuView {

// A new menu (deleted when closed) holding the entries; the caller pops it up.
QMenu *build(const std::vector<RowMenuEntry> &entries, QWidget *parent);

// Fills an existing menu with the entries.
void fill(QMenu &menu, const std::vector<RowMenuEntry> &entries);

} // namespace RowMenuView
