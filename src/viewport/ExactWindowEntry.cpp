#include "viewport/ExactWindowEntry.h"

#include <array>
#include <charconv>
#include <utility>

namespace {

// The locale's decimal point; a full stop for a locale without one.
QString decimalPoint(const QLocale &locale)
{
    const QString point = locale.decimalPoint();
    return point.isEmpty() ? QStringLiteral(".") : point;
}

} // namespace

bool ExactWindowEntry::update(Configuration configuration)
{
    configuration_ = std::move(configuration);
    return !editing_;
}

bool ExactWindowEntry::begin()
{
    if (editing_ || !configuration_)
        return false;
    // The action may update the field (it focuses the pane); its own copy
    // stays valid meanwhile.
    const std::function<void()> activate = configuration_->activate;
    if (activate)
        activate();
    editing_ = true;
    return true;
}

std::optional<ExactWindowEntry::ReturnOutcome> ExactWindowEntry::pressReturn(QStringView text)
{
    if (!configuration_)
        return std::nullopt;
    const QString trimmed = text.toString().trimmed();
    if (trimmed.isEmpty()) {
        editing_ = false;
        return ReturnOutcome::ended;
    }
    const auto value = parse(trimmed, configuration_->locale);
    if (!value)
        return ReturnOutcome::refused;
    const std::function<void(Decimal)> apply = configuration_->apply;
    editing_ = false;
    if (apply)
        apply(*value);
    return ReturnOutcome::applied;
}

QString ExactWindowEntry::placeholder() const
{
    if (!configuration_)
        return {};
    return plainText(configuration_->value, configuration_->locale);
}

QString ExactWindowEntry::plainText(Decimal value, const QLocale &locale)
{
    // The longest fixed text of a double is 309 digits, a sign and 17 decimals.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.value,
                                            std::chars_format::fixed);
    if (error != std::errc())
        return {};
    QString text = QString::fromLatin1(buffer.data(), int(end - buffer.data()));
    return text.replace(QLatin1Char('.'), decimalPoint(locale));
}

std::optional<Decimal> ExactWindowEntry::parse(QStringView text, const QLocale &locale)
{
    QString plain = text.toString().trimmed();
    plain.replace(decimalPoint(locale), QStringLiteral("."));
    return Decimal::fromText(plain);
}
