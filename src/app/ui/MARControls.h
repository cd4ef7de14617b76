#pragma once

// The metal-artifact-reduction controls of one CT volume: a "MAR" switch, the
// three strength segments on a rounded plate and, below them, the progress of
// the running correction or the controller's message. The controller belongs
// to the volume, so its state survives switching panes and tabs; these
// controls only show it and call its one selection operation.

#include "mar/MARDisplay.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class MetalReduction;
class QLabel;
class QProgressBar;
class QPushButton;
class StationaryToolbarTip;
struct Volume;

// One strength segment: its title on an accent fill while selected.
class MARSegment final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int minimumHeight = 19;
    static constexpr qreal cornerRadius = 4;
    static constexpr double selectedOpacity = 0.24;

    MARSegment(MARStrength strength, QWidget *parent = nullptr);

    MARStrength strength() const { return strength_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MARStrength strength_;
    bool selected_ = false;
};

class MARControls final : public QWidget
{
    Q_OBJECT

public:
    // The volume must be a CT; its controller is created on first use.
    explicit MARControls(std::shared_ptr<Volume> source, QWidget *parent = nullptr);

    const std::shared_ptr<Volume> &source() const { return source_; }
    QPushButton *toggle() const { return toggle_; }
    QWidget *plate() const { return plate_; }
    MARSegment *segment(MARStrength strength) const;
    QProgressBar *progress() const { return progress_; }
    QLabel *message() const { return message_; }
    StationaryToolbarTip *tip() const { return tip_; }

    // Shows the controller's state now (its signals call it).
    void refresh();

private:
    std::shared_ptr<Volume> source_;
    QPointer<MetalReduction> controller_;
    QPushButton *toggle_ = nullptr;
    QWidget *plate_ = nullptr;
    std::array<MARSegment *, 3> segments_{};
    QProgressBar *progress_ = nullptr;
    QLabel *message_ = nullptr;
    StationaryToolbarTip *tip_ = nullptr;
};
