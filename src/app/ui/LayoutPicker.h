#pragma once

// The layout popover's content: the 14 grid presets as miniature tiles, the
// comparison of a prior and the current study (four quick grids or a custom
// one) and the two standard four-pane layouts; or, reduced, only a custom
// rows × columns grid. Its decisions are LayoutPickerState's. It reads the
// workspace's arrangement through `grid` at every refresh and changes it
// only through the given actions; every applied choice then calls dismiss.
// Without a startComparison action the comparison buttons are disabled.

#include "app/LayoutPickerState.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

struct LayoutPickerActions {
    std::function<LayoutPickerState::Grid()> grid;
    std::function<void(const PaneGridPreset &)> applyPreset;
    std::function<void(const PaneGridPreset &)> startComparison;
    std::function<void(GridLayout)> arrange;
    std::function<void()> dismiss;
};

// A preset's tile: its cells drawn 48 × 32 above its label, on a dark plate,
// or on an accent one when it is the workspace's grid.
class LayoutTile : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int tileWidth = 72;
    static constexpr int tileHeight = 59;
    static constexpr int drawingWidth = 48;
    static constexpr int drawingHeight = 32;
    static constexpr double cellGap = 2;
    static constexpr int labelSpacing = 5;

    explicit LayoutTile(const PaneGridPreset &preset, QWidget *parent = nullptr);

    const PaneGridPreset &preset() const { return preset_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);
    // Where the cells are drawn within the tile.
    static QRectF drawingFrame(int labelHeight);
    QRectF drawingFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaneGridPreset preset_;
    bool current_ = false;
};

// A title with − and + buttons; the title shows the value.
class LayoutStepper : public QWidget
{
    Q_OBJECT

public:
    // format: the title with "%1" for the value ("Rows  %1").
    LayoutStepper(const QString &format, QWidget *parent = nullptr);

    void setValue(int value);
    QString title() const;
    QAbstractButton *decrementButton() const { return decrement_; }
    QAbstractButton *incrementButton() const { return increment_; }

Q_SIGNALS:
    // A press of − or +, with the value it asks for.
    void stepped(int value);

private:
    QString format_;
    int value_ = 0;
    QLabel *title_ = nullptr;
    QAbstractButton *decrement_ = nullptr;
    QAbstractButton *increment_ = nullptr;
};

class LayoutPicker : public QWidget
{
    Q_OBJECT

public:
    static constexpr int fullWidth = 4 * LayoutTile::tileWidth + 3 * 5;

    LayoutPicker(LayoutPickerActions actions, bool comparison, bool customGridOnly, QWidget *parent = nullptr);

    const LayoutPickerState &state() const { return state_; }
    // The workspace's arrangement changed: marks the current tile and row.
    void refresh();

    const std::vector<LayoutTile *> &tiles() const { return tiles_; }
    // The controls by their text (the steppers by their title's start,
    // "Rows" or "Columns"), or null; for the popover's callers and tests.
    QAbstractButton *button(const QString &text) const;
    LayoutStepper *stepper(const QString &name) const;
    QLabel *hint() const { return hint_; }
    QWidget *comparisonSection() const { return comparisonSection_; }
    QWidget *customSection() const { return customSection_; }

Q_SIGNALS:
    // The content changed size (a section opened or closed).
    void resized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCustomOnly(QVBoxLayout *column);
    void buildFull(QVBoxLayout *column);
    // The parts of the full picker: the preset tiles; the comparative
    // toggle with its quick and custom comparisons; the arrangement rows.
    void addPresetTiles(QVBoxLayout *column);
    void addComparison(QVBoxLayout *column);
    void addCustomComparison(QVBoxLayout *comparison);
    void addArrangementRows(QVBoxLayout *column);
    QWidget *buildCustomEditor(const QString &applyTitle, bool comparison);
    void addStepperPair(QVBoxLayout *column);
    void apply(const std::function<void()> &action);
    void updateControls();

    LayoutPickerActions actions_;
    LayoutPickerState state_;
    std::vector<LayoutTile *> tiles_;
    std::vector<LayoutStepper *> steppers_;
    std::vector<QAbstractButton *> buttons_;
    std::vector<QAbstractButton *> quickComparisons_;
    std::vector<std::pair<QAbstractButton *, GridLayout>> layoutRows_;
    QAbstractButton *comparative_ = nullptr;
    QAbstractButton *applyLayout_ = nullptr;
    QAbstractButton *applyComparison_ = nullptr;
    QWidget *comparisonSection_ = nullptr;
    QWidget *customSection_ = nullptr;
    QLabel *hint_ = nullptr;
};
