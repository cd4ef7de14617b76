#pragma once

// Workspaces for the tests of the window controls (the bar, its fields and
// the anatomical window selector), headless and drawn: a 2 × 2 × 2 CT and an
// emission volume in SUVbw, each pane unsynchronised under a 400 / 40 window
// and an emission range of 0 … 7, so the emission scale runs to 30.
// Header only: the model and the view tests are separate executables.

#include "platform/UserDefaults.h"
#include "preferences/StationConfiguration.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace windowcontrolstest {

// The station defaults with one edit, in a temporary store (never the user's).
inline void usePreferences(const std::function<void(StationConfiguration &)> &edit = {})
{
    static int argc = 1;
    static char name[] = "tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    static QTemporaryDir store;
    static const bool redirected = [] {
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
        return true;
    }();
    Q_UNUSED(redirected);
    StationConfiguration configuration = StationConfiguration::defaults();
    if (edit)
        edit(configuration);
    StationPreferences::shared().setConfiguration(configuration);
}

inline std::shared_ptr<Volume> makeVolume(const QString &modality, const QString &unit,
                                          std::optional<VolumeWindow> window = std::nullopt)
{
    Volume::Parameters p;
    p.modality = modality;
    p.unit = unit;
    p.frame = QStringLiteral("1.2.3");
    p.study = QStringLiteral("1.2.840.1");
    p.size = {2, 2, 2};
    p.voxels = std::vector<float>(8, 0.0f);
    p.window = window;
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

inline std::shared_ptr<Volume> ct()
{
    return makeVolume(QStringLiteral("CT"), QStringLiteral("HU"));
}

inline std::shared_ptr<Volume> petSUV()
{
    return makeVolume(QStringLiteral("PT"), QStringLiteral("SUVbw"));
}

// Made by scene(), after the preferences are in place: a workspace reads
// them when it is created.
struct Scene {
    std::unique_ptr<Workspace> workspace;
    Workspace &operator*() const { return *workspace; }
    Workspace *operator->() const { return workspace.get(); }
};

// A workspace with the given volumes (either may be null).
inline Scene scene(std::shared_ptr<Volume> anatomy, std::shared_ptr<Volume> emission)
{
    Scene made;
    made.workspace = std::make_unique<Workspace>();
    Workspace &workspace = *made;
    workspace.anatomy.set(std::move(anatomy));
    workspace.nuclear.set(std::move(emission));
    workspace.views().synchronized.set(false);
    for (Pane pane : allCases<Pane>()) {
        workspace.setAnatomicalWindow(std::nullopt, pane, false, 400, 40);
        workspace.setEmissionRange({0, 7}, pane, false);
    }
    return made;
}

inline Scene petCT()
{
    return scene(ct(), petSUV());
}

} // namespace windowcontrolstest
