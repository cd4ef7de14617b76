#pragma once

// The settings form apart from its widgets: the selected page and the
// launcher's sort order (both in the user defaults, so they outlast the
// window), the text of the form's one alert, the name typed for a custom
// accent colour, and the building blocks with which every page binds a control
// to the preferences record.
//
// A write through a building block takes a copy of the current record,
// changes one field and assigns the whole record, which announces, stores and
// publishes it, also when the value did not change. A change that cannot be
// stored is not made: the form's alert says "The setting could not be saved:
// <reason>." and the controls show the record as it still is. None of them checks
// administrator rights: the window itself is reached only through that check.
// Main thread only.

#include "preferences/StationPreferences.h"
#include "settings/SettingsPage.h"

#include <QObject>
#include <QString>

#include <functional>
#include <set>
#include <vector>

class UserDefaults;

// One item of a picker: what it shows and what choosing it stores.
struct PickerOption {
    QString title;
    QString value;

    bool operator==(const PickerOption &) const = default;
};

// The custom CT window editor of the presets page: the preset picked (empty
// for a new one), the name, width and level typed. It lasts as long as the
// form, starting at "", "", 400 and 40.
struct PresetEditorState {
    QString preset;
    QString name;
    double width = 400;
    double level = 40;
};

// Reads and writes one setting.
template <typename T>
struct PreferenceBinding {
    std::function<T()> read;
    std::function<void(const T &)> write;
};

class PreferencesForm final : public QObject
{
    Q_OBJECT

public:
    // Shared with the launcher, which sorts its worklist by it.
    static constexpr const char *sortByNameKey = "database.sortByName";
    static constexpr const char *lastUsedFolderText = "Last used folder";

    // Both must outlive the form.
    PreferencesForm(StationPreferences &preferences, UserDefaults &defaults, QObject *parent = nullptr);

    StationPreferences &preferences() const { return preferences_; }
    UserDefaults &defaults() const { return defaults_; }
    StationConfiguration configuration() const { return preferences_.configuration(); }

    // Copies the current record, lets edit change it and assigns the copy;
    // a failure to store it becomes the message.
    void change(const std::function<void(StationConfiguration &)> &edit);

    // --- building blocks -----------------------------------------------------
    template <typename T>
    PreferenceBinding<T> setting(T StationConfiguration::*field)
    {
        return {[this, field] { return preferences_.snapshot().get()->*field; },
                [this, field](const T &value) { change([&](StationConfiguration &record) { record.*field = value; }); }};
    }
    // On while the set holds the item, or while it does not when inverted.
    // Writing v removes the item when v equals inverted, else inserts it.
    PreferenceBinding<bool> membership(std::set<QString> StationConfiguration::*field, const QString &item,
                                       bool inverted);
    // One item per text, showing and storing the text itself.
    static std::vector<PickerOption> options(const std::vector<QString> &values);
    // What a folder row shows: the path, or "Last used folder" when it is empty.
    static QString folderText(const QString &path);

    // --- form state ------------------------------------------------------------
    SettingsPage page() const { return page_; }
    // Stores the page's title; pageChanged follows also when it is the same.
    void choosePage(SettingsPage page);

    bool sortName() const;
    // Writes the user defaults only, never the preferences record; a failure
    // to store it becomes the message.
    void setSortName(bool sorted);

    // Empty: no alert.
    const QString &message() const { return message_; }
    // Announced every time, so that the same result reported twice shows twice.
    void setMessage(const QString &message);
    // The alert was dismissed.
    void dismissMessage();

    // The name typed for saving the current custom accent colour; it lasts as
    // long as the form.
    const QString &accentTitle() const { return accentTitle_; }
    void setAccentTitle(const QString &title) { accentTitle_ = title; }

    PresetEditorState &presetEditor() { return presetEditor_; }

    // The last disk-usage text of the storage page, kept while it computes
    // again; empty until the first result.
    const QString &usage() const { return usage_; }
    void setUsage(const QString &usage);
    // An index rebuild started from the storage page is under way.
    bool working() const { return working_; }
    void setWorking(bool working);

Q_SIGNALS:
    void pageChanged(SettingsPage page);
    void messageChanged(const QString &message);
    // usage() or working() changed.
    void storageStateChanged();

private:
    StationPreferences &preferences_;
    UserDefaults &defaults_;
    SettingsPage page_;
    QString message_;
    QString accentTitle_;
    PresetEditorState presetEditor_;
    QString usage_;
    bool working_ = false;
};
