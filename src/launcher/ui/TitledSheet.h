#pragma once

// The launcher's titled sheet: a window-modal dialog, deleted when closed,
// 400 wide, inset 20 with 15 between items, its title in the headline font
// at the top; below the content a row with a leading and a trailing (the
// default, Return) button.

#include <QString>

class QDialog;
class QPushButton;
class QVBoxLayout;

namespace TitledSheet {

// Frames the dialog and returns its layout, the title already in it.
QVBoxLayout *frame(QDialog &sheet, const QString &title);

// Adds the button row; trailing becomes the default button.
void addButtons(QVBoxLayout &layout, QPushButton *leading, QPushButton *trailing);

} // namespace TitledSheet
