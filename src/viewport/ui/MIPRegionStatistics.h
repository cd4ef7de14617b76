#pragma once

// The statistics cards of a maximum-intensity projection of an emission
// volume: one docked card per region mark, arranged at the side of the
// projection, each joined to its projected mark centre by a thin leader.
// Cards can be collapsed, expanded, dragged to a place of their own and
// clicked to select their mark; places and collapsed states are kept per
// pane by the workspace. The layer draws the leaders and lets the pointer
// through; the cards are widgets of the layer's parent, above it.

#include "measure/PatientNotes.h"
#include "measure/StatisticsCard.h"
#include "viewport/MIPCardRoom.h"
#include "viewport/StatisticsCardLayout.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "preferences/StationConfiguration.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class Workspace;
struct Volume;

// One card: the stored statistics of a mark in the volume's display unit.
class MIPCallout : public QWidget
{
    Q_OBJECT

public:
    struct Inputs {
        StatisticsCard card;
        QPointer<Workspace> owner; // the workspace that holds the mark
        std::shared_ptr<Volume> volume;
        std::vector<StatisticRow> score;
        bool selected = false;
        bool collapsed = false;
        std::function<void()> toggle;
        std::function<void(QPointF)> move; // the card's new centre in pane coordinates
    };

    explicit MIPCallout(QWidget *parent = nullptr);
    void setInputs(Inputs inputs, const StationConfiguration &station);

    QString title() const { return title_; }
    const ImageMeasurement &mark() const { return inputs_.card.mark; }
    bool isCollapsed() const { return inputs_.collapsed; }
    QString accessibilityValue() const;
    QAbstractButton *collapseButton() const { return button_; }
    // Where the title and the rows go in the card's content, in content points.
    StatisticsCardLayout::Layout layout() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double scale() const;

    Inputs inputs_;
    QString unit_;
    QString maximum_;
    QString title_;
    std::vector<StatisticRow> rows_;
    QAbstractButton *button_ = nullptr;
    // The press in window coordinates, and the card centre when its drag began.
    std::optional<QPointF> press_;
    bool dragging_ = false;
    std::optional<QPointF> dragStart_;
};

class MIPRegionStatistics : public QWidget
{
    Q_OBJECT

public:
    struct Inputs {
        std::vector<PatientNotes::Entry> entries;
        std::shared_ptr<Volume> volume;
        Pane pane = Pane::mip;
        Camera camera; // its size is the pane's size
        int headerRows = 2;
        std::optional<QUuid> selected;
    };
    using Preferences = std::function<StationConfiguration()>;

    MIPRegionStatistics(Workspace *model, QWidget *parent, Preferences preferences = {});
    ~MIPRegionStatistics() override;

    void setInputs(Inputs inputs);
    // Flips a card's collapsed state, and stores it; a card collapsed for
    // want of room is anchored where it stands instead, which expands it.
    void toggleCollapsed(const QUuid &id);
    // Anchors a card at a centre in pane coordinates, and stores it.
    void moveCallout(const QUuid &id, QPointF centre);

    const std::vector<StatisticsCard> &cards() const { return cards_; }
    std::vector<MIPCallout *> callouts() const;

    // Writes a card's anchor and collapsed state to the study's annotations.
    std::function<void(const QUuid &id)> storeCallout;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    MIPCardRoom::Scene roomScene(const StationConfiguration &station) const;
    void showCallouts(const StationConfiguration &station, const std::vector<MIPCardRoom::Placed> &placed);
    StationConfiguration preferences() const;

    QPointer<Workspace> workspace_;
    Preferences preferences_;
    Inputs inputs_;
    std::vector<StatisticsCard> cards_;
    std::vector<QPointer<MIPCallout>> callouts_;
    std::set<QUuid> crowded_; // cards collapsed for want of room
};
