#pragma once

// A delayed help tip for a toolbar control: after the pointer has rested on
// the control for one second, a small borderless panel with the text opens 4
// below the control, aligned with its left edge, and stays there (it never
// follows the pointer). Any movement, click, key press or scroll hides it; a
// new rest shows it again. The panel never takes input or focus. The
// decisions are TipTracker's; this object watches the control, runs the
// timer, and shows the panel.

#include "platform/TipTracker.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

class StationaryToolbarTip : public QObject
{
    Q_OBJECT

public:
    // The tip of the control, owned by it.
    StationaryToolbarTip(QWidget *control, const QString &text);
    // The given clock, pointer and eligibility replace the real ones where set
    // (tests).
    StationaryToolbarTip(QWidget *control, const QString &text, TipTracker::Environment environment);
    ~StationaryToolbarTip() override;

    QString text() const { return text_; }
    void setText(const QString &text);
    bool isEnabled() const { return tracker_.isEnabled(); }
    // Off hides the tip at once (for instance while the control's popover is
    // open).
    void setEnabled(bool enabled);

    TipTracker::State state() const { return tracker_.state(); }
    // The panel while the tip is shown, else null.
    QWidget *panel() const;

    // Shows the tip once its delay has passed (the timer calls it).
    void showIfDue();

    // Whether a tip may start or show for the control with the pointer at the
    // position: the control visible, its window active and the topmost window
    // under the pointer, no mouse button down, the pointer over the visible
    // part of the control.
    static bool isEligible(const QWidget *control, QPoint pointer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TipTracker::Environment completed(TipTracker::Environment environment);
    bool isInControlWindow(QObject *receiver) const;
    void apply();
    void openPanel();
    void closePanel();

    QPointer<QWidget> control_;
    QString text_;
    QElapsedTimer clock_;
    TipTracker tracker_;
    QTimer *timer_ = nullptr;
    QPointer<QWidget> panel_;
    bool filteringApplication_ = false;
};
