#pragma once

// The program's per-user key-value store, kept in an INI file in the form
// Qt's QSettings used for it (IniFormat), which the program reads and writes
// itself through the one safe way of the program: the file is read only
// when it is a regular file (never through a symbolic link, never waiting on
// a FIFO or device) and no larger than largestFile, and written whole to a
// temporary file beside it, synced and renamed into place (writeAtomically),
// under a lock that other programs using the file take too. What another
// program wrote meanwhile is read again before a write, so that each keeps
// the keys it changed.
//
// A change is made in memory at once and written soon after, several
// changes in one write (a window frame changes at every step of a drag);
// sync() writes at once and tells whether that worked. A write that fails
// undoes the changes it carried: the store always holds what its file holds
// plus what waits to be written.
//
// Whatever stands at the path is the user's: a symbolic link, a FIFO, a
// folder or a device is left as it is and nothing is stored while it is
// there; a regular file that cannot be read (too large, not a defaults file)
// is kept aside under a dated name before the first write replaces it.
//
// INI files keep no value types and QSettings reads "/" and "\" in a key as
// group separators, so every value is stored as text in a form of its own
// (records as JSON text, numbers in the C locale) and every key is escaped.
// Safe to use from any thread.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

struct UserDefaultsFile;

class UserDefaults
{
public:
    // Far beyond anything the program stores (the preferences record, three
    // custom windows, window frames, status colours): a larger file is not
    // read at all.
    static constexpr std::uint64_t largestFile = std::uint64_t(4) << 20;

    // A store in the given INI file (tests point this at a temporary file).
    explicit UserDefaults(const QString &iniFile);
    // Writes what waits.
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The user's store, made on first use.
    static UserDefaults &standard();
    // Where the user's store lives: "Tarnwell/Tarnwell.ini" in the user's
    // configuration folder ($XDG_CONFIG_HOME, else ~/.config), where
    // QSettings kept it.
    static QString standardFile();
    // Makes standard() use this file instead of the user's own. Call before
    // the first use of standard() (tests only).
    static void useFileForStandard(const QString &iniFile);

    QString fileName() const;
    // Why the file was not read when the store opened, as a sentence naming
    // it; nothing when it was read or was not there.
    std::optional<QString> notice() const;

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

    // Writes what waits, now. Nothing once the file holds it; otherwise the
    // changes are undone and the reason is returned, fit to follow "The
    // setting could not be saved: " ("No space left on device").
    std::optional<QString> sync();
    // The sentence that tells a user a change of theirs was not kept: "The
    // setting could not be saved: <reason>."
    static QString notSavedMessage(const QString &reason);

    // "/", "\" and "%" percent-encoded; nothing else changes.
    static QString escapeKey(const QString &key);
    static QString unescapeKey(const QString &key);

private:
    std::optional<QString> text(const QString &key) const;
    void change(const QString &key, const std::optional<QString> &value);

    const std::shared_ptr<UserDefaultsFile> file_;
};
