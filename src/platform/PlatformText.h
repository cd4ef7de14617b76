#pragma once

// Texts as this desktop shows them. The design's texts name another
// platform's modifier keys and programs; here this platform's words stand,
// the same wherever such a text is built (buttons, menus, captions, tooltips,
// hints), so every text that may carry one goes through platformText. And a
// text put on a button or a menu item keeps a literal "&", which the widgets
// would otherwise take as the mark of a keyboard mnemonic.

#include <QString>

#include <array>

struct PlatformWord {
    const char *design; // as the design writes it
    const char *here;   // what this platform calls it
};

// Longer phrases before the words they contain.
inline constexpr std::array<PlatformWord, 9> platformWords{{
    {"Command-click", "Ctrl-click"},
    {"Command-drag", "Ctrl-drag"},
    {"Option-click", "Alt-click"},
    {"Option-drag", "Alt-drag"},
    // The key glyphs always lead a key: "⌥⌘Q" reads "Alt+Ctrl+Q".
    {"\u2318", "Ctrl+"},
    {"\u2325", "Alt+"},
    {"Reveal in Finder", "Reveal in File Manager"},
    {"Finder", "File Manager"},
    {"macOS Natural Scroll", "Natural Scroll"},
}};

// The design's text with every platform word of the table replaced.
QString platformText(QString designText);

// The text as a button or menu item shows it: every "&" doubled, so that it
// reads as written ("Sync Current & Prior Scans").
QString buttonText(QString text);
// The text a button or menu item reads as, from the text it was given.
QString shownText(QString text);
