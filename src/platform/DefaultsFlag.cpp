/*
 * Reads and writes one Boolean of the defaults store, using a default while the key is absent, and
 * signals when the resulting value changes.
 */
#include "platform/DefaultsFlag.h"

#include "platform/UserDefaults.h"

#include <map>
#include <memory>

DefaultsFlag::DefaultsFlag(UserDefaults &store, QString key, bool defaultValue)
    : store_(store), key_(std::move(key)), defaultValue_(defaultValue)
{
}

DefaultsFlag &DefaultsFlag::standard(const QString &key, bool defaultValue)
{
    static std::map<QString, std::unique_ptr<DefaultsFlag>> flags;
    // A new key starts with an empty pointer. The default given on the first call stays; a
    // different one passed later for the same key is ignored.
    auto &flag = flags[key];
    if (!flag)
        flag = std::make_unique<DefaultsFlag>(UserDefaults::standard(), key, defaultValue);
    return *flag;
}

DefaultsFlag &DefaultsFlag::hidePatientData()
{
    return standard(QStringLiteral("hidePatientData"), false);
}

bool DefaultsFlag::value() const
{
    return store_.boolValue(key_).value_or(defaultValue_);
}

void DefaultsFlag::setValue(bool value)
{
    // An absent key is written even when the value equals the default, which makes the choice
    // explicit; changed is not emitted then.
    if (value == this->value() && store_.contains(key_))
        return;
    const bool before = this->value();
    store_.setBool(key_, value);
    if (before != value)
        Q_EMIT changed(value);
}
