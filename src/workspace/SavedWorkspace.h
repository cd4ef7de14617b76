#pragma once

// The records of a study's saved workspace ("Workspace.plist"): one window's
// pane tree with what each workspace shows, its display state and the
// identifiers of its marks, the metal-artifact display of every CT and the
// browser flag. The marks themselves stay in the annotation store.
//
// The file is a binary property list. Every record is a dictionary keyed by
// its field names; an optional field without a value is left out; a table
// keyed by pane is a flat array alternating pane title and value; a table
// keyed by whole numbers is a dictionary keyed by their decimal text. Records
// the workspace model also keeps as JSON (windows, palettes, slabs, cursors,
// cameras, grid presets) are written through their JSON coders, so one key
// table serves both forms.
//
// Reading is strict and all or nothing: a missing required key, a value of
// another kind, an unknown raw value, a whole number that does not fit its
// field, an inverted range, an odd pane table or a pane tree nested deeper than
// maxPaneDepth fails the whole file with "The saved workspace is damaged
// (<where>: <problem>).", where the place is the key path ("root.assigned.4.
// view.palettes") or "file" when the container itself cannot be read. Keys no
// record knows are ignored. Reals that are not finite are read as they are;
// whoever applies them decides.

#include "base/PropertyList.h"
#include "base/Quaternion.h"
#include "base/Vec2.h"
#include "base/Vec3.h"
#include "export/BatchPlan.h"
#include "measure/DrawTool.h"
#include "pane/GridLayout.h"
#include "pane/Pane.h"
#include "pane/PaneIntensity.h"
#include "pane/PanePalettes.h"
#include "pane/PatientCursor.h"
#include "pane/SlabSettings.h"
#include "preferences/PaneGridPreset.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace savedworkspace {

// A loaded volume named by its study and source stack: the only way the file
// refers to volumes.
struct StackKey {
    QString study;
    QString stack;

    friend bool operator==(const StackKey &, const StackKey &) = default;
    friend bool operator<(const StackKey &a, const StackKey &b)
    {
        return a.study != b.study ? a.study < b.study : a.stack < b.stack;
    }
};

inline size_t qHash(const StackKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.study, key.stack);
}

// The 47 display properties of a workspace, each named as the property it
// copies and in its stored order.
struct ViewState {
    PaneGridPreset preset = PaneGridPreset::quad();
    GridLayout gridLayout = GridLayout::clinical;
    std::vector<int> paneOrder;
    std::optional<Pane> singlePane;
    std::optional<Pane> maximizedPane;
    Pane focusedPane = Pane::fused;
    Pane clinicalPlane = Pane::axial;
    bool orthogonalRows = false;
    bool comparing = false;
    bool oblique = true;
    bool viewportTextVisible = true;
    bool referenceLines = true;
    bool synchronized = true;
    QStringList rowSources;
    float scanScale = 1;
    QString scanAlignment;
    std::optional<float> scanOffset; // mm
    std::set<int> markedPanes;
    std::set<int> linkedSelection;
    std::map<Pane, Vec3> paneLocations;
    Vec3 sliceLocation;
    std::map<Pane, Pane> mprPlanes;
    std::map<Pane, float> zoom;
    std::map<Pane, float> paneRoll;
    std::map<Pane, float> projectionAngles;
    std::map<Pane, Vec2> pan;
    std::map<Pane, Vec2> paneFlips;
    std::map<Pane, bool> projectionOverrides;
    std::map<Pane, bool> projectionPlaying;
    std::map<Pane, SlabSettings> slabs;
    float threshold = 2.5f;
    float alpha = 0.5f;
    float yaw = 0;
    float tilt = 0;
    float angle = 0;
    float nativeWindowLimit = 30;
    std::set<Pane> clearedFusion;
    std::set<Pane> addedFusion;
    std::map<Pane, float> savedBalances;
    std::map<Pane, PaneIntensity> windows;
    Pane lastAnatomyPane = Pane::anatomy;
    Pane lastEmissionPane = Pane::emission;
    WindowTarget fusedWindowTarget = WindowTarget::anatomy;
    PanePalettes palettes;
    bool rotating = true;
    std::optional<Pane> batchSourceRole;
    DrawTool tool = DrawTool::cursor;

    friend bool operator==(const ViewState &, const ViewState &) = default;
};

// One workspace of the pane tree and, recursively, the workspaces below it.
struct SavedPane {
    ViewState view;
    std::optional<StackKey> anatomy;
    std::optional<StackKey> nuclear;
    std::optional<StackKey> fusionCandidate;
    std::optional<StackKey> marLink;
    std::optional<QString> reference; // series identifier
    std::optional<QString> planar;    // series identifier
    int frame = 0;
    Quaternion rotation;
    std::map<Pane, Quaternion> rotations;
    std::map<Pane, Quaternion> offsets;
    std::optional<PatientCursor> cursor;
    std::vector<QUuid> marks;    // in measurement-list order
    std::vector<QUuid> selected; // in selection order
    std::optional<QUuid> inspected;
    std::optional<int> active;
    std::optional<int> maximized;
    std::map<int, SavedPane> assigned; // by grid slot
    std::map<QString, SavedPane> tabs;          // "mpr", "export", "obliqueExport"
    QString activeTab = QStringLiteral("main");  // "export", "mpr" or "main"
    std::optional<BatchPlan::Saved> batch;

    friend bool operator==(const SavedPane &, const SavedPane &) = default;
};

// The top record of the file.
struct Session {
    // The metal-artifact-reduction display of one CT volume.
    struct MetalDisplay {
        StackKey stack;
        bool enabled = false;
        QString strength; // "Low", "Med" or "High"; kept as read

        friend bool operator==(const MetalDisplay &, const MetalDisplay &) = default;
    };

    std::int64_t version = 1;
    QStringList studies; // browser order; the first is the open study
    bool browserVisible = true;
    std::vector<MetalDisplay> metal;
    SavedPane root;

    friend bool operator==(const Session &, const Session &) = default;

    PropertyList toPropertyList() const;
    QByteArray toBinary() const;
    // Both throw ImportError "The saved workspace is damaged (…)." when the
    // value or the bytes do not hold a whole session.
    static Session fromPropertyList(const PropertyList &value);
    static Session fromBinary(QByteArrayView bytes);
};

// Real trees are three levels deep (window, row, tab); anything deeper is
// damage or an attack on the reader's stack.
inline constexpr int maxPaneDepth = 16;

// The pane tree part of the coder, for the places that store one pane alone.
PropertyList toPropertyList(const SavedPane &pane);
PropertyList toPropertyList(const ViewState &view);
PropertyList toPropertyList(const BatchPlan::Saved &plan);

} // namespace savedworkspace
