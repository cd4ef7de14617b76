#pragma once

// The wheel rule of every form and scrolled column: a picker, stepper or
// slider (a combo box, a spin box or date field, a slider or dial) changes
// its value under the wheel only while it has the keyboard focus, which the
// user gives it by a click or by the keyboard. Otherwise the wheel passes it
// by and reaches the column around it, which scrolls. Qt's own controls turn
// at the first notch and even take the focus from the wheel, so scrolling a
// column past them would change a setting the user never chose.
//
// Installed once on a form, the guard follows every widget the form holds
// now and later (pages built afresh, controls shown only for some studies).
// Scroll bars keep the wheel: they are the column's own.

#include <QObject>

class QWidget;

class WheelGuard final : public QObject
{
    Q_OBJECT

public:
    // Guards every control inside `form`, now and later; once per form.
    static void install(QWidget &form);

    // Whether the widget is a control the rule holds (not a scroll bar).
    static bool isGuarded(const QWidget &widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WheelGuard(QWidget &form);
    // Follows the widget and everything inside it.
    void watch(QWidget &widget);
};
