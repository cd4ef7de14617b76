#pragma once

// The transparent layer over a pane's image that takes the pointer: it turns
// Qt's mouse and wheel events into the input controller's events, shows the
// cursor the controller asks for and pops up its context menu. Gestures end
// when the window is deactivated and when the layer is hidden or moved to
// another window.

#include "viewport/PaneInputController.h"

#include <QPointer>
#include <QWidget>

#include <memory>

#include <QMenu>
class Workspace;

class ViewportInputView : public QWidget
{
    Q_OBJECT

public:
    ViewportInputView(std::shared_ptr<PaneInputPort> port, QWidget *parent = nullptr,
                      PaneInputController::Preferences preferences = {});
    // The layer of a pane of a workspace.
    static ViewportInputView *forWorkspace(Workspace *workspace, QWidget *parent = nullptr);
    ~ViewportInputView() override;

    // The pane's inputs, given at every redraw.
    void setInputs(PaneInputController::Inputs inputs);
    PaneInputController &controller() { return controller_; }
    // The menu shown last, while it exists.
    QMenu *shownMenu() const { return menu_.data(); }

    // The controller's button number of a Qt button: right 1, middle 2,
    // back 3, forward 4; 0 for the left button and −1 for every other.
    static int buttonNumber(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void press(QMouseEvent *event);
    int clickCount(QMouseEvent *event);
    void showMenu(QPointF p);
    void applyCursor();
    void watchWindow();

    std::shared_ptr<PaneInputPort> port_;
    PaneInputController controller_;
    QPointer<QMenu> menu_;
    QPointer<QWidget> watchedWindow_;
    // Click counting: Qt reports double clicks at most.
    qint64 lastPressTime_ = -1;
    QPointF lastPressPoint_;
    Qt::MouseButton lastPressButton_ = Qt::NoButton;
    int clicks_ = 0;
    quint64 lastPressStamp_ = 0;
    // The mapped button whose gesture runs (controller numbering), if any.
    int activeButton_ = -1;
};
