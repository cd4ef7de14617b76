/*
 * Checks how a key stroke becomes the text shown for a shortcut, and which strokes have no such
 * text. A table of strokes goes through shortcutDescription, whose answer for an unsuitable stroke
 * is std::nullopt and not an empty string. A second test calls containsControlCharacters directly
 * with plain, control and format characters.
 */
#include "preferences/KeyShortcut.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyShortcut, DescriptionsOfKeyStrokes)
{
    using Key = KeyStroke::Key;
    struct Case {
        KeyStroke stroke;
        std::optional<QString> text;
    };
    // The four flags follow the order of the signs ⌃ ⌥ ⇧ ⌘, so false, false, true, true with "k"
    // gives ⇧⌘K.
    const Case cases[] = {
        {{Key::character, QStringLiteral("k"), false, false, true, true}, QStringLiteral("⇧⌘K")},
        {{Key::deleteBackward, {}, true, true, false, false}, QStringLiteral("⌃⌥⌫")},
        {{Key::deleteForward, {}, false, false, false, false}, QStringLiteral("⌫")},
        {{Key::escape, {}, false, false, false, true}, QStringLiteral("⌘Esc")},
        {{Key::arrow, {}, false, false, false, true}, std::nullopt},
        {{Key::character, QStringLiteral("\t"), false, false, false, false}, std::nullopt},
        {{Key::character, QStringLiteral("\r"), false, false, false, true}, std::nullopt},
        {{Key::character, QStringLiteral("\u200B"), false, false, false, true}, std::nullopt}, // Cf
        {{Key::character, QStringLiteral(" "), true, false, false, true}, QStringLiteral("⌃⌘ ")},
        {{Key::character, QString(), false, false, false, true}, std::nullopt},
        {{Key::character, QStringLiteral("ab"), false, false, false, true}, std::nullopt},
        {{Key::character, QStringLiteral("e\u0301"), false, true, false, false}, QStringLiteral("⌥E\u0301")},
        {{Key::character, QStringLiteral("1"), true, true, true, true}, QStringLiteral("⌃⌥⇧⌘1")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shortcutDescription(c.stroke), c.text) << c.stroke.characters.toStdString();
}

TEST(KeyShortcut, ControlCharacters)
{
    EXPECT_FALSE(containsControlCharacters(QString()));
    EXPECT_FALSE(containsControlCharacters(QStringLiteral("Plain text é")));
    EXPECT_TRUE(containsControlCharacters(QStringLiteral("a\u0007")));
    // This and the next character are format characters. U+E0001 takes two UTF-16 units, so a
    // check of single units would see only surrogates.
    EXPECT_TRUE(containsControlCharacters(QStringLiteral("\u202Eevil")));
    EXPECT_TRUE(containsControlCharacters(QStringLiteral("x\U000E0001")));
}

} // namespace
