/*
 * Decides whether a value from the model may replace what a control shows. The two show functions
 * skip equal values and ask isEditing() first, while fillOnce() marks the editor itself with a
 * dynamic property, so no state is kept here.
 */
#include "launcher/ui/EditorEcho.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVariant>

namespace editorecho {

constexpr const char *filledProperty = "tarnwellEditorFilled";

} // namespace editorecho

bool EditorEcho::isEditing(const QWidget &control)
{
    const QWidget *focus = control.window()->focusWidget();
    return focus && (focus == &control || control.isAncestorOf(focus));
}

void EditorEcho::fillOnce(QLineEdit &editor, const QString &text)
{
    if (editor.property(editorecho::filledProperty).toBool())
        return;
    editor.setProperty(editorecho::filledProperty, true);
    editor.setText(text);
}

void EditorEcho::showText(QLineEdit &field, const QString &text)
{
    if (field.text() == text || isEditing(field))
        return;
    // setText() emits no textEdited, so a handler on that signal does not write the value back.
    field.setText(text);
}

void EditorEcho::showDate(QDateEdit &picker, const QDate &date)
{
    if (picker.date() == date || isEditing(picker))
        return;
    // Shown, not picked: no change goes back to the filter.
    const QSignalBlocker block(picker);
    picker.setDate(date);
}
