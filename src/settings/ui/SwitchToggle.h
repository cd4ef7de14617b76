#pragma once

// The on/off switch of the settings form: a pill in the window's highlight
// colour (the accent) while on, a faint grey one while off, with a white knob
// at the end that is in effect.

#include <QAbstractButton>

class SwitchToggle final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 20;

    // The name that assistive technology reads: the row's label.
    explicit SwitchToggle(const QString &accessibleName, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
