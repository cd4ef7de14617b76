/*
 * Checks that the expanded state of sidebar sections is kept in UserDefaults under a key made from
 * the section's id or title, and that changes are announced by a signal. A section with nothing
 * stored counts as expanded. The tests that store values use an ini file in their own temporary
 * folder, so they do not see each other's state.
 */
#include "app/SidebarExpansion.h"

#include "platform/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SidebarExpansion, KeyIsThePrefixAndTheIdOrTheTitle)
{
    EXPECT_EQ(SidebarExpansion::key("Image Display", std::nullopt),
              "workstation.sidebar.expanded.Image Display");
    // The id takes the place of the title in the key, so rewording the title of such a section
    // would not lose its stored state.
    EXPECT_EQ(SidebarExpansion::key("Reconstructions & 3D MPR", QString("Reconstruction & MPR")),
              "workstation.sidebar.expanded.Reconstruction & MPR");
}

TEST(SidebarExpansion, ExpandedByDefaultAndRememberedAcrossRelaunch)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("defaults.ini");
    const QString key = SidebarExpansion::key("View & Layout", std::nullopt);
    {
        UserDefaults defaults(file);
        SidebarExpansion expansion(defaults);
        EXPECT_TRUE(expansion.isExpanded(key)) << "first launch";
        expansion.setExpanded(key, false);
        // Writes the value to disk, so that the second UserDefaults on the same file reads it as a
        // relaunched program would.
        defaults.sync();
    }
    UserDefaults relaunched(file);
    SidebarExpansion expansion(relaunched);
    EXPECT_FALSE(expansion.isExpanded(key));
    EXPECT_EQ(relaunched.boolValue(key), false);
    // A key with "/" in the title stays one key, not a group.
    const QString slashed = SidebarExpansion::key("Export / Oblique", std::nullopt);
    expansion.setExpanded(slashed, false);
    EXPECT_FALSE(expansion.isExpanded(slashed));
    // A key that merely begins with a collapsed one has no value of its own and falls back to
    // expanded.
    EXPECT_TRUE(expansion.isExpanded(key + "x"));
}

TEST(SidebarExpansion, TellsOnlyRealChanges)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("defaults.ini"));
    SidebarExpansion expansion(defaults);
    QSignalSpy changes(&expansion, &SidebarExpansion::expandedChanged);
    const QString key = SidebarExpansion::key("Study Management", std::nullopt);

    expansion.setExpanded(key, true); // already the default
    EXPECT_EQ(changes.count(), 0);
    expansion.setExpanded(key, false);
    // Repeating the same value must not signal again, so the count stays at 1.
    expansion.setExpanded(key, false);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), key);
    EXPECT_EQ(changes.at(0).at(1).toBool(), false);
}
