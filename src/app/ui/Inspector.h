#pragma once

// The workstation's side panel under the command toolbars: "Image Display"
// (window/level tool, overlay-text and patient-data switches, the CT window
// preset, metal-artifact reduction, the colour map, the SUV normalisation,
// the CT ↔ PET balance and the pairing notice) and "Measurements & ROI"
// (the list of the tab's marks, the statistics of the inspected one and the
// MTV threshold of an inspected sphere). The panel holds no model data:
// every control reads the workspaces and writes through their operations.
//
// `windowWorkspace` is the window's main workspace, `shown` the workspace of the
// shown tab, and the workspace that receives commands is always the shown workspace's
// active workspace. Controls follow the workspaces' change signals on the
// next turn of the event loop, in place: a control under the pointer is
// never rebuilt while it is dragged.

#include "platform/ui/CoalescedRefresh.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class AdministratorGate;
class AnatomicalWindowSelector;
class CommandIcon;
class CTWindowLibrary;
class MARControls;
class MeasurementRows;
class PaletteSelector;
class QGroupBox;
class QLabel;
class QAbstractButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class SidebarSection;
class SUVNormalizationPicker;
class Workspace;

class Inspector final : public QWidget
{
    Q_OBJECT

public:
    // Both workspaces must outlive the panel; without a CT window library the
    // preset chooser is left out.
    Inspector(Workspace &windowWorkspace, Workspace &shown, CTWindowLibrary *ctWindows, QWidget *parent = nullptr);
    ~Inspector() override;

    // The check behind the SUV normalisation picker outside the settings
    // window, installed by the application (null removes it). Without one a
    // change that needs an administrator is refused.
    static void setAdministratorGate(AdministratorGate *gate);

    // The workspace that receives commands now.
    Workspace &active() const;

    SidebarSection *imageDisplaySection() const;
    SidebarSection *measurementsSection() const;

    // Image Display, while its section is expanded (else null).
    QWidget *imageDisplayContent() const;
    CommandIcon *windowIcon() const;
    CommandIcon *hideTextIcon() const;
    CommandIcon *hidePatientDataIcon() const;
    AnatomicalWindowSelector *windowSelector() const;
    MARControls *marControls() const;
    PaletteSelector *paletteSelector() const;
    SUVNormalizationPicker *suvPicker() const;
    QLabel *suvNote() const;
    QLabel *balancePercent() const;
    QSlider *balanceSlider() const;
    QLabel *pairingNotice() const;

    // Measurements & ROI, while its section is expanded (else null).
    QAbstractButton *clearAllButton() const;
    QScrollArea *list() const;
    std::vector<MeasurementRows *> rowGroups() const;
    QWidget *inspectedPanel() const;
    QGroupBox *statisticsBox() const;
    QWidget *mtvBlock() const;
    QLabel *mtvTitle() const;
    QSlider *mtvSlider() const;

    // Reads the workspaces now (changes are otherwise read once the event
    // loop runs).
    void refresh();

private:
    QWidget *buildImageDisplay();
    // The parts of the image display: the window, text and patient-data
    // icons; the palette selector; the SUV normalisation and its note; the
    // CT/PET balance; the notice of a questionable pairing.
    QWidget *buildDisplayIcons(QWidget *content);
    QWidget *buildPaletteSelector(QWidget *content);
    QWidget *buildSUVChoice(QWidget *content);
    QWidget *buildBalance(QWidget *content);
    QWidget *buildPairingNotice(QWidget *content);
    QWidget *buildMeasurements();
    QWidget *buildClearAll();
    void scheduleRefresh();
    void observe();
    void refreshImageDisplay(Workspace &active);
    void refreshMeasurements(Workspace &active);
    void rebuildList(Workspace &active);
    void rebuildInspectedPanel(Workspace &active);
    void refreshMTV(Workspace &active);

    QPointer<Workspace> windowWorkspace_;
    QPointer<Workspace> shown_;
    CTWindowLibrary *ctWindows_ = nullptr;
    // The active workspace and the workspaces whose signals are followed.
    QPointer<Workspace> observedActive_;
    std::vector<QPointer<Workspace>> observed_;
    std::vector<QMetaObject::Connection> observations_;
    CoalescedRefresh refreshSoon_{this, [this] { refresh(); }};

    SidebarSection *imageSection_ = nullptr;
    SidebarSection *measureSection_ = nullptr;

    QPointer<QWidget> imageContent_;
    QPointer<CommandIcon> windowIcon_;
    QPointer<CommandIcon> hideTextIcon_;
    QPointer<CommandIcon> hidePatientDataIcon_;
    QPointer<QVBoxLayout> windowSelectorSlot_;
    QPointer<AnatomicalWindowSelector> windowSelector_;
    QPointer<Workspace> windowSelectorFor_;
    QPointer<QVBoxLayout> marSlot_;
    QPointer<MARControls> marControls_;
    QPointer<PaletteSelector> paletteSelector_;
    QPointer<SUVNormalizationPicker> suvPicker_;
    QPointer<QLabel> suvNote_;
    QPointer<QLabel> balancePercent_;
    QPointer<QSlider> balanceSlider_;
    QPointer<QLabel> pairingNotice_;

    QPointer<QAbstractButton> clearAll_;
    QPointer<QWidget> measureContent_;
    QPointer<QScrollArea> list_;
    QString listKey_;
    QPointer<QWidget> inspectedPanel_;
    QString inspectedKey_;
    QPointer<QWidget> mtvBlock_;
    QPointer<QLabel> mtvTitle_;
    QPointer<QLabel> mtvValue_;
    QPointer<QSlider> mtvSlider_;
};
