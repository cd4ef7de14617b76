#include "viewport/ui/ExactWindowField.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

ExactWindowField::ExactWindowField(const QString &label, QWidget *parent)
    : QLineEdit(parent), beep_([] { QApplication::beep(); })
{
    setFrame(false);
    setFont(workstationFont({workstationFontFamily, fontSize}));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setToolTip(QString::fromUtf8(toolTipText));
    setAccessibleName(label);
    // A right click on a number is no edit; the bar beneath decides.
    setContextMenuPolicy(Qt::NoContextMenu);
    setTextMargins(0, 0, 0, 0);
    showDisplay();
}

void ExactWindowField::setConfiguration(ExactWindowEntry::Configuration configuration)
{
    if (entry_.update(std::move(configuration)))
        showDisplay();
}

void ExactWindowField::cancelEditing()
{
    if (!entry_.isEditing())
        return;
    finishEditing();
}

void ExactWindowField::beginEditing()
{
    QPointer<ExactWindowField> alive(this);
    if (!entry_.begin() || !alive)
        return;
    showEditing();
}

void ExactWindowField::finishEditing()
{
    entry_.end();
    // Losing the focus shows the number again; a field that never had the
    // focus is shown here.
    if (hasFocus())
        clearFocus();
    showDisplay();
}

void ExactWindowField::showDisplay()
{
    if (entry_.isEditing())
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    const auto &configuration = entry_.configuration();
    const bool darkInk = configuration && configuration->darkInk;
    colours.setColor(QPalette::Text, darkInk ? Qt::black : Qt::white);
    setPalette(colours);
    setAutoFillBackground(false);
    setPlaceholderText(QString());
    setText(configuration ? configuration->display : QString());
    setCursorPosition(0);
}

void ExactWindowField::showEditing()
{
    const QPalette standard = QApplication::palette(this);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, standard.color(QPalette::Base));
    colours.setColor(QPalette::Text, standard.color(QPalette::Text));
    setPalette(colours);
    setAutoFillBackground(true);
    setText(QString());
    setPlaceholderText(entry_.placeholder());
}

void ExactWindowField::mousePressEvent(QMouseEvent *event)
{
    if (entry_.isEditing()) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The first click into an inactive window already edits.
    activateWindow();
    QPointer<ExactWindowField> alive(this);
    beginEditing();
    if (!alive)
        return;
    setFocus(Qt::MouseFocusReason);
    selectAll();
    event->accept();
}

void ExactWindowField::focusInEvent(QFocusEvent *event)
{
    // A window that becomes active hands the focus to its first field, and a
    // closing pop-up hands it back: neither is the user asking to edit. The
    // number keeps the focus only while it is edited.
    const Qt::FocusReason reason = event->reason();
    if (!entry_.isEditing() && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)) {
        QLineEdit::focusInEvent(event);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (hasFocus() && !entry_.isEditing())
                    clearFocus();
            },
            Qt::QueuedConnection);
        return;
    }
    QPointer<ExactWindowField> alive(this);
    beginEditing();
    if (alive)
        QLineEdit::focusInEvent(event);
}

void ExactWindowField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A pop-up of our own takes the focus for a moment and gives it back.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    entry_.end();
    showDisplay();
    // Another window took over: coming back must not start a new edit.
    if (event->reason() == Qt::ActiveWindowFocusReason)
        clearFocus();
}

void ExactWindowField::keyPressEvent(QKeyEvent *event)
{
    if (!entry_.isEditing()) {
        // The shown number is not for typing into.
        if (entry_.configuration())
            event->ignore();
        else
            QLineEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        finishEditing();
        event->accept();
        return;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QPointer<ExactWindowField> alive(this);
    const auto outcome = entry_.pressReturn(text());
    if (!alive)
        return;
    if (!outcome) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (*outcome == ExactWindowEntry::ReturnOutcome::refused) {
        if (beep_)
            beep_();
        selectAll();
        return;
    }
    finishEditing();
}
