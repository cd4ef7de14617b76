/*
 * Routes the pages' edits into the preferences record and keeps the form's own state, announcing
 * it by signals. Bindings read the current snapshot at each call and write through change(), where
 * a failed store becomes the alert text. The selected page and the sort order bypass the record
 * and go to the user defaults. State is updated before its signal goes out, so a directly
 * connected slot reads the new value.
 */
#include "settings/PreferencesForm.h"

#include "platform/UserDefaults.h"

PreferencesForm::PreferencesForm(StationPreferences &preferences, UserDefaults &defaults, QObject *parent)
    : QObject(parent),
      preferences_(preferences),
      defaults_(defaults),
      page_(storedSettingsPage(defaults.string(QString::fromLatin1(selectedSettingsPageKey))))
{
}

void PreferencesForm::change(const std::function<void(StationConfiguration &)> &edit)
{
    // Edits work on a copy, so a refused record leaves the current one as it was. An empty result
    // from setConfiguration means success.
    StationConfiguration record = preferences_.configuration();
    edit(record);
    if (const std::optional<QString> failure = preferences_.setConfiguration(record))
        setMessage(UserDefaults::notSavedMessage(*failure));
}

PreferenceBinding<bool> PreferencesForm::membership(std::set<QString> StationConfiguration::*field,
                                                    const QString &item, bool inverted)
{
    // Captures the item by value because the binding outlives this call; it also holds the form's
    // pointer, so it must not be used after the form is gone. With inverted true, an absent item
    // reads false != true, which is on.
    return {[this, field, item, inverted] { return (preferences_.snapshot().get()->*field).contains(item) != inverted; },
            [this, field, item, inverted](const bool &on) {
                change([&](StationConfiguration &record) {
                    // Mirrors the read: with inverted true, writing true erases the item, and the
                    // next read is on again. Erasing an absent item or inserting a present one
                    // leaves the set unchanged.
                    if (on == inverted)
                        (record.*field).erase(item);
                    else
                        (record.*field).insert(item);
                });
            }};
}

std::vector<PickerOption> PreferencesForm::options(const std::vector<QString> &values)
{
    std::vector<PickerOption> items;
    items.reserve(values.size());
    for (const QString &value : values)
        items.push_back({value, value});
    return items;
}

QString PreferencesForm::folderText(const QString &path)
{
    return path.isEmpty() ? QString::fromLatin1(lastUsedFolderText) : path;
}

void PreferencesForm::choosePage(SettingsPage page)
{
    page_ = page;
    defaults_.setString(QString::fromLatin1(selectedSettingsPageKey), rawValue(page));
    Q_EMIT pageChanged(page);
}

bool PreferencesForm::sortName() const
{
    // A sort order with no stored value counts as off.
    return defaults_.boolValue(QString::fromLatin1(sortByNameKey)).value_or(false);
}

void PreferencesForm::setSortName(bool sorted)
{
    defaults_.setBool(QString::fromLatin1(sortByNameKey), sorted);
    // The value is set first, then sync reports whether it could be stored.
    if (const std::optional<QString> failure = defaults_.sync())
        setMessage(UserDefaults::notSavedMessage(*failure));
}

void PreferencesForm::setMessage(const QString &message)
{
    message_ = message;
    Q_EMIT messageChanged(message_);
}

void PreferencesForm::dismissMessage()
{
    // Dismissing when there is no alert sends no signal.
    if (message_.isEmpty())
        return;
    message_.clear();
    Q_EMIT messageChanged(message_);
}

void PreferencesForm::setUsage(const QString &usage)
{
    // Unlike setMessage(), an unchanged text is not announced, which spares listeners a needless
    // refresh.
    if (usage_ == usage)
        return;
    usage_ = usage;
    Q_EMIT storageStateChanged();
}

void PreferencesForm::setWorking(bool working)
{
    if (working_ == working)
        return;
    working_ = working;
    Q_EMIT storageStateChanged();
}
