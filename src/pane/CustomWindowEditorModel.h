#pragma once

// The state and rules of the custom window editor, apart from drawing: what
// its title, count line, notes and primary button say, whether the button is
// enabled, how the width and level fields are read and written, and what the
// primary and delete actions do with the library. Invalid numbers never reach
// the library; the library's refusals are kept word for word in saveError.

#include "base/LocaleDecimal.h"
#include "pane/CTWindowLibrary.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

class CustomWindowEditorModel
{
public:
    // What the owner applies: a window, with the name of the preset it came
    // from when it was saved.
    struct Applied {
        Vec2 window;
        std::optional<QString> name;
        friend bool operator==(const Applied &, const Applied &) = default;
    };

    struct PickerRow {
        QString title;
        QString tag; // the preset name; empty for a new preset
    };

    static constexpr int managingWidth = 282;
    static constexpr int plainWidth = 210;

    // current: the window in force when the editor opens. canSave offers the
    // name field; manage is the management mode with its preset picker.
    CustomWindowEditorModel(CTWindowLibrary &library, Vec2 current, bool canSave, bool manage,
                            QLocale locale = QLocale());

    bool canSave() const { return canSave_; }
    bool manages() const { return manage_; }

    // The fields, as typed.
    QString original; // the saved preset picked in management mode; empty = new
    QString name;
    QString width;
    QString level;
    std::optional<QString> saveError;

    QString title() const;
    // "2 of 3 custom presets".
    QString countLine() const;
    // "New custom preset" while fewer than three are saved, then the saved ones.
    std::vector<PickerRow> pickerRows() const;
    // The name without surrounding white space.
    QString trimmedName() const;
    bool showsReservedNote() const;
    bool showsDelete() const { return manage_ && !original.isEmpty(); }
    QString primaryTitle() const;
    bool primaryEnabled() const;

    // Up to 9 significant digits in the editor's locale, no grouping.
    QString format(float value) const;
    // The whole text, strictly, in the editor's locale; nothing for anything
    // else (surrounding blanks, grouping, a number beyond the float range).
    std::optional<float> parse(const QString &text) const;
    // A width of at least 1 and a finite level.
    std::optional<Vec2> parsedWindow() const;

    // When the editor is shown: in management mode with the picker's "new"
    // row gone, the first saved preset is picked; then the fields are seeded.
    void prepare();
    // Fills name, width and level from the picked preset, else from current.
    void loadSelection();
    // A pick in the preset picker.
    void pick(const QString &presetName);

    // The primary button. Nothing when there is nothing to apply: invalid
    // fields, or a refusal (then kept in saveError).
    std::optional<Applied> commit();
    // The delete button; a refusal is kept in saveError.
    void deleteSelected();

private:
    CTWindowLibrary &library_;
    Vec2 current_;
    bool canSave_;
    bool manage_;
    LocaleDecimal numbers_;
};
