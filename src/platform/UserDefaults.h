#pragma once

// The program's per-user key-value store over QSettings (INI format).
//
// INI files keep no value types and QSettings reads "/" and "\" in a key as
// group separators, so every value is stored as text in a form of its own
// (records as JSON text, numbers in the C locale) and every key is escaped.
// Safe to use from any thread.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

class UserDefaults
{
public:
    // A store in the given INI file (tests point this at a temporary file).
    explicit UserDefaults(const QString &iniFile);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The user's store, made on first use.
    static UserDefaults &standard();
    // Makes standard() use this file instead of the user's own. Call before
    // the first use of standard() (tests only).
    static void useFileForStandard(const QString &iniFile);

    QString fileName() const;

    bool contains(const QString &key) const;
    void remove(const QString &key);
    // The keys that begin with the prefix, unescaped.
    QStringList keys(const QString &prefix = {}) const;

    // Getters give nothing when the key is absent or its text does not have
    // the form the type needs.
    std::optional<bool> boolValue(const QString &key) const;
    void setBool(const QString &key, bool value);
    std::optional<qint64> integer(const QString &key) const;
    void setInteger(const QString &key, qint64 value);
    // Non-finite values are not stored.
    std::optional<double> doubleValue(const QString &key) const;
    void setDouble(const QString &key, double value);
    std::optional<QString> string(const QString &key) const;
    void setString(const QString &key, const QString &value);
    // Arbitrary bytes (e.g. property lists), kept as base64 text.
    std::optional<QByteArray> data(const QString &key) const;
    void setData(const QString &key, const QByteArray &value);
    // JSON text as stored, not validated (the reader decides).
    std::optional<QByteArray> jsonText(const QString &key) const;
    void setJsonText(const QString &key, const QByteArray &json);
    // A JSON value (object, array or scalar) stored as JSON text. Nothing is
    // stored for a value holding a non-finite number.
    std::optional<QJsonValue> json(const QString &key) const;
    void setJson(const QString &key, const QJsonValue &value);

    // Writes pending changes to the file.
    void sync();

    // "/", "\" and "%" percent-encoded; nothing else changes.
    static QString escapeKey(const QString &key);
    static QString unescapeKey(const QString &key);

private:
    std::optional<QString> text(const QString &key) const;
    void setText(const QString &key, const QString &value);

    mutable std::mutex lock_;
    std::unique_ptr<QSettings> settings_;
};
