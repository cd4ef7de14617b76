#pragma once

// The viewer tabs above the screen: "Main Layout" always, "3D MPR" while the
// study has an oblique tab, "Export" while it has an export tab. Which tab is
// selected follows the main workspace's two flags; what a click on a tab or
// its close button does goes through TabActions, so the strip decides without
// a window and the screen carries the actions out.

#include <QString>

#include <functional>
#include <vector>

struct ViewerTab {
    QString title;
    bool isOblique = false;
    bool isExport = false;

    // The oblique and export tabs carry a close button; "Main Layout" never.
    bool closable() const { return isOblique || isExport; }
    bool operator==(const ViewerTab &) const = default;
};

// What the tabs do to the main workspace.
struct TabActions {
    // Leaves the export tab; shows the oblique tab again only when asked and
    // while one exists.
    std::function<void(bool returningToOblique)> closeExport;
    std::function<void(bool showing)> setShowingExport;
    std::function<void()> removeExportTab;
    std::function<void()> closeObliqueSession;
};

class TabStrip
{
public:
    // The state of the main workspace the strip reads.
    struct State {
        bool hasObliqueTab = false;
        bool hasExportTab = false;
        bool showingExport = false;
        bool showingObliqueTab = false;
    };

    explicit TabStrip(State state) : state_(state) {}

    // The strip shows only while there is more than the main layout.
    bool isShown() const { return state_.hasObliqueTab || state_.hasExportTab; }
    // In order: "Main Layout", "3D MPR", "Export".
    std::vector<ViewerTab> tabs() const;
    bool isSelected(const ViewerTab &tab) const;

    // A click on the tab's button.
    static void select(const ViewerTab &tab, const TabActions &actions);
    // A click on the tab's close button; nothing for a tab without one.
    static void close(const ViewerTab &tab, const TabActions &actions);

private:
    State state_;
};

// Where the tabs may start (right of the window's title-bar buttons, at least
// 86) and how tall the strip is (the title-bar band, at least 38). buttonEnds
// are the right edges of the close, minimise and zoom buttons that exist,
// from the content's left edge; band is the title bar's height.
struct TabChromeMetrics {
    double leading = 86;
    double height = 38;
    bool operator==(const TabChromeMetrics &) const = default;
};
TabChromeMetrics tabChromeMetrics(const std::vector<double> &buttonEnds, double band);
