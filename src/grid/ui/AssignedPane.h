#pragma once

// A grid slot with a workspace of its own: its reference capture with frame
// stepper and selection border, its planar viewer or its image pane, and the
// assign button whose popover lists the study's series for this slot alone.
// Decisions are AssignedPaneState's; it reads and acts through the grid port.

#include "grid/AssignedPaneState.h"
#include "grid/PaneGridPort.h"
#include "viewport/ui/PaneFactory.h"

#include <QAbstractButton>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QToolButton;

// A capture shown fitted on black, mirrored by the slot's flip factors.
class CaptureView final : public QWidget
{
    Q_OBJECT

public:
    explicit CaptureView(QWidget *parent = nullptr);
    void setImage(const QImage &image, Vec2 flip);

Q_SIGNALS:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QImage image_;
    Vec2 flip_{1, 1};
};

// The square-stack button on a black plate.
class AssignButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr QSize plate{25, 22};
    explicit AssignButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return plate; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The series popover of one slot.
class SeriesPopover final : public QFrame
{
    Q_OBJECT

public:
    SeriesPopover(PaneGridPort &port, int slot, int number, QWidget *parent = nullptr);

    // The buttons in order: volumes, then reference series.
    std::vector<QAbstractButton *> choices() const;

private:
    void chooseVolume(const std::shared_ptr<Volume> &volume);
    void chooseReference(const ReferenceSeries &series);

    QPointer<PaneGridPort> port_;
    int slot_;
};

class AssignedPane final : public QWidget
{
    Q_OBJECT

public:
    // badgeRow: the comparison row whose scan badge the slot's image pane
    // carries, when it is the first cell of that row.
    AssignedPane(PaneGridPort &port, int slot, GridViewFactories factories,
                 std::optional<int> badgeRow = std::nullopt, QWidget *parent = nullptr);

    // Reads the slot again; number is the cell's display number.
    void refresh(int number);

    const AssignedPaneState &state() const { return state_; }
    QWidget *content() const { return content_; }
    QAbstractButton *assignButton() const { return assign_; }
    QToolButton *previousButton() const { return previous_; }
    QToolButton *nextButton() const { return next_; }
    SeriesPopover *popover() const { return popover_; }
    // Opens or closes the series popover, as the assign button does.
    void toggleAssigning();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct ContentKey {
        // Null once the workspace the content was made for has ended.
        QPointer<QObject> workspace;
        AssignedPaneState::Content content = AssignedPaneState::Content::viewport;
        QString seriesID;
        Pane pane = Pane::fused;
        bool operator==(const ContentKey &) const = default;
    };

    void replaceContent(QWidget *content);
    void step(int frame);
    void place();

    QPointer<PaneGridPort> port_;
    int slot_;
    std::optional<int> badgeRow_;
    int number_ = 1;
    GridViewFactories factories_;
    AssignedPaneState state_;
    std::optional<ContentKey> contentKey_;
    QPointer<QWidget> content_;
    QWidget *border_;
    QWidget *stepper_;
    QToolButton *previous_;
    QToolButton *next_;
    AssignButton *assign_;
    QPointer<SeriesPopover> popover_;
};
