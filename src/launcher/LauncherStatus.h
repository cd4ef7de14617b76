#pragma once

// What the launcher's status line says: whether the screen is busy with a
// job (an import, an export, a merge, a report, a lookup), and the message
// the last action left with the notices it announces. Part of a
// LauncherState. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class LauncherStatus final : public QObject
{
    Q_OBJECT

public:
    LauncherStatus() = default;

    bool busy() const { return busy_; }
    void setBusy(bool busy);
    const std::optional<QString> &message() const { return message_; }
    // A message with the notices it announces (an import run's summary);
    // any other message drops them.
    void setMessage(const std::optional<QString> &message, const QStringList &importNotices = {});
    const QStringList &importNotices() const { return importNotices_; }
    // The notices sheet over the launcher shows them; it closes when they go.
    bool importNoticesShown() const { return importNoticesShown_; }
    void setImportNoticesShown(bool shown);
    // The user began another action (a click or a key on the screen): the
    // message, which spoke of an earlier one, goes; the action may put its own.
    void beginAction();

Q_SIGNALS:
    void busyChanged();
    // The message, its notices or whether their sheet shows.
    void messageChanged();

private:
    bool busy_ = false;
    std::optional<QString> message_;
    QStringList importNotices_;
    bool importNoticesShown_ = false;
};
