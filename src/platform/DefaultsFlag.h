#pragma once

// A Boolean of the user's defaults that views observe: every writer goes
// through the one flag object of its key, so every view bound to the key
// hears the change at once. Main thread.

#include <QObject>
#include <QString>

class UserDefaults;

class DefaultsFlag final : public QObject
{
    Q_OBJECT

public:
    DefaultsFlag(UserDefaults &store, QString key, bool defaultValue);

    // The flag of the key in the standard store, made on first use and kept
    // for the process.
    static DefaultsFlag &standard(const QString &key, bool defaultValue);

    // "hidePatientData": identifying corner lines hidden in every pane.
    static DefaultsFlag &hidePatientData();

    QString key() const { return key_; }
    bool value() const;
    // Stores the value; announces changed only when it differs.
    void setValue(bool value);

Q_SIGNALS:
    void changed(bool value);

private:
    UserDefaults &store_;
    QString key_;
    bool defaultValue_;
};
