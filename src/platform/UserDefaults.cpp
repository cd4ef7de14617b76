#include "platform/UserDefaults.h"

#include "base/TextFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>

namespace {

std::mutex standardLock;
QString standardFileOverride;
std::unique_ptr<UserDefaults> standardStore;

QString defaultStandardFile()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarnwell"),
                       QStringLiteral("Tarnwell"));
    return settings.fileName();
}

bool isFiniteJson(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            if (!isFiniteJson(element))
                return false;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!isFiniteJson(it.value()))
                return false;
    }
    return true;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

UserDefaults::UserDefaults(const QString &iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    std::lock_guard guard(standardLock);
    if (!standardStore)
        standardStore = std::make_unique<UserDefaults>(
            standardFileOverride.isEmpty() ? defaultStandardFile() : standardFileOverride);
    return *standardStore;
}

void UserDefaults::useFileForStandard(const QString &iniFile)
{
    std::lock_guard guard(standardLock);
    standardFileOverride = iniFile;
    if (!standardStore)
        return;
    // Holders of the reference keep it; only the file behind it changes.
    std::lock_guard storeGuard(standardStore->lock_);
    standardStore->settings_->sync();
    standardStore->settings_ = std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
}

QString UserDefaults::fileName() const
{
    std::lock_guard guard(lock_);
    return settings_->fileName();
}

QString UserDefaults::escapeKey(const QString &key)
{
    QString escaped;
    escaped.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'%')
            escaped += QStringLiteral("%25");
        else if (c == u'/')
            escaped += QStringLiteral("%2F");
        else if (c == u'\\')
            escaped += QStringLiteral("%5C");
        else
            escaped += c;
    }
    return escaped;
}

QString UserDefaults::unescapeKey(const QString &key)
{
    QString plain;
    plain.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key[i] == u'%' && i + 2 < key.size() && hexDigit(key[i + 1]) >= 0
            && hexDigit(key[i + 2]) >= 0) {
            plain += QChar(char16_t(hexDigit(key[i + 1]) * 16 + hexDigit(key[i + 2])));
            i += 2;
        } else {
            plain += key[i];
        }
    }
    return plain;
}

bool UserDefaults::contains(const QString &key) const
{
    if (key.isEmpty())
        return false;
    std::lock_guard guard(lock_);
    return settings_->contains(escapeKey(key));
}

void UserDefaults::remove(const QString &key)
{
    if (key.isEmpty())
        return; // QSettings would remove everything
    std::lock_guard guard(lock_);
    settings_->remove(escapeKey(key));
}

QStringList UserDefaults::keys(const QString &prefix) const
{
    QStringList found;
    std::lock_guard guard(lock_);
    const QStringList all = settings_->allKeys();
    for (const QString &escaped : all) {
        const QString key = unescapeKey(escaped);
        if (key.startsWith(prefix))
            found.append(key);
    }
    return found;
}

std::optional<QString> UserDefaults::text(const QString &key) const
{
    if (key.isEmpty())
        return std::nullopt;
    std::lock_guard guard(lock_);
    const QVariant value = settings_->value(escapeKey(key));
    if (!value.isValid())
        return std::nullopt;
    // An unquoted comma in a hand-edited INI file makes QSettings read a list.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

void UserDefaults::setText(const QString &key, const QString &value)
{
    if (key.isEmpty())
        return;
    std::lock_guard guard(lock_);
    settings_->setValue(escapeKey(key), value);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const auto stored = text(key);
    if (stored == QStringLiteral("true"))
        return true;
    if (stored == QStringLiteral("false"))
        return false;
    return std::nullopt;
}

void UserDefaults::setBool(const QString &key, bool value)
{
    setText(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const auto stored = text(key);
    if (!stored)
        return std::nullopt;
    bool ok = false;
    const qint64 value = stored->toLongLong(&ok); // C locale
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    setText(key, QString::number(value));
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const auto stored = text(key);
    return stored ? parseDecimal(*stored) : std::nullopt;
}

void UserDefaults::setDouble(const QString &key, double value)
{
    if (!std::isfinite(value))
        return;
    setText(key, formatDecimal(value));
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    return text(key);
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    setText(key, value);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const auto stored = text(key);
    if (!stored)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    setText(key, QString::fromLatin1(value.toBase64()));
}

std::optional<QByteArray> UserDefaults::jsonText(const QString &key) const
{
    const auto stored = text(key);
    return stored ? std::optional<QByteArray>(stored->toUtf8()) : std::nullopt;
}

void UserDefaults::setJsonText(const QString &key, const QByteArray &json)
{
    setText(key, QString::fromUtf8(json));
}

std::optional<QJsonValue> UserDefaults::json(const QString &key) const
{
    const auto stored = jsonText(key);
    if (!stored)
        return std::nullopt;
    // Wrapping in an array lets scalars through the document parser too.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + *stored + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()
        || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

void UserDefaults::setJson(const QString &key, const QJsonValue &value)
{
    if (!isFiniteJson(value) || value.isUndefined())
        return;
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    setJsonText(key, wrapped.mid(1, wrapped.size() - 2));
}

void UserDefaults::sync()
{
    std::lock_guard guard(lock_);
    settings_->sync();
}
