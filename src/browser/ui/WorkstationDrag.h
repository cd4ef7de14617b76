#pragma once

// The one drag in progress inside the program. It is not a platform drag:
// the payload never leaves the program, the drag keeps the press's mouse
// grab, and the drop targets are found by hit-testing the registered targets
// of every window under the pointer. A small label window follows the
// pointer; Escape, a lost grab or a vanished source end the drag without a
// drop.

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class PaneDropTarget;

// The label shown beside the pointer: the drag's name on the window
// background, min(260, text + 16) × 24, elided inside 8-point margins.
class DragLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit DragLabel(const QString &text);

    static QSize sizeFor(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

class WorkstationDrag final : public QObject
{
    Q_OBJECT

public:
    static WorkstationDrag &instance();

    // Targets register themselves while they exist.
    void registerTarget(PaneDropTarget *target);
    void unregisterTarget(PaneDropTarget *target);

    // Starts a drag from the source widget, which keeps receiving the
    // pointer's events and forwards them. data holds exactly one format.
    void begin(QWidget *source, std::unique_ptr<QMimeData> data, Qt::DropAction action, const QString &label,
               QPoint globalPosition);
    bool isActive() const { return data_ != nullptr; }
    bool isFrom(const QWidget *source) const { return isActive() && source_ == source; }
    void move(QPoint globalPosition);
    // Drops on the target under the pointer; whether it took the drop.
    bool release(QPoint globalPosition);
    void cancel();

    const DragLabel *label() const { return label_.get(); }
    const QMimeData *data() const { return data_.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WorkstationDrag() = default;
    PaneDropTarget *targetAt(QPoint globalPosition) const;
    void enter(PaneDropTarget *target);
    void finish();

    std::vector<PaneDropTarget *> targets_;
    QPointer<QWidget> source_;
    std::unique_ptr<QMimeData> data_;
    Qt::DropAction action_ = Qt::IgnoreAction;
    std::unique_ptr<DragLabel> label_;
    PaneDropTarget *current_ = nullptr;
    Qt::DropAction currentAllowed_ = Qt::IgnoreAction;
};
