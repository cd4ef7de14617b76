/*
 * Checks what is learned about mounted volumes without real devices or mounts. A sysfs tree built
 * in a temporary directory stands in for /sys when flags are read, a minimal VolumeSource gives
 * access to the root file search, and a function returning a set of paths feeds the MountWatcher.
 * The watcher compares that set with the one it saw before and signals the differences.
 */
#include "platform/MountWatcher.h"
#include "platform/VolumeSource.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/TestApplication.h"

#include <gtest/gtest.h>

namespace {

// A sysfs tree as the kernel lays it out: the device under its bus, the
// class/block entry a link to it, a partition a folder inside its disk.
class FakeSysfs
{
public:
    // EXPECT_ and not ASSERT_, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    FakeSysfs() { EXPECT_TRUE(root.isValid()); }

    // bus: the device path below devices/, ending in the disk's name.
    void disk(const QString &bus, const std::optional<QByteArray> &removable,
              const std::optional<QString> &partition = std::nullopt)
    {
        const QString disk = root.filePath(QStringLiteral("devices/") + bus);
        ASSERT_TRUE(QDir().mkpath(disk));
        // Without a value no file is written, so a missing attribute can be told from one that
        // says 0.
        if (removable)
            write(disk + QStringLiteral("/removable"), *removable + '\n');
        // With a partition, only the partition is linked under class/block, while the removable
        // file stays in the disk's folder. For sdb1 a reader has to follow the link and go up one
        // level to sdb.
        QString entry = disk;
        if (partition) {
            entry = disk + u'/' + *partition;
            ASSERT_TRUE(QDir().mkpath(entry));
            write(entry + QStringLiteral("/partition"), "1\n");
        }
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("class/block"))));
        const QString name = QFileInfo(entry).fileName();
        ASSERT_TRUE(QFile::link(entry, root.filePath(QStringLiteral("class/block/") + name)));
    }

    QString path() const { return root.path(); }

private:
    // A failed ASSERT_ leaves only this function; the caller carries on.
    static void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir root;
};

} // namespace

TEST(VolumeFlags, ReadFromSysfs)
{
    FakeSysfs sys;
    sys.disk(QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb"), "1",
             QStringLiteral("sdb1"));
    sys.disk(QStringLiteral("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0"), "1");
    sys.disk(QStringLiteral("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1"), "0",
             QStringLiteral("nvme0n1p2"));
    sys.disk(QStringLiteral("platform/fe320000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0"), std::nullopt,
             QStringLiteral("mmcblk0p1"));

    const struct {
        const char *name;
        QString device;
        QString mountRoot;
        // No value means that nothing is known of the device. A value whose first member is
        // nullopt means that the device is listed but has no removable attribute.
        std::optional<VolumeFlags> flags;
    } cases[] = {
        {"a USB stick", QStringLiteral("/dev/sdb1"), QStringLiteral("/mnt/stick"), VolumeFlags{true, false, false}},
        {"a disc in sr0", QStringLiteral("/dev/sr0"), QStringLiteral("/mnt/cdrom"), VolumeFlags{true, true, true}},
        {"an internal disk", QStringLiteral("/dev/nvme0n1p2"), QStringLiteral("/"), VolumeFlags{false, false, true}},
        {"an internal disk under /run/media/<user>/", QStringLiteral("/dev/nvme0n1p2"),
         QStringLiteral("/run/media/reader/Data"), VolumeFlags{false, false, false}},
        {"under /media/<user>/", QStringLiteral("/dev/nvme0n1p2"), QStringLiteral("/media/reader/Backup"),
         VolumeFlags{false, false, false}},
        {"an SD card without a removable attribute", QStringLiteral("/dev/mmcblk0p1"), QStringLiteral("/mnt/sd"),
         VolumeFlags{std::nullopt, false, false}},
        {"a device sysfs does not list", QStringLiteral("/dev/sdz1"), QStringLiteral("/mnt/x"), std::nullopt},
        {"no device under /dev/", QStringLiteral("server:/export"), QStringLiteral("/mnt/nfs"), std::nullopt},
        {"a name that climbs out", QStringLiteral("/dev/.."), QStringLiteral("/mnt/x"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The nvme partition appears with three mount roots, and only the third flag changes: true
        // at /, false below /run/media and /media. For /dev/.. the path class/block/.. does exist
        // in the tree, so checking for existence alone would let it through.
        EXPECT_EQ(VolumeFlags::read(c.device, c.mountRoot, sys.path()), c.flags);
    }
}

TEST(VolumeSourceRootFile, MatchesIgnoringCaseAndVersion)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Gives empty answers for the overrides, since only the inherited hasRootFile is under test.
    struct Listing final : VolumeSource {
        std::vector<MountedVolume> mountedVolumes() const override { return {}; }
        std::optional<VolumeFlags> flags(const QString &) const override { return std::nullopt; }
    } source;
    EXPECT_FALSE(source.hasRootFile(root.path(), QStringLiteral("DICOMDIR")));
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("DICOMDIR")));
    EXPECT_FALSE(source.hasRootFile(root.path(), QStringLiteral("DICOMDIR"))) << "a folder is no DICOMDIR";
    // ISO 9660 names can carry a version after a semicolon. The folder made above is still there,
    // so the search has to pass over it and go on to this file.
    QFile file(root.filePath(QStringLiteral("dicomdir;1")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(source.hasRootFile(root.path(), QStringLiteral("DICOMDIR")));
}

TEST(MountWatcher, AnnouncesRootsThatComeAndGo)
{
    dicomtest::ensureCoreApplication();
    QSet<QString> roots{QStringLiteral("/"), QStringLiteral("/media/reader/OLD")};
    // The function captures the set by reference, so assigning to roots changes what the next
    // refresh sees.
    MountWatcher watcher([&roots] { return roots; });
    EXPECT_TRUE(watcher.watching());
    QSignalSpy mounted(&watcher, &MountWatcher::mounted);
    QSignalSpy unmounted(&watcher, &MountWatcher::unmounted);
    // The root / is in both sets and must cause no signal; one path is new and one is gone.
    roots = {QStringLiteral("/"), QStringLiteral("/media/reader/NEW")};
    watcher.refresh();
    ASSERT_EQ(mounted.size(), 1);
    EXPECT_EQ(mounted.front().front().toString(), QStringLiteral("/media/reader/NEW"));
    ASSERT_EQ(unmounted.size(), 1);
    EXPECT_EQ(unmounted.front().front().toString(), QStringLiteral("/media/reader/OLD"));
    // Nothing changed since the last refresh, so NEW is not announced again: the comparison is
    // with the latest set, not the first.
    watcher.refresh();
    EXPECT_EQ(mounted.size(), 1);
}

TEST(MountWatcher, AnUnreadableTableWatchesNothing)
{
    dicomtest::ensureCoreApplication();
    // The function for the roots works here; the missing table file alone makes watching() false.
    MountWatcher watcher([] { return QSet<QString>(); }, nullptr, QStringLiteral("/nonexistent/mountinfo"));
    EXPECT_FALSE(watcher.watching());
}
