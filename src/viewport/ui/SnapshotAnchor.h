#pragma once

// The invisible marker of an image pane that key images and pane exports
// find it by: a child that fills the pane's content, draws nothing, takes no
// pointer event and plays no part for assistive technology. It names the
// workspace (held weakly: a closed study is never found) and the pane.
//
// The capture draws the pane's window with QWidget::grab, which paints the
// widget tree (OpenGL panes included) and never reads the screen, so a window
// lying over ours never shows in the image, and crops it to the anchor. The
// pane's own buttons and its focus border (marked as chrome) are left out:
// a key image holds the image with what is drawn over it, texts, marks and
// cards, not the controls of the screen it was taken from.

#include "pane/Pane.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class Workspace;

class SnapshotAnchor final : public QWidget
{
    Q_OBJECT

public:
    // Marks the pane of the workspace; without a pane, whichever pane the
    // workspace focuses (a grid cell showing the planar NM viewer). It
    // fills its parent and follows its size.
    SnapshotAnchor(Workspace *workspace, std::optional<Pane> pane, QWidget *parent);

    // None once the workspace is gone.
    Workspace *workspace() const { return alive_ ? workspace_ : nullptr; }
    // The pane marked now; none once the workspace is gone.
    std::optional<Pane> pane() const;

    // Depth first, in child order, the first anchor of the very workspace
    // (by identity) and pane whose visible region is not empty; a hidden
    // widget hides its whole subtree.
    static SnapshotAnchor *find(QWidget *root, const Workspace *workspace, Pane pane);

    // Marks a pane's control (a button, a border that tells the focus) that
    // captures leave out: hidden while the window is drawn for one.
    static void markAsChrome(QWidget *widget, bool chrome = true);
    static bool isChrome(const QWidget *widget);

    // What the window shows under the anchor, at the window's pixel density,
    // without the chrome.
    // Throws ImportError "The selected viewport is no longer visible." for
    // no anchor or one without a shown window, "The workstation window is
    // unavailable for capture." for a window that is not exposed, "The
    // layout changed while capturing. Take the snapshot again." when the
    // anchor or the window moved or changed size meanwhile, and "Cannot crop
    // the selected viewport." when its rectangle leaves the image.
    static QImage captureImage(SnapshotAnchor *anchor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The workspace, watched through its QObject so that this header needs
    // no more than its name.
    Workspace *workspace_ = nullptr;
    QPointer<QObject> alive_;
    std::optional<Pane> pane_;
};
