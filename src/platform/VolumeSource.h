#pragma once

// Mounted volumes and what the system tells of them: whether a volume is
// removable, ejectable or internal, each unknown when the system does not
// say. A launcher imports DICOM media from the volumes this lists and hears
// of new mounts through its signals; tests put in a source of their own.

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

struct VolumeFlags {
    std::optional<bool> removable;
    std::optional<bool> ejectable;
    std::optional<bool> internal;

    bool operator==(const VolumeFlags &) const = default;

    // From sysfs (sysRoot is "/sys" outside tests): removable is the
    // "removable" attribute of the partition's disk, optical drives (sr*)
    // are ejectable, and a volume is not internal when its device hangs off a
    // USB or MMC bus or it is mounted under /media/ or /run/media/. Nothing
    // (unreadable) for a device that is not under /dev/ or that sysfs does not
    // list.
    static std::optional<VolumeFlags> read(const QString &device, const QString &mountRoot,
                                           const QString &sysRoot = QStringLiteral("/sys"));
};

struct MountedVolume {
    QString root;
    // Nothing when they cannot be read.
    std::optional<VolumeFlags> flags;
};

class VolumeSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::vector<MountedVolume> mountedVolumes() const = 0;
    // The flags of one mounted root; nothing when unreadable or not mounted.
    virtual std::optional<VolumeFlags> flags(const QString &root) const = 0;
    // Whether the root folder holds a file of that name, ignoring case and an
    // ISO 9660 version suffix (";1"), as discs mounted with the default name
    // mapping show it.
    virtual bool hasRootFile(const QString &root, const QString &name) const;

Q_SIGNALS:
    void mounted(const QString &root);
    void unmounted(const QString &root);
};

// The volumes of this system: QStorageInfo's mounted volumes that are valid,
// ready, a device under /dev/ and no pseudo file system, watched through the
// mount table.
class SystemVolumeSource final : public VolumeSource
{
    Q_OBJECT

public:
    explicit SystemVolumeSource(QObject *parent = nullptr);

    std::vector<MountedVolume> mountedVolumes() const override;
    std::optional<VolumeFlags> flags(const QString &root) const override;
};
