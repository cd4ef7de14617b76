#include "base/PlatformWords.h"

#include <gtest/gtest.h>

TEST(PlatformWords, ForeignWordsBecomeThisDesktopsWords)
{
    const std::pair<const char *, const char *> cases[] = {
        {"macOS Natural Scroll", "Natural Scroll"},
        {"Reveal in Finder", "Reveal in File Manager"},
        {"Command-click a series to add it", "Ctrl-click a series to add it"},
        {"Press \u2318F to search", "Press Ctrl+F to search"},
        {"\u2325\u2318I", "Alt+Ctrl+I"},
        {"Standard Radiology", "Standard Radiology"},
        {"", ""},
    };
    for (const auto &[foreign, local] : cases)
        EXPECT_EQ(desktopWords(QString::fromUtf8(foreign)), QString::fromUtf8(local)) << foreign;
}

TEST(PlatformWords, APhraseIsReplacedWholeBeforeItsParts)
{
    // "macOS Natural Scroll" must not leave a stray "macOS" behind, and the
    // replacement of a phrase is never replaced again.
    EXPECT_EQ(desktopWords(QStringLiteral("Finder and macOS Natural Scroll")),
              QStringLiteral("File Manager and Natural Scroll"));
    EXPECT_EQ(desktopWords(QStringLiteral("File Manager")), QStringLiteral("File Manager"));
}
