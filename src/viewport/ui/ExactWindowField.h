#pragma once

// One number of the window/level bar as plain text that turns into an input
// field when clicked or focused: Return applies the typed value, Escape
// cancels, leaving the field in any other way drops the entry. The decisions
// are ExactWindowEntry's; this field draws the two states and forwards keys,
// clicks and focus.

#include "viewport/ExactWindowEntry.h"

#include <QLineEdit>

#include <functional>

class ExactWindowField : public QLineEdit
{
public:
    static constexpr char toolTipText[] = "Click to edit. Return applies the value. Escape cancels.";
    static constexpr double fontSize = 10;

    // The label becomes the accessible name once, here.
    explicit ExactWindowField(const QString &label, QWidget *parent = nullptr);

    // Takes the bar's latest description; shows it unless the user is editing.
    void setConfiguration(ExactWindowEntry::Configuration configuration);
    const ExactWindowEntry &entry() const { return entry_; }
    bool isEditingNumber() const { return entry_.isEditing(); }

    // Ends an edit in progress without applying it (the bar shows another
    // volume).
    void cancelEditing();
    // The sound of a refused entry (tests replace it).
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void beginEditing();
    void finishEditing();
    void showDisplay();
    void showEditing();

    ExactWindowEntry entry_;
    std::function<void()> beep_;
};
