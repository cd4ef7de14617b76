/*
 * Checks when a mounted volume is handed to the import callback. Fake volumes send mount and
 * unmount signals while the watch also reacts to the preference, the busy state, explicit scans
 * and the screen being shown. A volume whose import was accepted is remembered in checkedMedia()
 * and left alone until it is unmounted or the preference is switched off.
 */
#include "LauncherFixture.h"

#include "launcher/MediaWatch.h"
#include "platform/VolumeSource.h"
#include "preferences/StationPreferences.h"
#include "support/FakeVolumes.h"

#include <QDir>
#include <QFile>


using namespace launchertest;

namespace {

const VolumeFlags stick{true, false, false};

class MediaWatches : public LauncherFixture
{
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        // Members are built before SetUp() runs, so the watch already exists and meets this
        // setting as a change.
        setRemovable(true);
    }

    void setRemovable(bool on)
    {
        StationConfiguration configuration = preferences.configuration();
        configuration.removable = on;
        preferences.setConfiguration(configuration);
    }

    // A medium folder holding the file at the given relative path.
    QString medium(const QString &name, const QString &file = QStringLiteral("DICOMDIR"))
    {
        const QString root = folder.filePath(QStringLiteral("media/") + name);
        const QString path = root + u'/' + file;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        return root;
    }

    StationPreferences preferences{defaults};
    dicomtest::FakeVolumes volumes;
    std::vector<QStringList> imports;
    bool importTaken = true;
    // Declared last because it is built from the members above and its callback uses them; it is
    // also destroyed first, while they still exist.
    MediaWatch watch{state, volumes, preferences, [this](const QStringList &roots) {
                         imports.push_back(roots);
                         return importTaken;
                     }};
};

} // namespace

TEST_F(MediaWatches, WhichMountedVolumesAreImported)
{
    // A known false in the third flag is enough for an import, an unknown one is not, and the disc
    // case is imported even with true there. DICOMDIR must lie at the root, but its letter case
    // and a ";1" suffix make no difference.
    const struct {
        const char *name;
        QString file;
        std::optional<VolumeFlags> flags;
        bool imported;
    } cases[] = {
        {"removable with DICOMDIR at the root", QStringLiteral("DICOMDIR"), stick, true},
        {"a disc's lower-case name", QStringLiteral("dicomdir"), VolumeFlags{true, true, true}, true},
        {"an ISO 9660 version suffix", QStringLiteral("DICOMDIR;1"), VolumeFlags{std::nullopt, true, std::nullopt}, true},
        {"known not internal only", QStringLiteral("DICOMDIR"), VolumeFlags{false, false, false}, true},
        {"only in a subfolder", QStringLiteral("PATIENT/DICOMDIR"), stick, false},
        {"another file at the root", QStringLiteral("DICOMDIR.txt"), stick, false},
        {"internal flag unknown", QStringLiteral("DICOMDIR"), VolumeFlags{false, false, std::nullopt}, false},
        {"an internal disk", QStringLiteral("DICOMDIR"), VolumeFlags{false, false, true}, false},
        {"unreadable flags", QStringLiteral("DICOMDIR"), std::nullopt, false},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        imports.clear();
        const QString root = medium(QString::number(index++), c.file);
        volumes.mount(root, c.flags);
        if (c.imported)
            EXPECT_EQ(imports, std::vector<QStringList>{{root}});
        else
            EXPECT_TRUE(imports.empty());
    }
}

TEST_F(MediaWatches, AVolumeIsTakenOnceUntilItIsUnmounted)
{
    const QString root = medium(QStringLiteral("stick"));
    volumes.mount(root, stick);
    // Neither a rescan nor a repeated mount signal may import the same volume again.
    watch.scanMountedVolumes();
    Q_EMIT volumes.mounted(root);
    EXPECT_EQ(imports.size(), 1u);
    EXPECT_TRUE(watch.checkedMedia().contains(root));

    volumes.unmount(root);
    EXPECT_FALSE(watch.checkedMedia().contains(root));
    volumes.mount(root, stick);
    EXPECT_EQ(imports.size(), 2u);
}

TEST_F(MediaWatches, TheSettingForgetsAndScansAgain)
{
    const QString first = medium(QStringLiteral("a"));
    const QString second = medium(QStringLiteral("b"));
    volumes.mount(first, stick);
    volumes.mount(second, stick);
    ASSERT_EQ(imports.size(), 2u);

    setRemovable(false);
    EXPECT_TRUE(watch.checkedMedia().isEmpty());
    // Off: neither a mount nor a scan imports.
    const QString third = medium(QStringLiteral("c"));
    volumes.mount(third, stick);
    watch.scanMountedVolumes();
    EXPECT_EQ(imports.size(), 2u);

    // After two single imports, switching on again brings all three roots in one call, since
    // switching off forgot the first two.
    setRemovable(true);
    ASSERT_EQ(imports.size(), 3u);
    EXPECT_EQ(imports.back(), (QStringList{first, second, third}));
}

TEST_F(MediaWatches, AMountDuringARunIsImportedWhenItEnds)
{
    const QString root = medium(QStringLiteral("late"));
    state.status().setBusy(true);
    volumes.mount(root, stick);
    EXPECT_TRUE(imports.empty());
    // The volume stays unmarked while the run lasts; were it marked, the end of the run would pass
    // it over.
    EXPECT_FALSE(watch.checkedMedia().contains(root));
    state.status().setBusy(false);
    EXPECT_EQ(imports, std::vector<QStringList>{{root}});
}

TEST_F(MediaWatches, ShowingTheScreenTakesWhatIsMounted)
{
    setRemovable(false);
    const QString root = medium(QStringLiteral("before"));
    // Put straight into the fake's table, so no mount signal is sent and the volume is there to be
    // found only by looking.
    volumes.volumes[root] = stick;
    watch.screenShown();
    EXPECT_TRUE(imports.empty());
    setRemovable(true);
    // Switching the setting on scans by itself, so that import is cleared and the root unmounted
    // to be forgotten. The import checked below then comes from screenShown() alone.
    imports.clear();
    volumes.unmount(root);
    volumes.volumes[root] = stick;
    watch.screenShown();
    EXPECT_EQ(imports, std::vector<QStringList>{{root}});
}

TEST_F(MediaWatches, ARefusedImportLeavesTheVolumeUntaken)
{
    const QString root = medium(QStringLiteral("refused"));
    importTaken = false;
    volumes.mount(root, stick);
    // The callback was asked but returned false, so the volume isn't marked and the next scan
    // offers it again.
    EXPECT_EQ(imports.size(), 1u);
    EXPECT_FALSE(watch.checkedMedia().contains(root));
    importTaken = true;
    watch.scanMountedVolumes();
    EXPECT_EQ(imports.size(), 2u);
    EXPECT_TRUE(watch.checkedMedia().contains(root));
}
