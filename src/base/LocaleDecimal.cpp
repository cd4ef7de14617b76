/*
 * Formats and parses numbers through the QLocale that current() prepares on each call, so text(),
 * significant() and parse() agree on the decimal point, the digits and the absence of grouping.
 */
#include "base/LocaleDecimal.h"

#include <cmath>

LocaleDecimal::LocaleDecimal(QLocale locale) : locale_(std::move(locale)) {}

QLocale LocaleDecimal::current() const
{
    QLocale locale = locale_ ? *locale_ : QLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QString LocaleDecimal::text(double value, int decimals) const
{
    const QLocale locale = current();
    if (!std::isfinite(value))
        return locale.toString(value);
    QString shown = locale.toString(value, 'f', decimals);
    const QString point = locale.decimalPoint();
    // Only zeros after a decimal point may go: 2.500 becomes 2.5 and 2.000 becomes 2, while 1500
    // shown with no decimals keeps its zeros.
    if (decimals > 0 && shown.contains(point)) {
        const QString zero = locale.zeroDigit();
        while (shown.endsWith(zero))
            shown.chop(zero.size());
        if (shown.endsWith(point))
            shown.chop(point.size());
    }
    // A value that rounds to zero reads "0", never "-0".
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
        return locale.toString(0);
    return shown;
}

QString LocaleDecimal::significant(double value, int digits) const
{
    return current().toString(value, 'g', digits);
}

std::optional<double> LocaleDecimal::parse(const QString &text) const
{
    // QLocale skips surrounding blanks; the field's text must be the number.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = current().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
