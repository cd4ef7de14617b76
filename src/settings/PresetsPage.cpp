/*
 * Runs the editor of custom CT windows on state kept in the form, with the library as the judge of
 * what may be saved or removed. Choosing a preset copies its values into the state, the commit
 * methods overwrite width and level with parsed numbers, and save() hands the result to the
 * library. The library refuses by throwing ImportError, which becomes the form's alert.
 */
#include "settings/PresetsPage.h"

#include "base/ImportError.h"
#include "pane/CTWindowPreset.h"

#include <cmath>
#include <limits>

namespace presetspage {

// Beyond the float range an infinity, which the library refuses like any
// other invalid window (the conversion itself would be undefined).
float windowValue(double value)
{
    // 1e39 becomes infinity and -1e39 negative infinity. NaN fails this comparison and is
    // converted below, staying NaN.
    if (std::fabs(value) > double(std::numeric_limits<float>::max()))
        return std::copysign(std::numeric_limits<float>::infinity(), float(std::signbit(value) ? -1 : 1));
    return float(value);
}

} // namespace presetspage

PresetsPage::PresetsPage(PreferencesForm &form, CTWindowLibrary &library, LocaleDecimal numbers)
    : form_(form), library_(library), numbers_(numbers)
{
}

QString PresetsPage::countText() const
{
    return QStringLiteral("%1 of %2 custom presets").arg(library_.saved().size()).arg(CTWindowLibrary::maximumSaved);
}

std::vector<PickerOption> PresetsPage::presetOptions() const
{
    // The empty value marks the new preset; remove() returns to this item by choosing an empty
    // text.
    std::vector<PickerOption> options{{QString::fromLatin1(newPresetTitle), QString()}};
    for (const auto *list : {&CTWindowPreset::standard(), &library_.saved()})
        for (const CTWindowPreset &preset : *list)
            options.push_back({preset.name, preset.name});
    return options;
}

void PresetsPage::choosePreset(const QString &preset)
{
    PresetEditorState &state = form_.presetEditor();
    // Recorded before the search, so the pick is kept even when no preset has that name.
    state.preset = preset;
    // Built-in presets are searched first and the first match ends the search, so a built-in would
    // win over a saved preset of the same name.
    for (const auto *list : {&CTWindowPreset::standard(), &library_.saved()})
        for (const CTWindowPreset &candidate : *list)
            if (candidate.name == preset) {
                state.name = candidate.name;
                state.width = double(candidate.window.x);
                state.level = double(candidate.window.y);
                return;
            }
    state.name.clear();
}

void PresetsPage::setName(const QString &name)
{
    form_.presetEditor().name = name;
}

QString PresetsPage::widthText() const
{
    return numbers_.text(state().width, fieldDecimals);
}

QString PresetsPage::levelText() const
{
    return numbers_.text(state().level, fieldDecimals);
}

bool PresetsPage::commitWidth(const QString &text)
{
    const auto value = numbers_.parse(text);
    if (!value)
        return false;
    // Any number that parses is taken, even zero or a negative one; the window is judged when
    // save() passes it to the library.
    form_.presetEditor().width = *value;
    return true;
}

bool PresetsPage::commitLevel(const QString &text)
{
    const auto value = numbers_.parse(text);
    if (!value)
        return false;
    form_.presetEditor().level = *value;
    return true;
}

bool PresetsPage::saveEnabled() const
{
    // At the limit, a picked saved preset can still be saved because save() then replaces it
    // instead of adding one.
    return library_.canSaveMore() || library_.preset(state().preset).has_value();
}

bool PresetsPage::deleteEnabled() const
{
    return library_.preset(state().preset).has_value();
}

void PresetsPage::save()
{
    const PresetEditorState &state = form_.presetEditor();
    std::optional<QString> replacing;
    // Takes the name as the library spells it, since the lookup ignores case. Without a saved
    // preset picked, replacing stays empty and the library is asked for a new entry.
    if (const auto picked = library_.preset(state.preset))
        replacing = picked->name;
    const Vec2 window{presetspage::windowValue(state.width), presetspage::windowValue(state.level)};
    try {
        const CTWindowPreset stored = library_.save(state.name.trimmed(), window, replacing);
        // Reached only on success: the fields then show the stored name and the window as stored
        // in float. A refusal skips this and keeps what was typed.
        choosePreset(stored.name);
    } catch (const ImportError &error) {
        form_.setMessage(error.message);
    }
}

void PresetsPage::remove()
{
    try {
        library_.remove(form_.presetEditor().preset);
    } catch (const ImportError &error) {
        form_.setMessage(error.message);
        // Returns before the pick is cleared, so a refused removal leaves the preset selected with
        // its fields.
        return;
    }
    choosePreset(QString());
}

PreferenceBinding<bool> PresetsPage::pinned(const QString &palette)
{
    // Not inverted: a palette is pinned while the favorites set holds it.
    return form_.membership(&StationConfiguration::favorites, palette, false);
}
