#pragma once

// The states of a click-to-edit number of the window/level bar, apart from
// the text field: it shows the bar's formatted number until the user begins
// editing; then the field is emptied over a placeholder holding the exact
// value, and Return applies what was typed, Escape or losing focus drops it.
// Updates that arrive while the user types are kept for later and change
// nothing the user sees.

#include "preferences/Decimal.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

class ExactWindowEntry
{
public:
    // What the bar hands the field on every update.
    struct Configuration {
        QString display;       // the number as shown while not editing
        Decimal value;         // the exact value, the placeholder while editing
        QString label;         // the accessible name
        QLocale locale = QLocale::c(); // whose decimal point the user types and sees
        bool darkInk = false;  // black text instead of white
        std::function<void()> activate;      // editing begins
        std::function<void(Decimal)> apply;  // an accepted entry
    };

    // What Return did: nothing was typed (editing ends, nothing applied), the
    // entry was applied (editing ends), or it was refused (editing stays).
    enum class ReturnOutcome { ended, applied, refused };

    const std::optional<Configuration> &configuration() const { return configuration_; }
    bool isEditing() const { return editing_; }

    // Stores the description. True when the field should show it now, that is
    // while not editing.
    bool update(Configuration configuration);
    // Calls activate and enters editing. False (nothing done) while editing
    // already or before the first update.
    bool begin();
    // Back to showing the number; the typed text is dropped.
    void end() { editing_ = false; }
    // Return with the field's text. Nothing before the first update (the
    // field then handles Return itself).
    std::optional<ReturnOutcome> pressReturn(QStringView text);

    // The exact value in plain notation with the locale's decimal point.
    QString placeholder() const;

    // "40", "2,5" under a comma locale; shortest digits, never an exponent.
    static QString plainText(Decimal value, const QLocale &locale);
    // Spaces and line breaks around the text are ignored and the locale's
    // decimal point may be typed as a full stop; the rest must be a whole,
    // finite decimal number (sign and exponent allowed, no grouping, no hex).
    static std::optional<Decimal> parse(QStringView text, const QLocale &locale);

private:
    std::optional<Configuration> configuration_;
    bool editing_ = false;
};
