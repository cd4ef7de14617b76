#pragma once

// The few words of another desktop that texts of the program were first
// written with, and the words of this desktop that stand for them. Every text
// the user sees that is built from such a source goes through desktopWords, so
// that menus, tooltips, settings and the guide all say the same.

#include <QString>

#include <array>

struct PlatformWord {
    const char *foreign;
    const char *local;
};

// Longer phrases first: a phrase that contains another word is replaced as a
// whole before its parts.
inline constexpr std::array<PlatformWord, 5> platformWords{{
    {"macOS Natural Scroll", "Natural Scroll"},
    {"Command-click", "Ctrl-click"},
    {"Finder", "File Manager"},
    {"\u2318", "Ctrl+"},
    {"\u2325", "Alt+"},
}};

// The text with every foreign word replaced by this desktop's word.
QString desktopWords(QString text);
