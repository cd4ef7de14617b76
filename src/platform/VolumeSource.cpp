/*
 * Lists the mounted volumes through QStorageInfo and describes each with flags taken from sysfs.
 * The mount watcher's scan and mountedVolumes() use the same usableVolume() test, so a volume is
 * announced and listed by one rule. VolumeFlags::read goes from the device path to the kernel's
 * block name, then to its sysfs folder and its disk's, and gives up with nothing when the device
 * or its entry cannot be found. No list is kept between calls: each query asks the system afresh.
 */
#include "platform/VolumeSource.h"

#include "platform/MountWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>

namespace volumesource_parts {

// The attribute file's first line; nothing when it cannot be read.
std::optional<QByteArray> attribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Trimming takes off the newline that ends a sysfs value, so "1\n" compares equal to "1".
    return file.read(64).trimmed();
}

bool underMediaFolder(const QString &root)
{
    // The added slash lets a volume mounted at /run/media itself match, while "/mediaserver"
    // becomes "/mediaserver/" and does not.
    const QString path = QDir::cleanPath(root) + u'/';
    return path.startsWith(QStringLiteral("/media/")) || path.startsWith(QStringLiteral("/run/media/"));
}

// File systems with no device of their own to import from.
bool pseudoFileSystem(const QByteArray &type)
{
    static const QSet<QByteArray> pseudo{"proc",   "sysfs",   "tmpfs",    "devtmpfs", "devpts", "cgroup",
                                         "cgroup2", "overlay", "squashfs", "autofs",   "debugfs", "tracefs",
                                         "securityfs", "pstore", "bpf",    "mqueue",   "hugetlbfs", "fusectl",
                                         "configfs", "efivarfs", "ramfs",  "nsfs",     "binfmt_misc"};
    return pseudo.contains(type);
}

bool usableVolume(const QStorageInfo &volume)
{
    // A network share such as "server:/export" fails the device test. The type test is still
    // needed for a squashfs image on /dev/loop0, which passes it.
    return volume.isValid() && volume.isReady() && volume.device().startsWith("/dev/")
           && !pseudoFileSystem(volume.fileSystemType());
}

} // namespace volumesource_parts

std::optional<VolumeFlags> VolumeFlags::read(const QString &device, const QString &mountRoot, const QString &sysRoot)
{
    using namespace volumesource_parts;
    if (!device.startsWith(QStringLiteral("/dev/")))
        return std::nullopt;
    // /dev/mapper/… and /dev/disk/by-… are links to the kernel's name.
    const QString resolved = QFileInfo(device).canonicalFilePath();
    // canonicalFilePath() is empty for a node that does not exist; the name then comes from the
    // path as given and can still be looked up in sysfs.
    const QString name = QFileInfo(resolved.isEmpty() ? device : resolved).fileName();
    if (name.isEmpty() || name == QStringLiteral(".."))
        return std::nullopt;
    // Entries of class/block are links into the device tree. The resolved path names the buses the
    // device hangs off, which the match on externalBus below relies on.
    const QString entry = QFileInfo(sysRoot + QStringLiteral("/class/block/") + name).canonicalFilePath();
    if (entry.isEmpty())
        return std::nullopt;
    // A partition's attributes of the medium are its disk's.
    const QString disk =
        QFileInfo::exists(entry + QStringLiteral("/partition")) ? QFileInfo(entry).absolutePath() : entry;

    VolumeFlags flags;
    // Any other content, or a missing attribute, leaves removable unknown instead of false.
    if (const std::optional<QByteArray> removable = attribute(disk + QStringLiteral("/removable")))
        if (*removable == "0" || *removable == "1")
            flags.removable = *removable == "1";
    // Tested on the resolved name, so a link /dev/cdrom to /dev/sr0 counts as ejectable.
    flags.ejectable = name.startsWith(QStringLiteral("sr"));
    static const QRegularExpression externalBus(QStringLiteral("/(usb|mmc)[^/]*/"));
    // One matching component anywhere in the path is enough: ".../usb1/1-2/.../sdb/sdb1" is
    // external through "/usb1/", however deep the disk sits. The added slash lets the last
    // component match too.
    flags.internal = !externalBus.match(entry + u'/').hasMatch() && !underMediaFolder(mountRoot);
    return flags;
}

bool VolumeSource::hasRootFile(const QString &root, const QString &name) const
{
    // Taken off the entry's name only, not off the name asked for: "DICOMDIR;1" is compared as
    // "DICOMDIR".
    static const QRegularExpression version(QStringLiteral(";[0-9]+$"));
    const QDir folder(root);
    // Folders are not listed, so a folder of that name does not count. A root that is missing or
    // unreadable lists nothing and gives false.
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        QString entryName = entry.fileName();
        entryName.remove(version);
        if (entryName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

SystemVolumeSource::SystemVolumeSource(QObject *parent) : VolumeSource(parent)
{
    auto *watcher = new MountWatcher(
        [] {
            QSet<QString> roots;
            for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
                if (volumesource_parts::usableVolume(volume))
                    roots.insert(volume.rootPath());
            return roots;
        },
        this);
    connect(watcher, &MountWatcher::mounted, this, &VolumeSource::mounted);
    connect(watcher, &MountWatcher::unmounted, this, &VolumeSource::unmounted);
}

std::vector<MountedVolume> SystemVolumeSource::mountedVolumes() const
{
    std::vector<MountedVolume> volumes;
    // A volume whose flags cannot be read is still listed, with nothing in their place.
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volumesource_parts::usableVolume(volume))
            volumes.push_back({volume.rootPath(),
                               VolumeFlags::read(QString::fromLocal8Bit(volume.device()), volume.rootPath())});
    return volumes;
}

std::optional<VolumeFlags> SystemVolumeSource::flags(const QString &root) const
{
    // The root is compared as plain text with QStorageInfo's rootPath(): a trailing slash or a
    // path inside the volume finds nothing.
    for (const MountedVolume &volume : mountedVolumes())
        if (volume.root == root)
            return volume.flags;
    return std::nullopt;
}
