/*
 * Builds the pane layout chooser in one of two forms: a rows and columns pair with an apply
 * button, or a fixed-width column of preset tiles, comparison controls and arrangement rows.
 * Choices in progress live in state_. Handlers change state_ and then call updateControls, which
 * writes state_ and the current grid back into the widgets. Clicks that settle a layout go through
 * apply, which runs one of the optional callbacks in actions_ and then dismiss. The widgets must
 * exist before the first updateControls, which skips the controls a form lacks.
 */
#include "app/ui/LayoutPicker.h"

#include "base/RawValue.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int columnSpacing = 9;
constexpr int tileSpacing = 5;
constexpr int tileColumns = 4;
const QString comparativeTitle = QStringLiteral("Comparative (Prior / Current)");

// A borderless button whose whole row is clickable: its text at the leading
// edge in a colour of its own.
class PlainTextButton : public QAbstractButton
{
public:
    PlainTextButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
    {
        setText(text);
        setFocusPolicy(Qt::NoFocus);
        // Expanding across the layout is what makes the space to the right of a short text
        // clickable too.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // An invalid colour, such as a default QColor, restores the palette's text colour.
    // updateControls calls this on each pass, so an unchanged colour returns early and causes no
    // repaint.
    void setTextColor(const QColor &color)
    {
        if (color_ == color)
            return;
        color_ = color;
        update();
    }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()), fontMetrics().height() + 4};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    // Invalid until a colour is set, which paintEvent reads as the palette's own text colour.
    QColor color_;
};

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

LayoutTile::LayoutTile(const PaneGridPreset &preset, QWidget *parent) : QAbstractButton(parent), preset_(preset)
{
    // The size is fixed because the drawing and the label are placed from the tile constants, not
    // from the widget's actual rectangle.
    setFixedSize(tileWidth, tileHeight);
    setFocusPolicy(Qt::NoFocus);
    setFont(workstationFont(workstationCaption));
    setText(preset.label());
    setAccessibleName(preset.label());
}

void LayoutTile::setCurrent(bool current)
{
    if (current_ == current)
        return;
    current_ = current;
    setAccessibleDescription(current ? QStringLiteral("Selected") : QString());
    update();
}

// Centres the drawing and the label below it as one block, so a taller font moves the drawing up
// by half the extra height: a label 4 pixels taller raises it by 2. Dividing by 2.0 keeps half
// pixels, so a spare width of 5 gives a left edge of 2.5.
QRectF LayoutTile::drawingFrame(int labelHeight)
{
    const double columnHeight = drawingHeight + labelSpacing + labelHeight;
    return {(tileWidth - drawingWidth) / 2.0, (tileHeight - columnHeight) / 2.0, double(drawingWidth),
            double(drawingHeight)};
}

QRectF LayoutTile::drawingFrame() const
{
    return drawingFrame(fontMetrics().height());
}

QSize LayoutTile::sizeHint() const
{
    return {tileWidth, tileHeight};
}

void LayoutTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(current_ ? currentAccentColor() : QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);

    const QRectF drawing = drawingFrame();
    // The cell and label colours switch together with the background: dark on the accent colour
    // for the current tile, light on dark grey for the others.
    painter.setBrush(current_ ? QColor::fromRgbF(0, 0, 0, 0.77f) : QColor::fromRgbF(1, 1, 1, 0.84f));
    for (std::int64_t index = 0; index < preset_.paneCount(); ++index) {
        // The cell frame is relative to the drawing, so the drawing's origin is added before
        // painting.
        const PaneRect cell = preset_.cellFrame(index, drawing.width(), drawing.height(), cellGap);
        painter.drawRoundedRect(QRectF(drawing.x() + cell.x, drawing.y() + cell.y, cell.width, cell.height), 1, 1);
    }

    // The pen was switched off to fill shapes without outlines; drawText uses the pen, so it has
    // to be set again before the label.
    painter.setPen(current_ ? Qt::black : Qt::white);
    const QRectF label(0, drawing.bottom() + labelSpacing, tileWidth, fontMetrics().height());
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, text());
}

LayoutStepper::LayoutStepper(const QString &format, QWidget *parent) : QWidget(parent), format_(format)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    auto *decrement = new QToolButton(this);
    decrement->setText(QStringLiteral("\u2212"));
    auto *increment = new QToolButton(this);
    increment->setText(QStringLiteral("+"));
    decrement_ = decrement;
    increment_ = increment;
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(decrement);
    row->addWidget(increment);
    // A click only proposes the neighbouring value and leaves value_ alone. The number shown
    // changes when the owner calls setValue, so the stepper displays what the owner accepted.
    connect(decrement, &QToolButton::clicked, this, [this] { Q_EMIT stepped(value_ - 1); });
    connect(increment, &QToolButton::clicked, this, [this] { Q_EMIT stepped(value_ + 1); });
}

void LayoutStepper::setValue(int value)
{
    value_ = value;
    title_->setText(format_.arg(value));
    // Each button is disabled at its own limit, so while the value is within minimumCount and
    // maximumCount a click cannot propose one outside them. The value passed in is shown as given,
    // without clamping.
    decrement_->setEnabled(value > LayoutPickerState::minimumCount);
    increment_->setEnabled(value < LayoutPickerState::maximumCount);
    // Built from the title, so these follow its update above: at 3 rows the name reads "Rows  3
    // decrement".
    decrement_->setAccessibleName(title_->text() + QStringLiteral(" decrement"));
    increment_->setAccessibleName(title_->text() + QStringLiteral(" increment"));
}

QString LayoutStepper::title() const
{
    return title_->text();
}

// state_ starts from the grid in use, or from the quad preset when there is no grid callback. Its
// initialiser reads the member actions_, since the parameter has been moved from, so actions_ has
// to be declared before state_.
LayoutPicker::LayoutPicker(LayoutPickerActions actions, bool comparison, bool customGridOnly, QWidget *parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      state_(comparison, customGridOnly,
             actions_.grid ? actions_.grid().preset : PaneGridPreset::quad())
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(columnSpacing);
    if (customGridOnly)
        buildCustomOnly(column);
    else
        buildFull(column);
    repaintOnPreferenceChanges(this);
    // The steppers have no title or value until this first pass, and stepper() finds them by
    // title.
    refresh();
}

// Both forms use this pair, once each. A step from 2 to 3 rows emits 3, goes to state_.setRows,
// and comes back through updateControls as whatever state_.rows() then reports.
void LayoutPicker::addStepperPair(QVBoxLayout *column)
{
    auto *rows = new LayoutStepper(QStringLiteral("Rows  %1"), this);
    auto *columns = new LayoutStepper(QStringLiteral("Columns  %1"), this);
    connect(rows, &LayoutStepper::stepped, this, [this](int value) {
        state_.setRows(value);
        updateControls();
    });
    connect(columns, &LayoutStepper::stepped, this, [this](int value) {
        state_.setColumns(value);
        updateControls();
    });
    // Adding to the column reparents the steppers to the widget that owns the layout, so in the
    // comparison form they hide together with the custom section.
    column->addWidget(rows);
    column->addWidget(columns);
    // Rows go first and columns second: updateControls addresses them by position.
    steppers_.push_back(rows);
    steppers_.push_back(columns);
}

void LayoutPicker::buildCustomOnly(QVBoxLayout *column)
{
    addStepperPair(column);
    auto *applyButton = new QPushButton(QStringLiteral("Apply Layout"), this);
    connect(applyButton, &QPushButton::clicked, this, [this] {
        if (!state_.canApplyLayout())
            return;
        // Copied before apply runs, so the callback receives the preset as it stood at the click.
        const PaneGridPreset preset = state_.customPreset();
        apply([this, preset] {
            if (actions_.applyPreset)
                actions_.applyPreset(preset);
        });
    });
    column->addWidget(applyButton, 0, Qt::AlignLeft);
    applyLayout_ = applyButton;
    buttons_.push_back(applyButton);
}

void LayoutPicker::buildFull(QVBoxLayout *column)
{
    setFixedWidth(fullWidth);
    addPresetTiles(column);
    column->addWidget(divider(this));
    addComparison(column);
    addArrangementRows(column);
}

void LayoutPicker::addPresetTiles(QVBoxLayout *column)
{
    auto *tileGrid = new QGridLayout;
    tileGrid->setHorizontalSpacing(tileSpacing);
    tileGrid->setVerticalSpacing(tileSpacing);
    const std::vector<PaneGridPreset> &presets = PaneGridPreset::all();
    for (std::size_t index = 0; index < presets.size(); ++index) {
        auto *tile = new LayoutTile(presets[index], this);
        const PaneGridPreset preset = presets[index];
        connect(tile, &QAbstractButton::clicked, this, [this, preset] {
            apply([this, preset] {
                if (actions_.applyPreset)
                    actions_.applyPreset(preset);
            });
        });
        // Tiles fill row by row: with four columns, index 5 lands in row 1, column 1, counting
        // from zero.
        tileGrid->addWidget(tile, int(index) / tileColumns, int(index) % tileColumns);
        tiles_.push_back(tile);
    }
    column->addLayout(tileGrid);
}

void LayoutPicker::addComparison(QVBoxLayout *column)
{
    auto *comparative = new PlainTextButton(comparativeTitle, this);
    // This only opens or closes the comparison section; nothing is applied and the picker is not
    // dismissed.
    connect(comparative, &QAbstractButton::clicked, this, [this] {
        state_.toggleComparing();
        updateControls();
    });
    column->addWidget(comparative);
    comparative_ = comparative;
    buttons_.push_back(comparative);

    comparisonSection_ = new QWidget(this);
    auto *comparison = new QVBoxLayout(comparisonSection_);
    comparison->setContentsMargins(0, 0, 0, 0);
    comparison->setSpacing(columnSpacing);
    auto *quick = new QHBoxLayout;
    quick->setSpacing(4);
    for (const PaneGridPreset &preset : LayoutPickerState::quickComparisons()) {
        auto *button = new QPushButton(preset.label(), comparisonSection_);
        // The preset is captured by value because the loop variable is a reference that ends with
        // the loop, long before a click.
        connect(button, &QPushButton::clicked, this, [this, preset] {
            apply([this, preset] {
                if (actions_.startComparison)
                    actions_.startComparison(preset);
            });
        });
        quick->addWidget(button);
        buttons_.push_back(button);
        quickComparisons_.push_back(button);
    }
    auto *custom = new QPushButton(QStringLiteral("Custom"), comparisonSection_);
    connect(custom, &QPushButton::clicked, this, [this] {
        state_.toggleCustom();
        updateControls();
    });
    quick->addWidget(custom);
    buttons_.push_back(custom);
    comparison->addLayout(quick);
    addCustomComparison(comparison);
    column->addWidget(comparisonSection_);
}

void LayoutPicker::addCustomComparison(QVBoxLayout *comparison)
{
    // Nested inside the comparison section, so closing that section hides these controls even
    // while state_.custom() is true.
    customSection_ = new QWidget(comparisonSection_);
    auto *customColumn = new QVBoxLayout(customSection_);
    customColumn->setContentsMargins(0, 0, 0, 0);
    customColumn->setSpacing(columnSpacing);
    addStepperPair(customColumn);
    auto *applyButton = new QPushButton(QStringLiteral("Apply comparison"), customSection_);
    connect(applyButton, &QPushButton::clicked, this, [this] {
        if (!state_.canApplyComparison())
            return;
        const PaneGridPreset preset = state_.customPreset();
        apply([this, preset] {
            if (actions_.startComparison)
                actions_.startComparison(preset);
        });
    });
    customColumn->addWidget(applyButton, 0, Qt::AlignLeft);
    applyComparison_ = applyButton;
    buttons_.push_back(applyButton);
    hint_ = new QLabel(QString::fromUtf8("Choose an even total of 2\u201312 panes."), customSection_);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setFont(workstationFont(workstationCaption));
    customColumn->addWidget(hint_);
    comparison->addWidget(customSection_);
}

void LayoutPicker::addArrangementRows(QVBoxLayout *column)
{
    for (const GridLayout layout : allCases<GridLayout>()) {
        auto *row = new PlainTextButton(rawValue(layout), this);
        // Makes Qt send the hover events that eventFilter handles beside plain enter and leave.
        row->setAttribute(Qt::WA_Hover);
        row->installEventFilter(this);
        connect(row, &QAbstractButton::clicked, this, [this, layout] {
            apply([this, layout] {
                if (actions_.arrange)
                    actions_.arrange(layout);
            });
        });
        column->addWidget(row);
        // eventFilter and updateControls find the rows through this list, and both rely on each
        // entry being a PlainTextButton or a watched row.
        layoutRows_.emplace_back(row, layout);
        buttons_.push_back(row);
    }
}

// Runs the action first and dismisses afterwards, also when the action found its callback empty
// and did nothing. The action must leave the picker alive, because actions_ is read again after
// it.
void LayoutPicker::apply(const std::function<void()> &action)
{
    action();
    if (actions_.dismiss)
        actions_.dismiss();
}

// Tells state_ which arrangement row is under the pointer, keyed by the row's raw value, and
// recolours the controls. One pointer entry can arrive as both Enter and HoverEnter, so state_ may
// hear of the same row twice. Other events leave the loop without an update, and the event is
// passed on, so the row still handles its own clicks and painting.
bool LayoutPicker::eventFilter(QObject *watched, QEvent *event)
{
    for (const auto &[row, layout] : layoutRows_) {
        if (watched != row)
            continue;
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            state_.enterOption(rawValue(layout));
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
            state_.leaveOption(rawValue(layout));
        else
            break;
        updateControls();
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void LayoutPicker::refresh()
{
    updateControls();
}

// Brings the widgets in line with state_ and the grid. The grid is fetched once per pass so that
// tiles, rows and the comparison title are judged against the same layout; without a grid callback
// a default one stands in.
void LayoutPicker::updateControls()
{
    const LayoutPickerState::Grid grid = actions_.grid ? actions_.grid() : LayoutPickerState::Grid{};
    const QColor accent = currentAccentColor();
    for (LayoutTile *tile : tiles_)
        tile->setCurrent(LayoutPickerState::isCurrentTile(tile->preset(), grid));
    if (steppers_.size() == 2) {
        steppers_[0]->setValue(state_.rows());
        steppers_[1]->setValue(state_.columns());
    }
    if (applyLayout_)
        applyLayout_->setEnabled(state_.canApplyLayout());
    // Needs both a valid custom grid and a callback to receive it; the quick comparisons below
    // have fixed presets and need only the callback.
    if (applyComparison_)
        applyComparison_->setEnabled(state_.canApplyComparison() && actions_.startComparison);
    for (QAbstractButton *quick : quickComparisons_)
        quick->setEnabled(bool(actions_.startComparison));
    if (comparative_)
        static_cast<PlainTextButton *>(comparative_)
            ->setTextColor(state_.comparativeAccented(grid) ? accent : QColor());
    for (const auto &[row, layout] : layoutRows_) {
        const bool current = LayoutPickerState::isCurrentLayout(layout, grid);
        row->setAccessibleDescription(current ? QStringLiteral("Selected") : QString());
        static_cast<PlainTextButton *>(row)->setTextColor(state_.layoutRowAccented(layout, grid) ? accent
                                                                                                 : QColor());
    }
    // Compared before the visibility is changed, since afterwards no difference would remain.
    // isVisibleTo ignores whether the picker itself is on screen, and the custom section is
    // measured against its direct parent, so a closed comparison section does not make it look
    // changed.
    const bool sectionsChanged = (comparisonSection_ && comparisonSection_->isVisibleTo(this) != state_.comparing())
                                 || (customSection_ && customSection_->isVisibleTo(comparisonSection_)
                                                           != state_.custom());
    if (comparisonSection_)
        comparisonSection_->setVisible(state_.comparing());
    if (customSection_)
        customSection_->setVisible(state_.custom());
    if (sectionsChanged)
        Q_EMIT resized();
}

// Finds a control by its exact text, including one in a hidden section, or returns null. Tiles are
// searched last, so when a quick comparison and a tile share a label the comparison button is
// returned.
QAbstractButton *LayoutPicker::button(const QString &text) const
{
    for (QAbstractButton *candidate : buttons_)
        if (candidate->text() == text)
            return candidate;
    for (LayoutTile *tile : tiles_)
        if (tile->text() == text)
            return tile;
    return nullptr;
}

// Matches the name followed by the two spaces used in the title formats: "Rows" finds "Rows  3",
// while "Row" finds nothing. Changing the spacing in those formats would break this lookup.
LayoutStepper *LayoutPicker::stepper(const QString &name) const
{
    for (LayoutStepper *candidate : steppers_)
        if (candidate->title().startsWith(name + QStringLiteral("  ")))
            return candidate;
    return nullptr;
}
