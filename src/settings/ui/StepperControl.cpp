/*
 * Turns clicks on two buttons into a signed step signal. It holds no value or range, so the owner
 * applies each step and then calls setAvailable to say which directions remain.
 */
#include "settings/ui/StepperControl.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

constexpr int stepperButtonSide = 22;

QToolButton *makeStepperButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    // The visible text is a bare sign, so the spoken name carries the setting and the direction.
    button->setAccessibleName(name);
    button->setFixedSize(stepperButtonSide, stepperButtonSide);
    // A button held down keeps emitting clicked, so one long press yields many steps.
    button->setAutoRepeat(true);
    return button;
}

} // namespace

StepperControl::StepperControl(const QString &accessibleName, QWidget *parent)
    : QWidget(parent),
      down_(makeStepperButton(QStringLiteral("\u2212"), accessibleName + QStringLiteral(", decrease"), this)),
      up_(makeStepperButton(QStringLiteral("+"), accessibleName + QStringLiteral(", increase"), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(down_);
    layout->addWidget(up_);
    connect(down_, &QToolButton::clicked, this, [this] { Q_EMIT stepped(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { Q_EMIT stepped(1); });
}

void StepperControl::setAvailable(bool down, bool up)
{
    down_->setEnabled(down);
    up_->setEnabled(up);
}
