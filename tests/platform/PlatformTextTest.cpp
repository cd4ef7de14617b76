/*
 * Checks that texts worded for the design's platform come out in this platform's words, and that
 * ampersands are escaped for widgets. Chosen sentences test the replacement itself, while a loop
 * over platformWords tests the table's own entries, so a new entry is checked for stability
 * without a new test.
 */
#include "platform/PlatformText.h"

#include <gtest/gtest.h>

#include <utility>

TEST(PlatformText, DesignWordsGiveWayToThisPlatformsWords)
{
    const std::pair<QString, QString> cases[] = {
        {"Turn off Synchronize and Command-click panes to select them.",
         "Turn off Synchronize and Ctrl-click panes to select them."},
        {"Right-drag or Option-drag targets fusion only.", "Right-drag or Alt-drag targets fusion only."},
        {"Option-click to extend", "Alt-click to extend"},
        {QString::fromUtf8("Press \u2318W or \u2325\u2318Q"), "Press Ctrl+W or Alt+Ctrl+Q"},
        {"Reveal in Finder", "Reveal in File Manager"},
        {"Open the folder in the Finder", "Open the folder in the File Manager"},
        {"macOS Natural Scroll", "Natural Scroll"},
        {"Sync Current & Prior Scans", "Sync Current & Prior Scans"},
        {"", ""},
    };
    for (const auto &[design, here] : cases)
        EXPECT_EQ(platformText(design), here) << design.toStdString();
}

TEST(PlatformText, TheTableNamesNoDesignWordInWhatItPutsInstead)
{
    // Replacing twice changes nothing: no text this platform shows is taken
    // for a design word again.
    for (const PlatformWord &word : platformWords) {
        const QString here = QString::fromUtf8(word.here);
        EXPECT_EQ(platformText(here), here) << word.here;
    }
}

TEST(PlatformText, AmpersandsAreDoubledForButtonsAndMenus)
{
    // Qt takes a single ampersand as the mark of a shortcut letter and a double one as a literal.
    // Each is doubled on its own, so two become four; escaping must therefore happen only once.
    const std::pair<QString, QString> cases[] = {
        {"Sync Current & Prior Scans", "Sync Current && Prior Scans"},
        {"A&B", "A&&B"},
        {"&&", "&&&&"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto &[plain, escaped] : cases)
        EXPECT_EQ(buttonText(plain), escaped) << plain.toStdString();
}

TEST(PlatformText, APhraseIsReplacedWholeBeforeItsParts)
{
    // "macOS Natural Scroll" must not leave a stray "macOS" behind, and the
    // replacement of a phrase is never replaced again.
    EXPECT_EQ(platformText(QStringLiteral("Finder and macOS Natural Scroll")),
              QStringLiteral("File Manager and Natural Scroll"));
    EXPECT_EQ(platformText(QStringLiteral("Command-click a series to add it")),
              QStringLiteral("Ctrl-click a series to add it"));
}
