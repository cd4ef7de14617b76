#pragma once

// What the model's echo may do to a control the user types into. Every edit
// is written at once, and the written value comes back later, after the
// catalogue or the filters were rebuilt; by then the user may have typed
// more, so an echo that replaced the control's text would take back letters
// under the caret. While a control is being edited its text is the user's:
// a cell editor is filled once, when it opens, and a field or date picker
// holding its window's focus is left alone. The model's value is shown once
// the editing ends (a closed cell paints the model; a form refreshes its
// controls when one loses the focus).

class QDate;
class QDateEdit;
class QLineEdit;
class QString;
class QWidget;

namespace EditorEcho {

// Whether the control (or a part of it, such as a date picker's line) holds
// the focus of its window, whether or not that window is the active one.
bool isEditing(const QWidget &control);

// A cell editor: the text it opens with; later calls change nothing.
void fillOnce(QLineEdit &editor, const QString &text);

// A form's field and date picker: the model's value, unless the control is
// being edited; an equal value leaves the caret where it is.
void showText(QLineEdit &field, const QString &text);
void showDate(QDateEdit &picker, const QDate &date);

} // namespace EditorEcho
