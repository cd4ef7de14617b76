/*
 * Keeps the busy flag, the message and its notices, and signals only when one of them really
 * changes.
 */
#include "launcher/LauncherStatus.h"

void LauncherStatus::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void LauncherStatus::setMessage(const std::optional<QString> &message, const QStringList &importNotices)
{
    if (message == message_ && importNotices == importNotices_)
        return;
    message_ = message;
    importNotices_ = importNotices;
    // With no notices left their sheet closes, under the same signal.
    if (importNotices_.isEmpty())
        importNoticesShown_ = false;
    Q_EMIT messageChanged();
}

void LauncherStatus::setImportNoticesShown(bool shown)
{
    // A request to show nothing counts as hiding.
    shown = shown && !importNotices_.isEmpty();
    if (shown == importNoticesShown_)
        return;
    importNoticesShown_ = shown;
    Q_EMIT messageChanged();
}

void LauncherStatus::beginAction()
{
    setMessage(std::nullopt);
}
