#pragma once

// The Sync popover's content: the marked panes' link and the link of a
// comparison's current and prior scans, with a caption above each. Its
// decisions are LinkMenuState's. It reads the shown workspace through
// `links` at every refresh and changes it only through the given actions;
// every action then calls dismiss.

#include "app/LinkMenuState.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

struct LinkMenuActions {
    std::function<LinkMenuState::Links()> links;
    std::function<void()> linkMarkedPanes;
    std::function<void()> unlinkPanes;
    // atLandmarks: at the landmarks the user selected, else at patient Z.
    std::function<void(bool atLandmarks)> linkComparisonScans;
    std::function<void()> dismiss;
};

class LinkMenu : public QWidget
{
    Q_OBJECT

public:
    static constexpr int captionWidth = 210;

    explicit LinkMenu(LinkMenuActions actions, QWidget *parent = nullptr);

    // The shown workspace's links changed.
    void refresh();

    QLabel *panesCaption() const { return panesCaption_; }
    QLabel *scansCaption() const { return scansCaption_; }
    QPushButton *syncWindows() const { return syncWindows_; }
    QPushButton *unlinkWindows() const { return unlinkWindows_; }
    QPushButton *scanButton() const { return scanButton_; }
    QPushButton *landmarks() const { return landmarks_; }

private:
    QLabel *caption(const char *text);
    QPushButton *button(const char *title, const std::function<void()> &action);

    LinkMenuActions actions_;
    QLabel *panesCaption_ = nullptr;
    QLabel *scansCaption_ = nullptr;
    QPushButton *syncWindows_ = nullptr;
    QPushButton *unlinkWindows_ = nullptr;
    QPushButton *scanButton_ = nullptr;
    QPushButton *landmarks_ = nullptr;
};
