#pragma once

// For the views' tests of the wheel rule: a wheel notch delivered as the
// window system delivers it (to the deepest widget under the pointer, which
// may take the focus, then up through its parents until one accepts), and
// the check that a form's pickers, steppers and sliders let an unchosen
// notch pass to the column and take one once the user has focused them.

#include "platform/ui/WheelGuard.h"
#include "support/EventLoop.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace wheeltest {

// One notch (positive: away from the user, which scrolls up) at the centre of
// the widget, as a mouse gives it.
inline void turn(QWidget &over, int notches)
{
    QWidget *window = over.window();
    const QPoint inWindow = over.mapTo(window, over.rect().center());
    QWidget *target = window->childAt(inWindow);
    if (!target)
        target = window;
    const QPointF local = target->mapFrom(window, inWindow);
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(target, &wheel);
    QApplication::processEvents();
}

// What the control shows: its item, its text or its position.
inline QString shownValue(const QWidget &control)
{
    if (const auto *box = qobject_cast<const QComboBox *>(&control))
        return QString::number(box->currentIndex()) + u'|' + box->currentText();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(&control))
        return spin->text();
    if (const auto *slider = qobject_cast<const QAbstractSlider *>(&control))
        return QString::number(slider->value());
    return {};
}

// A readable name for the control in a failure message.
inline std::string nameOf(const QWidget &control)
{
    const QString name = control.accessibleName().isEmpty() ? control.objectName() : control.accessibleName();
    return (QString::fromLatin1(control.metaObject()->className()) + u' ' + name).toStdString();
}

// The controls the rule holds that a person can reach now, in the form's order.
inline std::vector<QWidget *> guardedControls(const QWidget &form)
{
    std::vector<QWidget *> found;
    for (QWidget *widget : form.findChildren<QWidget *>())
        if (WheelGuard::isGuarded(*widget) && widget->isVisible() && widget->isEnabled())
            found.push_back(widget);
    return found;
}

// Counts the wheel notches that reach a widget.
class WheelCounter final : public QObject
{
public:
    explicit WheelCounter(QWidget &watched) : QObject(&watched) { watched.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Wheel ? 1 : 0;
        return false;
    }
};

// The nearest scroll area around the widget that can scroll, if any.
inline QAbstractScrollArea *scrollingColumn(QWidget &widget)
{
    for (QWidget *parent = widget.parentWidget(); parent; parent = parent->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent); area && area->verticalScrollBar()->maximum() > 0)
            return area;
    return nullptr;
}

// For the control with index `index` among the form's guarded controls (the
// form may be rebuilt by a change, so it is found afresh at every step):
//   - unfocused, a notch leaves its value and `stored()` as they were, and
//     reaches `column` (the scroll area or form around it), which scrolls
//     when it can;
//   - once focused from the keyboard, a notch changes its value.
// `stored` is compared with ==: the preferences record, for one.
template <typename Stored>
void expectWheelRule(QWidget &form, std::size_t index, QWidget &column, const std::function<Stored()> &stored)
{
    const auto control = [&]() -> QWidget * {
        const std::vector<QWidget *> controls = guardedControls(form);
        return index < controls.size() ? controls[index] : nullptr;
    };
    QWidget *picker = control();
    ASSERT_NE(picker, nullptr) << index;
    const std::string name = nameOf(*picker);
    // The pointer rests on the control: the column shows it whole first.
    const auto aim = [](QWidget &at) {
        if (auto *area = qobject_cast<QScrollArea *>(scrollingColumn(at)))
            area->ensureWidgetVisible(&at);
        QApplication::processEvents();
    };
    picker->clearFocus();
    aim(*picker);
    QAbstractScrollArea *scrolling = scrollingColumn(*picker);
    QScrollBar *bar = scrolling ? scrolling->verticalScrollBar() : nullptr;
    // Down while the column can go down, else up.
    const int notch = !bar || bar->value() < bar->maximum() ? -1 : 1;
    const int barBefore = bar ? bar->value() : 0;
    const QString before = shownValue(*picker);
    const Stored storedBefore = stored();
    auto *counter = new WheelCounter(column);
    const QPointer<WheelCounter> guard(counter);
    turn(*picker, notch);
    testloop::spin(20);
    picker = control();
    ASSERT_NE(picker, nullptr) << name;
    EXPECT_EQ(shownValue(*picker), before) << name << ": the unfocused control turned";
    EXPECT_TRUE(stored() == storedBefore) << name << ": the unfocused control stored a change";
    EXPECT_FALSE(picker->hasFocus()) << name << ": the wheel gave it the focus";
    if (guard)
        EXPECT_GE(guard->count, 1) << name << ": the notch never reached the column";
    if (bar)
        EXPECT_NE(bar->value(), barBefore) << name << ": the column did not scroll";
    delete guard.data();

    // Chosen by the keyboard, the control takes the wheel: one way or, at
    // the end of its range, the other.
    aim(*picker);
    picker->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(picker->hasFocus()) << name;
    const QString chosen = shownValue(*picker);
    turn(*picker, 1);
    if (QWidget *now = control(); now && shownValue(*now) == chosen) {
        aim(*now);
        turn(*now, -1);
    }
    testloop::spin(20);
    picker = control();
    ASSERT_NE(picker, nullptr) << name;
    EXPECT_NE(shownValue(*picker), chosen) << name << ": the focused control ignored the wheel";
    picker->clearFocus();
}

// The rule for every guarded control of the form, in order.
template <typename Stored>
void expectWheelRuleForAll(QWidget &form, QWidget &column, const std::function<Stored()> &stored,
                           std::size_t &checked)
{
    const std::size_t count = guardedControls(form).size();
    for (std::size_t index = 0; index < count; ++index) {
        expectWheelRule<Stored>(form, index, column, stored);
        ++checked;
    }
}

} // namespace wheeltest
