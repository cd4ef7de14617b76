#pragma once

// The stepper of the settings form: a "−" and a "+" button side by side, each
// disabled at its end of the range. The caller decides what a step does.

#include <QWidget>

class QToolButton;

class StepperControl final : public QWidget
{
    Q_OBJECT

public:
    explicit StepperControl(const QString &accessibleName, QWidget *parent = nullptr);

    QToolButton *downButton() const { return down_; }
    QToolButton *upButton() const { return up_; }
    void setAvailable(bool down, bool up);

Q_SIGNALS:
    // -1 or +1.
    void stepped(int steps);

private:
    QToolButton *down_;
    QToolButton *up_;
};
