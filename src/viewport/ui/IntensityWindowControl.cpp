/*
 * Paints the value strip with its two marks and turns pointer, menu and accessibility input into
 * calls on the window model. Input goes into the model, while refresh() brings the workspace's
 * state back out: it rereads the model, reconfigures both number fields and asks for a repaint.
 * The model works in the column's coordinates, so it is given the column's size on every resize,
 * before each paint and before each left press. Callbacks handed to the fields, the popover and
 * the menus hold guarded pointers and do nothing once the bar or the workspace is gone.
 */
#include "viewport/ui/IntensityWindowControl.h"

#include "pane/CTWindowLibrary.h"
#include "pane/ui/CTWindowPresetMenu.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/PaletteMenu.h"
#include "preferences/ui/WorkstationStyle.h"
#include "viewport/ui/ControlPopover.h"
#include "viewport/ui/ExactWindowField.h"
#include "workspace/Workspace.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QFrame>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using Handle = WindowBarModel::Handle;

// The order counts twice: assistive technology gets the maximum as child 0, and paintEvent() draws
// the minimum last, so it lies on top where the two marks overlap.
constexpr std::array<Handle, 2> handlesTopDown{Handle::maximum, Handle::minimum};
constexpr double borderWidth = 0.75;

// A stroke of the given width drawn inside a rectangle's edge.
void strokeInside(QPainter &painter, const QRectF &rectangle, const QColor &colour, double radius = 0)
{
    // A pen is centred on its path, so the path moves in by half the stroke, 0.375 for a width of
    // 0.75, and the stroke's outer side falls on the rectangle's edge. A corner radius shrinks by
    // the same amount: 1 becomes 0.625.
    const double inset = borderWidth / 2;
    QPen pen(colour, borderWidth);
    // Qt's default bevel join would cut the corners of the square strip.
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = rectangle.adjusted(inset, inset, -inset, -inset);
    if (radius > 0)
        painter.drawRoundedRect(inner, radius - inset, radius - inset);
    else
        painter.drawRect(inner);
}

// The colour map as a column one pixel wide, its first entry at the bottom.
QImage verticalStrip(Palette palette)
{
    // The loop below copies four bytes per entry with no check of its own, so a strip of any other
    // size gives a null image, and paintStrip() then draws the border alone.
    const PaletteStrip *strip = paletteGradientStrip(palette);
    if (!strip || strip->rgba.size() != PaletteStrip::bytesPerRow)
        return {};
    QImage column(1, PaletteStrip::width, QImage::Format_RGBA8888);
    const auto *entries = reinterpret_cast<const uchar *>(strip->rgba.constData());
    // Image rows run downwards while the entries run from low to high. With a width of 4, row 0
    // would take entry 3 and row 3 would take entry 0.
    for (int row = 0; row < PaletteStrip::width; ++row) {
        const uchar *entry = entries + 4 * (PaletteStrip::width - 1 - row);
        std::copy(entry, entry + 4, column.scanLine(row));
    }
    return column;
}

// One handle of the bar as a slider for assistive technology. It lives as
// long as the column's own interface, which deletes it.
class HandleSlider final : public QAccessibleInterface, public QAccessibleValueInterface
{
public:
    HandleSlider(IntensityWindowColumn *column, Handle handle) : column_(column), handle_(handle) {}

    // A client may hold this interface longer than the column lives. The guarded pointer is null
    // by then, and the methods answer with empty or zero values.
    bool isValid() const override { return column_ != nullptr; }
    // No QObject stands behind a single handle, so the window and the parent are found through the
    // column instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return column_ ? column_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(column_); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    // Name and value are built from the model at each call, so nothing here has to be told when
    // the title or the window changes.
    QString text(QAccessible::Text kind) const override
    {
        if (!column_)
            return {};
        const IntensityWindowControl &bar = column_->bar();
        switch (kind) {
        case QAccessible::Name:
            return bar.model().sliderLabel(handle_, bar.paneTitle());
        case QAccessible::Value:
            return WindowBarModel::sliderValueText(bar.model().value(handle_).value);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    // Both sliders report the whole column in screen coordinates, not the place of their own mark.
    QRect rect() const override
    {
        if (!column_)
            return {};
        return QRect(column_->mapToGlobal(QPoint(0, 0)), column_->size());
    }
    QAccessible::Role role() const override { return QAccessible::Slider; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !column_ || !column_->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the result is a bare pointer: with two base classes, the
        // value interface lies at another address than the object's first base.
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface *>(this) : nullptr;
    }

    QVariant currentValue() const override
    {
        return column_ ? column_->bar().model().value(handle_).value : 0.0;
    }
    // Takes the same path into the model as a number typed into the field, see refreshField().
    void setCurrentValue(const QVariant &value) override
    {
        if (column_)
            column_->bar().model().setValue(handle_, Decimal(value.toDouble()));
    }
    QVariant maximumValue() const override { return column_ ? column_->bar().model().scale().upper : 0.0; }
    QVariant minimumValue() const override { return column_ ? column_->bar().model().scale().lower : 0.0; }
    QVariant minimumStepSize() const override
    {
        if (!column_)
            return 0.0;
        const ClosedRange scale = column_->bar().model().scale();
        // One step is a hundredth of the scale: from -1000 to 3000 it is 40.
        return (scale.upper - scale.lower) / 100;
    }

private:
    QPointer<IntensityWindowColumn> column_;
    Handle handle_;
};

// The column's own interface, a group with the two handle sliders as children. It makes and
// registers both sliders when built, finds its children by pointer and deletes them by id.
class ColumnAccessible final : public QAccessibleWidget
{
public:
    explicit ColumnAccessible(IntensityWindowColumn *column) : QAccessibleWidget(column, QAccessible::Grouping)
    {
        for (const Handle handle : handlesTopDown) {
            auto *slider = new HandleSlider(column, handle);
            // Registering hands the slider to Qt's registry, which is why the destructor goes
            // through the registry and does not delete the pointers itself.
            ids_.push_back(QAccessible::registerAccessibleInterface(slider));
            sliders_.push_back(slider);
        }
    }
    // By id: at exit the registry may have deleted the sliders already, and
    // then an id names nothing.
    ~ColumnAccessible() override
    {
        for (const QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(sliders_.size()); }
    QAccessibleInterface *child(int index) const override
    {
        // Index 0 is the maximum and 1 the minimum, after handlesTopDown; any other index gives
        // null.
        return index >= 0 && index < int(sliders_.size()) ? sliders_[std::size_t(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto found = std::find(sliders_.begin(), sliders_.end(), child);
        return found == sliders_.end() ? -1 : int(found - sliders_.begin());
    }
    // Both sliders cover the whole column, so a point could not tell one from the other.
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

private:
    std::vector<QAccessibleInterface *> sliders_;
    std::vector<QAccessible::Id> ids_;
};

// Qt offers objects of other classes here too. The null answer for them lets it go on to its other
// factories.
QAccessibleInterface *columnAccessibleFactory(const QString &, QObject *object)
{
    if (auto *column = qobject_cast<IntensityWindowColumn *>(object))
        return new ColumnAccessible(column);
    return nullptr;
}

void installColumnAccessibility()
{
    // The initializer of a local static runs once, so the factory is installed with the first
    // column and later columns find it in place.
    static const bool installed = [] {
        QAccessible::installFactory(&columnAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// --- The column -------------------------------------------------------------------

IntensityWindowColumn::IntensityWindowColumn(IntensityWindowControl &bar) : QWidget(&bar), bar_(bar)
{
    // Done before anyone can ask for this column's interface; otherwise Qt would make a plain
    // widget interface without the sliders.
    installColumnAccessibility();
    // Presses fall through to the bar beneath, whose handlers then get them in the bar's
    // coordinates.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// The places of the marks depend on the column's height, so the model has to know it at once. The
// bar is repainted, not the column, because the bar draws the strip.
void IntensityWindowColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    bar_.model().setColumnSize(size());
    bar_.update();
}

// --- The bar ----------------------------------------------------------------------

IntensityWindowControl::IntensityWindowControl(Workspace &workspace, const CTWindowLibrary &library, Pane pane,
                                               Palette palette, const QString &paneTitle, bool onLightBackground,
                                               std::optional<bool> anatomical, QWidget *parent)
    : QWidget(parent), workspace_(&workspace), library_(library), model_(workspace, pane, anatomical),
      palette_(palette), paneTitle_(paneTitle), onLightBackground_(onLightBackground)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // With this policy Qt delivers right presses to mousePressEvent() and does not pass a context
    // menu request on to the parent.
    setContextMenuPolicy(Qt::PreventContextMenu);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    maximumField_ = new ExactWindowField(model_.fieldLabel(Handle::maximum, paneTitle_), this);
    column_ = new IntensityWindowColumn(*this);
    minimumField_ = new ExactWindowField(model_.fieldLabel(Handle::minimum, paneTitle_), this);
    for (ExactWindowField *field : {maximumField_, minimumField_}) {
        // Hidden numbers keep their place.
        QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Without this the column, the one item with a stretch factor, would grow into the gap and
        // the marks would shift.
        policy.setRetainSizeWhenHidden(true);
        field->setSizePolicy(policy);
    }
    stack->addWidget(maximumField_, 0, Qt::AlignLeft);
    stack->addWidget(column_, 1, Qt::AlignLeft);
    stack->addWidget(minimumField_, 0, Qt::AlignLeft);

    connect(&workspace, &Workspace::willChange, this, &IntensityWindowControl::scheduleRefresh);
    // The emission unit and the accent colour follow the preferences.
    connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this,
            &IntensityWindowControl::scheduleRefresh);
    // Comes last because it fills both fields, which have to exist by now.
    refresh();
}

// Left to ~QWidget, the popover would be deleted as a child only after this class's members are
// gone.
IntensityWindowControl::~IntensityWindowControl()
{
    // The pop-up reports its closing to the model, which goes first.
    delete popover_;
}

ExactWindowField *IntensityWindowControl::field(Handle handle) const
{
    return handle == Handle::maximum ? maximumField_ : minimumField_;
}

// A repaint is enough, as the numbers do not depend on the colour map. An open palette menu reads
// the new value through its callback.
void IntensityWindowControl::setColourMap(Palette palette)
{
    palette_ = palette;
    update();
}

// The title is part of the fields' labels, so they are configured anew.
void IntensityWindowControl::setPaneTitle(const QString &title)
{
    paneTitle_ = title;
    refresh();
}

void IntensityWindowControl::setOnLightBackground(bool light)
{
    onLightBackground_ = light;
    refresh();
}

void IntensityWindowControl::setTextVisible(bool visible)
{
    textVisible_ = visible;
    for (ExactWindowField *field : {maximumField_, minimumField_}) {
        // Ends an open edit before its field disappears, so a half-typed number is not left behind
        // in a hidden field.
        if (!visible)
            field->cancelEditing();
        field->setVisible(visible);
    }
}

void IntensityWindowControl::scheduleRefresh()
{
    refreshSoon_.schedule();
}

// Does nothing once the workspace is gone, so the last numbers stay. Otherwise the model is
// refreshed first, since all that follows reads from it, and the identity is compared before the
// fields get new values.
void IntensityWindowControl::refresh()
{
    if (!workspace_)
        return;
    model_.refresh();
    const std::optional<QUuid> identity = model_.fieldIdentity();
    // Also true when a volume arrives where there was none, or leaves, because one side of the
    // comparison is then empty.
    if (identity != fieldIdentity_) {
        // Another volume: an edit of the old one's value ends unapplied.
        maximumField_->cancelEditing();
        minimumField_->cancelEditing();
        fieldIdentity_ = identity;
    }
    refreshField(Handle::maximum);
    refreshField(Handle::minimum);
    update();
}

// Builds the field's whole configuration anew each time, then fits the field's width to the number
// it shows.
void IntensityWindowControl::refreshField(Handle handle)
{
    ExactWindowField *field = this->field(handle);
    const QString display = model_.numberText(handle, locale());
    const QPointer<Workspace> workspace = workspace_;
    const Pane pane = model_.pane();
    ExactWindowEntry::Configuration configuration;
    configuration.display = display;
    configuration.value = model_.value(handle);
    configuration.label = model_.fieldLabel(handle, paneTitle_);
    configuration.locale = locale();
    configuration.darkInk = onLightBackground_;
    // Needs no more than the workspace and the pane, so it captures these and not the bar.
    configuration.activate = [workspace, pane] {
        if (workspace)
            workspace->focus(pane);
    };
    QPointer<IntensityWindowControl> bar = this;
    // The handle is captured by value, so each field changes its own end of the window.
    configuration.apply = [bar, handle](Decimal value) {
        if (bar && bar->workspace_)
            bar->model_.setValue(handle, value);
    };
    field->setConfiguration(std::move(configuration));
    const QFontMetricsF metrics(field->font());
    // A text 50.2 wide with 3 of padding on each side needs 56.2, so the field gets 57; rounding
    // down could clip the last digit. A text 20.5 wide needs 27 and gets the minimum of 40.
    const double advance = metrics.horizontalAdvance(display) + 2 * fieldPadding;
    field->setFixedSize(std::max(fieldMinimumWidth, int(std::ceil(advance))), fieldHeight);
}

// Also picks up what none of the connected signals reports, such as a changed locale or font, both
// of which refreshField() reads.
void IntensityWindowControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// --- Painting -----------------------------------------------------------------------

void IntensityWindowControl::paintEvent(QPaintEvent *)
{
    if (!workspace_)
        return;
    // Set before columnHeight() and the marks are read, so that strip and marks are drawn for the
    // same height.
    model_.setColumnSize(column_->size());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF column = column_->geometry();
    const double h = model_.columnHeight();
    // Centred in the column: (24 - 10) / 2 puts the strip 7 in from the column's left edge.
    const QRectF strip(column.left() + (column.width() - stripWidth) / 2, column.top(), stripWidth, h);
    paintStrip(painter, strip);
    for (const Handle handle : handlesTopDown)
        paintMark(painter, handle, column.topLeft());
}

void IntensityWindowControl::paintStrip(QPainter &painter, const QRectF &strip)
{
    if (model_.isCT()) {
        // Runs from bottom to top, so stop 0, black, lies at the low end, as the first entry of a
        // colour map does.
        QLinearGradient ramp(strip.bottomLeft(), strip.topLeft());
        ramp.setColorAt(0, Qt::black);
        ramp.setColorAt(1, Qt::white);
        painter.fillRect(strip, ramp);
    } else if (const QImage colours = verticalStrip(palette_); !colours.isNull()) {
        // Stretches the image, one pixel wide, over the full strip.
        painter.drawImage(strip, colours);
    }
    const QColor border = onLightBackground_ ? QColor::fromRgbF(0, 0, 0, 0.65f) : QColor::fromRgbF(1, 1, 1, 0.7f);
    // The border lies inside the strip's edge, so it is drawn after the fill, which would
    // otherwise cover it.
    strokeInside(painter, strip, border);
}

void IntensityWindowControl::paintMark(QPainter &painter, Handle handle, QPointF columnOrigin)
{
    const auto centre = model_.markCentre(handle);
    if (!centre)
        return;
    // A value far outside the scale has its mark far outside the bar: not
    // drawn, and no huge coordinate reaches the painter.
    const double reach = height() + markHeight;
    // In a bar 300 high the fields and gaps take 42, which leaves a column of 258. The limit is
    // then 304 + 258 = 562, above or below the column's top; marks nearer than that but outside
    // the bar are simply clipped.
    if (std::abs(centre->y()) > reach + model_.columnHeight())
        return;
    // The model's centre is relative to the column, so the column's origin is added to get the
    // bar's coordinates.
    const QRectF mark(columnOrigin.x() + centre->x() - markWidth / 2, columnOrigin.y() + centre->y() - markHeight / 2,
                      markWidth, markHeight);
    const QColor fill = handle == Handle::maximum ? currentAccentColor() : QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    QPainterPath shape;
    shape.addRoundedRect(mark, 1, 1);
    painter.fillPath(shape, fill);
    strokeInside(painter, mark, QColor::fromRgbF(0, 0, 0, 0.9f), 1);
}

// --- Pointer ------------------------------------------------------------------------

void IntensityWindowControl::mousePressEvent(QMouseEvent *event)
{
    // The margin of 3 is smaller than the spacing of 5, so the grown area stays clear of the
    // number fields. A press in the margin above the column reaches the model with a negative
    // position.
    const QRect input = column_->geometry().adjusted(-inputMargin, -inputMargin, inputMargin, inputMargin);
    if (!workspace_ || !input.contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->accept();
    // Tested before the left button, because a Control-click can arrive as a left press and would
    // otherwise start a drag.
    if (WindowBarModel::isContextClick(event->button(), event->modifiers())) {
        model_.openMenu();
        openPopover();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    model_.setColumnSize(column_->size());
    // Kept in the bar's coordinates for the drag, while the model gets the press relative to the
    // column. With the column at 16 + 5 = 21, a press at 71 reaches the model as 50.
    pressY_ = event->position().y();
    model_.press(pressY_ - column_->y());
    update();
}

void IntensityWindowControl::mouseMoveEvent(QMouseEvent *event)
{
    if (!workspace_ || !model_.dragging()) {
        event->ignore();
        return;
    }
    event->accept();
    // The whole distance since the press, not since the last move. Both positions are in the bar's
    // coordinates, so the column's offset cancels out: from 71 to 81 is 10.
    model_.drag(event->position().y() - pressY_);
}

void IntensityWindowControl::mouseReleaseEvent(QMouseEvent *event)
{
    // A release with no drag under way is left to the parent.
    if (!model_.dragging()) {
        event->ignore();
        return;
    }
    event->accept();
    model_.release();
}

// --- Popover ------------------------------------------------------------------------

void IntensityWindowControl::openPopover()
{
    // At most one popover exists. The pointer is null when there is none, and deleting null does
    // nothing.
    delete popover_;
    QPointer<IntensityWindowControl> bar = this;
    auto *popup = new ControlPopover(this, [bar] {
        if (bar)
            bar->model_.closeMenu();
    });
    auto *layout = new QVBoxLayout(popup);
    // The popup takes the size of its content and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (model_.isCT()) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(makeCTMenu(popup));
    } else {
        layout->setContentsMargins(6, 6, 6, 6);
        layout->setSpacing(5);
        layout->addWidget(makeEmissionMenu(popup));
    }
    popover_ = popup;
    // The column's rectangle in screen coordinates, given before the popup is shown so that it
    // does not first appear somewhere else.
    popup->place(QRect(column_->mapToGlobal(QPoint(0, 0)), column_->size()));
    popup->show();
}

void IntensityWindowControl::closePopover()
{
    if (popover_)
        popover_->close(); // deleted on close
    // Told even when no popover is open. With one open, the model may hear of the closing twice,
    // from the popup's callback and from here.
    model_.closeMenu();
}

// The presets are read when the menu is built, so a change in the library shows at the next
// opening.
QWidget *IntensityWindowControl::makeCTMenu(QWidget *popup)
{
    const std::vector<CTWindowPreset> presets = WindowBarModel::menuPresets(library_);
    QPointer<IntensityWindowControl> bar = this;
    return new CTWindowPresetMenu(model_.selectedPreset(presets), presets, {}, {},
                                  [bar](const CTWindowPreset &preset) {
                                      if (!bar || !bar->workspace_)
                                          return;
                                      // Comes before the closing: the preset is a reference that
                                      // may belong to the menu, and closing deletes the popover
                                      // with its contents.
                                      bar->model_.choosePreset(preset);
                                      bar->closePopover();
                                  },
                                  popup);
}

QWidget *IntensityWindowControl::makeEmissionMenu(QWidget *popup)
{
    auto *content = new QWidget(popup);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    QPointer<IntensityWindowControl> bar = this;
    // Asked once, when the menu is built; an open menu does not gain or lose the button.
    if (model_.offersClearFusion()) {
        auto *clear = new QPushButton(QStringLiteral("Clear Fusion"), content);
        clear->setFlat(true);
        clear->setStyleSheet(QStringLiteral("QPushButton { padding: 6px; text-align: left; }"));
        connect(clear, &QPushButton::clicked, this, [bar] {
            if (!bar || !bar->workspace_)
                return;
            // Closed first, so the menu does not stand open with an offer that no longer holds.
            bar->closePopover();
            bar->model_.clearFusion();
        });
        stack->addWidget(clear, 0, Qt::AlignLeft);
        auto *divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        stack->addWidget(divider);
    }
    // A chosen map goes to the model alone. The bar's own palette_ changes only when the host
    // calls setColourMap(), so strip and menu show what the host reports.
    stack->addWidget(new PaletteMenu(
        [bar] { return bar ? bar->palette_ : Palette::bw; },
        [bar](Palette colourMap) {
            if (bar && bar->workspace_)
                bar->model_.setPalette(colourMap);
        },
        [bar] {
            if (bar)
                bar->closePopover();
        },
        content));
    return content;
}
