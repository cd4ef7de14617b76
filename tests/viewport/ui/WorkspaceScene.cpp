/*
 * Builds the PET/CT workspace that the drawing tests share, on top of default preferences kept
 * away from the user's own. The preferences are redirected and reset first, then the volumes are
 * set, and then each pane gets the same windows, so expected greys can be worked out by hand.
 */
#include "viewport/ui/WorkspaceScene.h"

#include "platform/UserDefaults.h"
#include "preferences/StationConfiguration.h"
#include "preferences/StationPreferences.h"

#include <QTemporaryDir>

namespace viewporttest {

void useDefaultPreferences()
{
    static QTemporaryDir store;
    // A static initialiser runs once per process, so the store is redirected a single time, while
    // the defaults below are restored on each call.
    static const bool redirected = [] {
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
        return true;
    }();
    Q_UNUSED(redirected);
    StationPreferences::shared().setConfiguration(StationConfiguration::defaults());
}

WorkspaceScene petCTScene()
{
    useDefaultPreferences();
    WorkspaceScene scene;
    scene.ct = gltest::makeVolume({.size = {4, 4, 8}}, [](int, int, int z) { return float(z * 100); });
    scene.pet = gltest::makeVolume({.size = {4, 4, 8}, .modality = QStringLiteral("PT")},
                                   [](int, int, int) { return 8.0f; });
    scene.model = std::make_unique<Workspace>();
    Workspace &workspace = *scene.model;
    workspace.anatomy.set(scene.ct);
    workspace.nuclear.set(scene.pet);
    workspace.views().synchronized.set(false);
    for (Pane pane : allCases<Pane>()) {
        workspace.setAnatomicalWindow(std::nullopt, pane, false, 800, 400);
        workspace.setEmissionRange({0, 10}, pane, false);
    }
    workspace.setPalette(Palette::bw, Pane::emission);
    return scene;
}

Camera sliceCamera(int width, int height)
{
    // The scale follows the height alone: 32 × 16 pixels gives 0.25 mm a pixel and so 8 mm across,
    // twice the width of the box.
    return gltest::axialCamera({1.5f, 1.5f, 3.0f}, width, height, 4.0f / float(height));
}

} // namespace viewporttest
