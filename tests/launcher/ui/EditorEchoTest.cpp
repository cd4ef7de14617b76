// What the model's echo may do to a control the user types into (offscreen).

#include "launcher/ui/EditorEcho.h"

#include "support/WidgetApplication.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace editorecho_test {

// Focus decides the outcome here: the same echo is refused while the control holds the focus and
// applied once the focus has moved on.
TEST(EditorEcho, AControlBeingEditedKeepsWhatWasTypedAndFollowsTheModelOnceLeft)
{
    widgettest::ensureApplication();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    auto *picker = new QDateEdit(&window);
    auto *other = new QLineEdit(&window);
    for (QWidget *control : {static_cast<QWidget *>(field), static_cast<QWidget *>(picker), static_cast<QWidget *>(other)})
        layout->addWidget(control);
    window.show();
    window.activateWindow();
    // Widgets only gain the keyboard focus in an active window, so without this wait the checks on
    // editing would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    // The echo "ab" is one keystroke behind the typed "abc"; writing it would swallow the "c".
    EditorEcho::showText(*field, QStringLiteral("ab"));
    EXPECT_EQ(field->text(), QStringLiteral("abc")) << "an older echo under the caret";
    EXPECT_TRUE(EditorEcho::isEditing(*field));
    picker->setFocus();
    EXPECT_TRUE(EditorEcho::isEditing(*picker)) << "the picker's own line holds the focus";
    EditorEcho::showText(*field, QStringLiteral("ab"));
    EXPECT_EQ(field->text(), QStringLiteral("ab")) << "left, the field shows the model";
    // Read before the echo, so the comparison shows that a focused picker was left untouched.
    const QDate shown = picker->date();
    EditorEcho::showDate(*picker, QDate(2020, 1, 2));
    EXPECT_EQ(picker->date(), shown);
    other->setFocus();
    EditorEcho::showDate(*picker, QDate(2020, 1, 2));
    EXPECT_EQ(picker->date(), QDate(2020, 1, 2));

    // A cell editor is filled when it opens and never again.
    QLineEdit editor;
    // This editor is never shown or focused, so focus cannot be what protects "typed"; the second
    // call has to know that the first one already filled it.
    EditorEcho::fillOnce(editor, QStringLiteral("first"));
    editor.setText(QStringLiteral("typed"));
    EditorEcho::fillOnce(editor, QStringLiteral("echo"));
    EXPECT_EQ(editor.text(), QStringLiteral("typed"));
}

} // namespace editorecho_test
