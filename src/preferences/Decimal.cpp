/*
 * Converts between text and number through the shared text functions; text that does not parse
 * gives nullopt, never a zero.
 */
#include "preferences/Decimal.h"

#include "base/TextFormat.h"

#include <cmath>

std::optional<Decimal> Decimal::fromText(QStringView text)
{
    const auto parsed = parseDecimal(text);
    if (!parsed)
        return std::nullopt;
    return Decimal(*parsed);
}

QString Decimal::text() const
{
    return formatDecimal(value);
}

bool Decimal::isFinite() const
{
    return std::isfinite(value);
}
