#pragma once

// The text shown for a keyboard shortcut, and the names of the two
// process-wide notifications that the toolbar and the launcher listen for.

#include <QString>

#include <optional>

struct KeyStroke {
    enum class Key {
        character, // the key's characters say which
        deleteBackward,
        deleteForward,
        escape,
        arrow,
    };
    Key key = Key::character;
    QString characters; // ignoring modifiers
    bool control = false;
    bool option = false; // Alt
    bool shift = false;
    bool command = false;
};

// "⌃⌥⇧⌘" for the held modifiers (in that order) followed by the key: "⌫" for
// either delete, "Esc", or the single upper-case character. Nothing for arrows
// and for keys without exactly one printable character.
std::optional<QString> shortcutDescription(const KeyStroke &stroke);

// True when any character is of the general category Cc or Cf.
bool containsControlCharacters(const QString &text);

inline constexpr const char *workstationShortcutNotification = "quorrin.workstationShortcut";
inline constexpr const char *workstationShortcutCommandKey = "command";
inline constexpr const char *thumbnailCacheClearedNotification = "quorrin.thumbnailCacheCleared";
