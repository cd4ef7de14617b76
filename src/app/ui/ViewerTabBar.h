#pragma once

// The top bar of the viewer's tabs (the study, its oblique tab and its
// export tab): shown while the window's main workspace has an oblique or an
// export tab, hidden otherwise. A click on a tab or on its close button
// acts on the main workspace once the click is over.

#include "app/TabStrip.h"

#include <QWidget>

class QHBoxLayout;
class Workspace;

class ViewerTabBar final : public QWidget
{
    Q_OBJECT

public:
    ViewerTabBar(Workspace &windowWorkspace, TabChromeMetrics chrome, QWidget *parent);

    // Builds the tabs again from the main workspace's tabs.
    void refresh();

private:
    TabActions tabActions();
    // Dark in the dark theme or on a dark palette of the screen around it.
    bool darkAround() const;

    Workspace &windowWorkspace_;
    QHBoxLayout *row_ = nullptr;
};
