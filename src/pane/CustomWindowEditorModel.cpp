/*
 * Holds the editor's text fields and turns them into a window to apply, saving it in the library
 * when a name is given. prepare() or pick() chooses the preset and loadSelection() seeds the
 * fields; commit() later parses whatever they then hold. In management mode `original` says which
 * preset is replaced; otherwise the typed name does. Library refusals arrive as ImportError and
 * are kept in saveError, which seeding the fields clears.
 */
#include "pane/CustomWindowEditorModel.h"

#include "base/ImportError.h"

#include <cmath>
#include <limits>

CustomWindowEditorModel::CustomWindowEditorModel(CTWindowLibrary &library, Vec2 current, bool canSave, bool manage,
                                                 QLocale locale)
    : library_(library), current_(current), canSave_(canSave), manage_(manage), numbers_(std::move(locale))
{
}

QString CustomWindowEditorModel::title() const
{
    return manage_ ? QStringLiteral("Custom CT Windows") : QStringLiteral("Custom window");
}

QString CustomWindowEditorModel::countLine() const
{
    return QStringLiteral("%1 of %2 custom presets").arg(library_.saved().size()).arg(CTWindowLibrary::maximumSaved);
}

std::vector<CustomWindowEditorModel::PickerRow> CustomWindowEditorModel::pickerRows() const
{
    std::vector<PickerRow> rows;
    if (library_.canSaveMore())
        rows.push_back({QStringLiteral("New custom preset"), QString()});
    for (PickerRow &row : customPresetPickerRows(
             library_.saved(), [](const CTWindowPreset &preset) { return PickerRow{preset.name, preset.name}; }))
        rows.push_back(std::move(row));
    return rows;
}

QString CustomWindowEditorModel::trimmedName() const
{
    return name.trimmed();
}

bool CustomWindowEditorModel::showsReservedNote() const
{
    return CTWindowLibrary::isReserved(trimmedName());
}

QString CustomWindowEditorModel::primaryTitle() const
{
    const QString trimmed = trimmedName();
    if (trimmed.isEmpty())
        return QStringLiteral("Apply");
    if (!original.isEmpty() || library_.preset(trimmed))
        return QStringLiteral("Update & Apply");
    return QStringLiteral("Save & Apply");
}

bool CustomWindowEditorModel::primaryEnabled() const
{
    const QString trimmed = trimmedName();
    // An empty name is allowed outside management mode, where commit() applies the window without
    // saving it.
    return parsedWindow() && !CTWindowLibrary::isReserved(trimmed) && !(manage_ && trimmed.isEmpty());
}

QString CustomWindowEditorModel::format(float value) const
{
    // Nine significant digits are enough to tell any two floats apart, so a value shown and parsed
    // back unedited is the same float.
    return numbers_.significant(double(value), 9);
}

std::optional<float> CustomWindowEditorModel::parse(const QString &text) const
{
    const std::optional<double> value = numbers_.parse(text);
    if (!value || std::fabs(*value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(*value);
}

std::optional<Vec2> CustomWindowEditorModel::parsedWindow() const
{
    const auto w = parse(width);
    const auto l = parse(level);
    // Written as a negation so that a NaN width is refused too; `*w < 1` would let it through.
    if (!w || !l || !(*w >= 1))
        return std::nullopt;
    return Vec2{*w, *l};
}

void CustomWindowEditorModel::prepare()
{
    // pickerRows() has no row with an empty tag once three are saved, so an empty `original` would
    // match no row.
    if (manage_ && library_.saved().size() > std::size_t(CTWindowLibrary::maximumSaved - 1))
        original = library_.saved().empty() ? QString() : library_.saved().front().name;
    loadSelection();
}

void CustomWindowEditorModel::loadSelection()
{
    Vec2 window = current_;
    if (const auto preset = original.isEmpty() ? std::nullopt : library_.preset(original)) {
        window = preset->window;
        name = preset->name;
    } else {
        name = manage_ ? library_.suggestedName() : QString();
    }
    width = format(window.x);
    level = format(window.y);
    saveError.reset();
}

void CustomWindowEditorModel::pick(const QString &presetName)
{
    original = presetName;
    loadSelection();
}

std::optional<CustomWindowEditorModel::Applied> CustomWindowEditorModel::commit()
{
    const auto window = parsedWindow();
    if (!window)
        return std::nullopt;
    const QString trimmed = trimmedName();
    if (trimmed.isEmpty())
        return Applied{*window, std::nullopt};
    // Outside management mode a typed saved name updates that preset; inside
    // it, only the picker chooses what is updated.
    std::optional<QString> replacing;
    if (manage_) {
        // With `original` empty nothing is replaced, so the library refuses a typed name that is
        // already saved.
        if (!original.isEmpty())
            replacing = original;
    } else if (const auto existing = library_.preset(trimmed)) {
        // Typing "wide bone" when "Wide Bone" is saved updates that preset and stores the new
        // spelling.
        replacing = existing->name;
    }
    try {
        const CTWindowPreset stored = library_.save(trimmed, *window, replacing);
        return Applied{stored.window, stored.name};
    } catch (const ImportError &error) {
        saveError = error.message;
        return std::nullopt;
    }
}

void CustomWindowEditorModel::deleteSelected()
{
    try {
        library_.remove(original);
    } catch (const ImportError &error) {
        // Returning here keeps the selection and the message; loadSelection() would clear
        // saveError.
        saveError = error.message;
        return;
    }
    const auto &saved = library_.saved();
    // Deleting one of three leaves two, so the picker goes back to its new row; if three or more
    // still remain, the first is picked.
    original = saved.size() > std::size_t(CTWindowLibrary::maximumSaved - 1) ? saved.front().name : QString();
    loadSelection();
}
