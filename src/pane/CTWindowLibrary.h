#pragma once

// The user's custom CT windows: at most three named width/level pairs saved
// through the program, offered after the seven built-in presets.
//
// Each preset is one user-defaults entry under "CTWindowPreset." followed by
// its name in NFC, lowercased; the value is the binary property list of the
// preset ({"name", "window": [width, level]}). The key rule makes "Wide Bone"
// and "wide bone" (and a decomposed writing of an accented name) one preset.
// Keys holding "/" or "\" survive a restart because UserDefaults escapes them.
//
// Every change is guarded by an administrator check given at construction;
// every refusal is an ImportError with the sentence the editor shows, and
// leaves the store and the list as they were. Main thread only.

#include "pane/CTWindowPreset.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

class UserDefaults;

class CTWindowLibrary final : public QObject
{
    Q_OBJECT

public:
    // True when the user may change the saved presets.
    using AdministratorCheck = std::function<bool()>;

    static constexpr int maximumSaved = 3;
    static constexpr const char *keyPrefix = "CTWindowPreset.";

    static constexpr const char *invalidMessage = "Choose a preset name and enter a valid width and level.";
    static constexpr const char *duplicateMessage = "A preset with this name already exists.";
    static constexpr const char *limitMessage =
        "Three custom CT windows are already saved. Edit or delete a saved preset.";
    static constexpr const char *cancelledMessage = "Authentication cancelled.";

    // Loads the valid entries of the store, sorted; invalid entries are
    // skipped silently and left in the store. The store must outlive the
    // library.
    CTWindowLibrary(UserDefaults &defaults, AdministratorCheck administratorCheck, QObject *parent = nullptr);

    // Sorted by name as a file browser sorts (current locale, digits by value,
    // case ignored); stable for equal names.
    const std::vector<CTWindowPreset> &saved() const { return saved_; }

    // The saved preset whose storage key is that of the name (not trimmed).
    std::optional<CTWindowPreset> preset(const QString &name) const;
    bool canSaveMore() const { return saved_.size() < std::size_t(maximumSaved); }
    // The first of "Custom 1" … "Custom 3" that names no preset; empty when
    // all three do.
    QString suggestedName() const;

    // "Custom" and the built-in names, ignoring case (no trimming).
    static bool isReserved(QStringView name);
    static QString storageKey(const QString &name);

    // Stores a new preset, or replaces the one `replacing` designates (a
    // rename or an update, allowed with three saved). Returns the preset as
    // stored: trimmed name, given window. Throws ImportError, "The setting
    // could not be saved: <reason>." when the store's file refuses it (the
    // library then stays as it was).
    CTWindowPreset save(const QString &name, Vec2 window, const std::optional<QString> &replacing = std::nullopt);
    // Removes the preset the name designates; a name that designates none asks
    // nothing and changes nothing. Throws ImportError "Authentication
    // cancelled." when the check refuses, and the store's failure as save does.
    void remove(const QString &name);

    // Sorts presets in the order of saved().
    static void sort(std::vector<CTWindowPreset> &presets);

Q_SIGNALS:
    // After every assignment of saved().
    void savedChanged();

private:
    void load();
    void requireAdministrator() const;
    void assign(std::vector<CTWindowPreset> presets);

    UserDefaults &defaults_;
    AdministratorCheck administratorCheck_;
    std::vector<CTWindowPreset> saved_;
};
