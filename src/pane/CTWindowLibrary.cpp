/*
 * Keeps a sorted in-memory list of named windows in step with their entries in the user defaults.
 * The constructor fills the list from the store. A change then runs in a fixed order: validate
 * against the list, ask the administrator check, write to the store, sync it, and only then swap
 * in a new list and signal it. A refusal at any step throws ImportError before the list is
 * touched. Lookups compare storage keys, so case and composition do not make two presets.
 */
#include "pane/CTWindowLibrary.h"

#include "base/ImportError.h"
#include "base/TextOrder.h"
#include "platform/UserDefaults.h"

#include <QCollator>

#include <algorithm>
#include <cmath>

namespace {

bool isValidWindow(Vec2 window)
{
    // Finiteness is tested as well as the bound because a stored number beyond the float range
    // arrives here as an infinity, and an infinite width would pass the test against 1.
    return std::isfinite(window.x) && window.x >= 1 && std::isfinite(window.y);
}

[[noreturn]] void refuse(const char *message)
{
    throw ImportError(QString::fromUtf8(message));
}

// A change of the store that did not reach its file was undone there too.
void requireStored(UserDefaults &defaults)
{
    if (const std::optional<QString> failure = defaults.sync())
        throw ImportError(UserDefaults::notSavedMessage(*failure));
}

} // namespace

CTWindowLibrary::CTWindowLibrary(UserDefaults &defaults, AdministratorCheck administratorCheck, QObject *parent)
    : QObject(parent), defaults_(defaults), administratorCheck_(std::move(administratorCheck))
{
    load();
}

QString CTWindowLibrary::storageKey(const QString &name)
{
    return QString::fromLatin1(keyPrefix) + name.normalized(QString::NormalizationForm_C).toLower();
}

bool CTWindowLibrary::isReserved(QStringView name)
{
    if (sameIgnoringCase(name, u"Custom"))
        return true;
    const auto &standard = CTWindowPreset::standard();
    return std::any_of(standard.begin(), standard.end(),
                       [&](const CTWindowPreset &preset) { return sameIgnoringCase(name, preset.name); });
}

void CTWindowLibrary::sort(std::vector<CTWindowPreset> &presets)
{
    const QCollator collator = standardCollator();
    std::stable_sort(presets.begin(), presets.end(), [&](const CTWindowPreset &a, const CTWindowPreset &b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

void CTWindowLibrary::load()
{
    std::vector<CTWindowPreset> found;
    const QString prefix = QString::fromLatin1(keyPrefix);
    for (const QString &key : defaults_.keys(prefix)) {
        const auto data = defaults_.data(key);
        if (!data)
            continue;
        const auto value = PropertyList::fromBinary(*data);
        if (!value)
            continue;
        const auto preset = CTWindowPreset::fromPropertyList(*value);
        // Requiring the key to be the one derived from the name keeps two entries from loading as
        // the same preset, and ensures that a later update or removal reaches this very entry.
        if (!preset || key != storageKey(preset->name) || isReserved(preset->name) || preset->name.isEmpty() ||
            !isValidWindow(preset->window))
            continue;
        found.push_back(*preset);
    }
    sort(found);
    saved_ = std::move(found);
}

std::optional<CTWindowPreset> CTWindowLibrary::preset(const QString &name) const
{
    const QString key = storageKey(name);
    for (const CTWindowPreset &preset : saved_)
        if (storageKey(preset.name) == key)
            return preset;
    return std::nullopt;
}

QString CTWindowLibrary::suggestedName() const
{
    // With "Custom 1" and "Custom 3" saved this gives "Custom 2"; a saved "custom 2" would count
    // as taken, since preset() compares keys.
    for (int number = 1; number <= maximumSaved; ++number) {
        const QString name = QStringLiteral("Custom %1").arg(number);
        if (!preset(name))
            return name;
    }
    return {};
}

void CTWindowLibrary::requireAdministrator() const
{
    // An empty check counts as a refusal; calling an empty std::function would throw
    // std::bad_function_call instead of ImportError.
    if (!administratorCheck_ || !administratorCheck_())
        refuse(cancelledMessage);
}

void CTWindowLibrary::assign(std::vector<CTWindowPreset> presets)
{
    saved_ = std::move(presets);
    Q_EMIT savedChanged();
}

CTWindowPreset CTWindowLibrary::save(const QString &name, Vec2 window, const std::optional<QString> &replacing)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || isReserved(trimmed) || !isValidWindow(window))
        refuse(invalidMessage);

    // A replacing name that matches nothing leaves this empty, and the call is then judged as a
    // new preset, under the duplicate and limit rules.
    std::optional<CTWindowPreset> replaced = replacing ? preset(*replacing) : std::nullopt;
    const std::optional<CTWindowPreset> existing = preset(trimmed);
    if (replaced) {
        // A rename to a free name, or an update of the same preset (also a
        // change of case or composition), needs no room.
        if (existing && existing->name != replaced->name)
            refuse(duplicateMessage);
    } else {
        if (existing)
            refuse(duplicateMessage);
        // Loading applies no limit, so the list can hold more than three; this test refuses at
        // three and above.
        if (saved_.size() > std::size_t(maximumSaved - 1))
            refuse(limitMessage);
    }
    // Asked after the other checks, so input that would be refused anyway never reaches the
    // administrator check.
    requireAdministrator();

    const CTWindowPreset stored{trimmed, window};
    const QString key = storageKey(trimmed);
    defaults_.setData(key, stored.toPropertyList().toBinary());
    // Changing "Wide Bone" to "wide bone" keeps the key, and removing it here would delete the
    // entry just written.
    if (replaced && replaced->name != trimmed && storageKey(replaced->name) != key)
        defaults_.remove(storageKey(replaced->name));
    requireStored(defaults_);

    std::vector<CTWindowPreset> presets;
    for (const CTWindowPreset &preset : saved_)
        if (!replaced || preset.name != replaced->name)
            presets.push_back(preset);
    presets.push_back(stored);
    sort(presets);
    assign(std::move(presets));
    return stored;
}

void CTWindowLibrary::remove(const QString &name)
{
    if (!preset(name))
        return;
    requireAdministrator();
    const QString key = storageKey(name);
    defaults_.remove(key);
    requireStored(defaults_);
    std::vector<CTWindowPreset> presets = saved_;
    std::erase_if(presets, [&](const CTWindowPreset &preset) { return storageKey(preset.name) == key; });
    assign(std::move(presets));
}
