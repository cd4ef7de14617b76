#pragma once

// Decimal numbers as a user types and reads them in a field: in the user's
// locale (decimal comma where the locale has one), never grouped, and read
// strictly, the whole text or nothing. Both the custom CT window editor and
// the settings form use it, so a number reads the same wherever it is typed.

#include <QLocale>
#include <QString>

#include <optional>

class LocaleDecimal
{
public:
    // The default locale at the moment of each call.
    LocaleDecimal() = default;
    explicit LocaleDecimal(QLocale locale);

    // At most `decimals` decimals with trailing zeros dropped, so that a value
    // stored as a float reads as its short decimal ("2.5", "0.1", "1500").
    QString text(double value, int decimals = 3) const;
    // Up to `digits` significant digits ("0.100000001" for the float 0.1).
    QString significant(double value, int digits) const;
    // The whole text as a finite number; nothing for anything else (an empty
    // text, surrounding blanks, grouping, "nan", "inf", trailing characters).
    std::optional<double> parse(const QString &text) const;

private:
    QLocale current() const;

    std::optional<QLocale> locale_;
};
