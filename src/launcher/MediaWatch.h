#pragma once

// Automatic import of removable DICOM media. A volume qualifies when it has
// not been taken yet, its flags can be read, it is removable, ejectable or
// known not to be internal, and a file named DICOMDIR lies directly at its
// root. A mount checks that volume; an unmount forgets it, so inserting it
// again imports it again; turning the station's removable-media setting on
// (and showing the screen) checks every mounted volume, turning it off
// forgets them all; the end of a launcher job checks them again, so a medium
// inserted meanwhile is imported then. Nothing happens while the launcher is
// busy or the setting is off. Main thread.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class LauncherState;
class StationPreferences;
class VolumeSource;

class MediaWatch final : public QObject
{
    Q_OBJECT

public:
    // import starts the launcher's import run over the volume roots and
    // answers whether it did (a window loading a study refuses it; the
    // volumes are then not taken).
    MediaWatch(LauncherState &state, VolumeSource &volumes, StationPreferences &preferences,
               std::function<bool(const QStringList &)> import, QObject *parent = nullptr);

    bool isDICOMMedia(const QString &root) const;
    void checkMedia(const QStringList &roots);
    void scanMountedVolumes();
    const QSet<QString> &checkedMedia() const { return checkedMedia_; }

    // The screen was shown: the setting's reaction runs once.
    void screenShown();

private:
    bool enabled() const;
    void removableSettingChanged();

    LauncherState &state_;
    QPointer<VolumeSource> volumes_;
    StationPreferences &preferences_;
    std::function<bool(const QStringList &)> import_;
    QSet<QString> checkedMedia_;
    bool removable_ = false;
};
