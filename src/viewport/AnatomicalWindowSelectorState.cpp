/*
 * Answers the selector's questions from the workspace at each call and stores only three popover
 * flags. The modality of the anatomical volume decides presets and title, and the target pane
 * decides which window is compared or changed. Choosing and applying both write to the workspace
 * through applyCTWindow and then close the popover.
 */
#include "viewport/AnatomicalWindowSelectorState.h"

#include "pane/CTWindowLibrary.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

AnatomicalWindowSelectorState::AnatomicalWindowSelectorState(Workspace &workspace, const CTWindowLibrary &library)
    : workspace_(workspace), library_(library)
{
}

Pane AnatomicalWindowSelectorState::targetPane() const
{
    const Pane focused = workspace_.focusedPane();
    if (focused == Pane::mip || focused == Pane::emission)
        return Pane::anatomy;
    return focused;
}

bool AnatomicalWindowSelectorState::isMR() const
{
    const std::shared_ptr<Volume> anatomy = workspace_.anatomy();
    // Without a volume this is false, so the CT title and the CT presets apply.
    return anatomy && anatomy->modality == QLatin1String("MR");
}

std::vector<CTWindowPreset> AnatomicalWindowSelectorState::presets() const
{
    if (isMR()) {
        // The volume can be dereferenced unchecked because isMR() has just found one.
        const Volume::Window own = workspace_.anatomy()->defaultWindow;
        return {
            {QStringLiteral("DICOM"), Vec2{own.width, own.level}},
            {QString::fromUtf8(mrSoftTissueName), mrSoftTissueWindow},
        };
    }
    std::vector<CTWindowPreset> list = CTWindowPreset::standard();
    list.insert(list.end(), library_.saved().begin(), library_.saved().end());
    return list;
}

std::optional<QString> AnatomicalWindowSelectorState::matchedName() const
{
    return workspace_.intensity(targetPane()).anatomicalSetting.matchingPresetName(presets());
}

QString AnatomicalWindowSelectorState::title() const
{
    return isMR() ? QStringLiteral("MR Window") : QStringLiteral("CT Window");
}

QString AnatomicalWindowSelectorState::value() const
{
    if (!workspace_.anatomy())
        return QString::fromUtf8(noValue);
    // A volume is loaded but no offered preset matches, so the value reads as custom.
    return matchedName().value_or(QString::fromUtf8(customValue));
}

bool AnatomicalWindowSelectorState::isEnabled() const
{
    return workspace_.anatomy() != nullptr;
}

void AnatomicalWindowSelectorState::open()
{
    // Dismissing leaves both editor flags as they were, so they are reset here to start on the
    // menu.
    editing_ = false;
    managing_ = false;
    open_ = true;
}

void AnatomicalWindowSelectorState::startManaging()
{
    if (!offersManage())
        return;
    // Managing takes place inside the editor, so both flags are set together; with an MR volume
    // neither changes.
    managing_ = true;
    editing_ = true;
}

void AnatomicalWindowSelectorState::choosePreset(const CTWindowPreset &preset)
{
    workspace_.applyCTWindow(targetPane(), preset.name, preset.window.x, preset.window.y);
    open_ = false;
}

// Unlike a chosen preset, an edited window may come without a name.
void AnatomicalWindowSelectorState::applyEdited(Vec2 window, const std::optional<QString> &name)
{
    workspace_.applyCTWindow(targetPane(), name, window.x, window.y);
    open_ = false;
}

Vec2 AnatomicalWindowSelectorState::editorCurrent() const
{
    return workspace_.intensity(targetPane()).window();
}

bool AnatomicalWindowSelectorState::editorCanSave() const
{
    // Narrower than not being MR: a missing volume or any modality other than CT also gives false.
    const std::shared_ptr<Volume> anatomy = workspace_.anatomy();
    return anatomy && anatomy->modality == QLatin1String("CT");
}
