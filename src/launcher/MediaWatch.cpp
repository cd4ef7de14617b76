/*
 * Turns mounts, changes of the removable setting and the end of a busy spell into calls of
 * checkMedia(), which hands qualifying roots to the import callback. checkedMedia_ remembers the
 * roots already handed over, so repeated scans do not offer them again. An unmount, a refused
 * import or switching the setting off takes roots out of that set.
 */
#include "launcher/MediaWatch.h"

#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "platform/VolumeSource.h"
#include "preferences/StationPreferences.h"

MediaWatch::MediaWatch(LauncherState &state, VolumeSource &volumes, StationPreferences &preferences,
                       std::function<bool(const QStringList &)> import, QObject *parent)
    : QObject(parent), state_(state), volumes_(&volumes), preferences_(preferences), import_(std::move(import)),
      removable_(preferences.configuration().removable)
{
    connect(&volumes, &VolumeSource::mounted, this, [this](const QString &root) { checkMedia({root}); });
    connect(&volumes, &VolumeSource::unmounted, this, [this](const QString &root) { checkedMedia_.remove(root); });
    connect(&preferences, &StationPreferences::configurationChanged, this, [this] {
        const bool now = preferences_.configuration().removable;
        // configurationChanged may come for other preferences too; comparing with the last known
        // value lets only a real flip of this setting cause a scan or a reset.
        if (now == removable_)
            return;
        removable_ = now;
        removableSettingChanged();
    });
    // Only the change to idle matters: checkMedia() drops mounts that arrive while busy, and this
    // scan picks them up.
    connect(&state.status(), &LauncherStatus::busyChanged, this, [this] {
        if (!state_.status().busy())
            scanMountedVolumes();
    });
}

bool MediaWatch::enabled() const
{
    return preferences_.configuration().removable;
}

bool MediaWatch::isDICOMMedia(const QString &root) const
{
    // The QPointer turns null once the volume source is destroyed.
    if (!volumes_ || checkedMedia_.contains(root))
        return false;
    const std::optional<VolumeFlags> flags = volumes_->flags(root);
    if (!flags)
        return false;
    // An unknown removable or ejectable flag counts as no, and an unknown internal flag does not
    // qualify either. With the first two unknown, internal must be known and false.
    const bool qualifies = flags->removable.value_or(false) || flags->ejectable.value_or(false)
                           || (flags->internal && !*flags->internal);
    return qualifies && volumes_->hasRootFile(root, QStringLiteral("DICOMDIR"));
}

void MediaWatch::checkMedia(const QStringList &roots)
{
    if (state_.status().busy() || !enabled())
        return;
    QStringList found;
    for (const QString &root : roots)
        if (!found.contains(root) && isDICOMMedia(root))
            found.append(root);
    if (found.isEmpty())
        return;
    // Marked before the import starts, so that a scan set off while import_ is still running does
    // not offer the same roots again.
    for (const QString &root : found)
        checkedMedia_.insert(root);
    // A refused import gives the roots back, and the next check offers them again.
    if (!import_ || !import_(found))
        for (const QString &root : found)
            checkedMedia_.remove(root);
}

void MediaWatch::scanMountedVolumes()
{
    if (state_.status().busy() || !enabled() || !volumes_)
        return;
    QStringList roots;
    for (const MountedVolume &volume : volumes_->mountedVolumes())
        roots.append(volume.root);
    checkMedia(roots);
}

void MediaWatch::screenShown()
{
    removableSettingChanged();
}

void MediaWatch::removableSettingChanged()
{
    if (enabled())
        scanMountedVolumes();
    else
        checkedMedia_.clear();
}
