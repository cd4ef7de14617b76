#include "preferences/ExportFolder.h"

#include "platform/UserDefaults.h"
#include "preferences/StationConfiguration.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

TEST(ExportFolder, TheStationsFolderElseTheLastUsedOneElseNone)
{
    dicomtest::ensureCoreApplication();
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.ini")));
    const QString configured = home.filePath(QStringLiteral("Configured"));
    const QString used = home.filePath(QStringLiteral("Used"));
    ASSERT_TRUE(QDir().mkpath(configured));
    ASSERT_TRUE(QDir().mkpath(used));
    StationConfiguration station;
    station.exportPath.clear();

    // Nothing set: the panel chooses.
    EXPECT_EQ(ExportFolder::start(station, defaults), std::nullopt);
    // After an export: where it wrote.
    ExportFolder::remember(used, defaults);
    EXPECT_EQ(ExportFolder::start(station, defaults), used);
    // A folder chosen on the settings page comes first.
    station.exportPath = configured;
    EXPECT_EQ(ExportFolder::start(station, defaults), configured);
    // A last used folder that is gone is no start.
    station.exportPath.clear();
    ASSERT_TRUE(QDir(used).removeRecursively());
    EXPECT_EQ(ExportFolder::start(station, defaults), std::nullopt);
    // An empty folder is never remembered.
    ExportFolder::remember(configured, defaults);
    ExportFolder::remember(QString(), defaults);
    EXPECT_EQ(ExportFolder::start(station, defaults), configured);
}
