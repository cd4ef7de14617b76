#pragma once

// The decisions of the anatomical window selector, apart from drawing: which
// pane it acts on, the presets it offers, its title and value, and what its
// popover shows. The popover opens on the preset menu; "Custom" and the
// manage row switch it to the custom window editor; a chosen preset or an
// applied window goes to the workspace and closes it.

#include "base/Vec2.h"
#include "pane/CTWindowPreset.h"
#include "pane/Pane.h"

#include <QString>

#include <optional>
#include <vector>

class CTWindowLibrary;
class Workspace;

class AnatomicalWindowSelectorState
{
public:
    static constexpr char tipText[] = "Anatomical window \u2014 Choose a window preset for the active series";
    static constexpr char noValue[] = "\u2014";
    static constexpr char customValue[] = "Custom";
    // The second MR preset, after the series' own window.
    static constexpr char mrSoftTissueName[] = "MR soft tissue";
    static constexpr Vec2 mrSoftTissueWindow{800, 400};

    // Both must outlive the state.
    AnatomicalWindowSelectorState(Workspace &workspace, const CTWindowLibrary &library);

    // The focused pane, with the panes that show no anatomy of their own
    // ("3D MIP", "PET Only") replaced by "CT Only"; taken afresh at each use.
    Pane targetPane() const;
    bool isMR() const;
    // MR: the series' own window ("DICOM") and soft tissue. Otherwise the
    // built-in presets, then the saved ones.
    std::vector<CTWindowPreset> presets() const;
    // The preset whose window the target pane shows; nothing when none does.
    std::optional<QString> matchedName() const;
    QString title() const;
    // "—" without an anatomical volume, else the matched name or "Custom".
    QString value() const;
    bool isEnabled() const;

    // --- The popover --------------------------------------------------------------

    bool isOpen() const { return open_; }
    bool isEditing() const { return editing_; }
    bool isManaging() const { return managing_; }
    // Always opens on the preset menu.
    void open();
    // A click outside: the editor choice is kept until the next open.
    void dismiss() { open_ = false; }
    void startCustom() { editing_ = true; }
    void startManaging();
    // MR windows are not saved, so there is nothing to manage.
    bool offersManage() const { return !isMR(); }
    void choosePreset(const CTWindowPreset &preset);
    void applyEdited(Vec2 window, const std::optional<QString> &name);
    // The editor's starting window, and whether it may save (CT only).
    Vec2 editorCurrent() const;
    bool editorCanSave() const;
    bool tipEnabled() const { return !open_; }

private:
    Workspace &workspace_;
    const CTWindowLibrary &library_;
    bool open_ = false;
    bool editing_ = false;
    bool managing_ = false;
};
