/*
 * Turns workspace values into positions on a vertical strip and drags on that strip back into
 * workspace values. Values are read afresh from the workspace on each call, and isCT picks between
 * the CT window and the emission range for reading, scaling and writing alike. A drag runs press,
 * drag, release: press records the handle, its value and the span, drag works from these, and
 * release ends it. setColumnSize has to be called with the real layout before positions mean
 * anything.
 */
#include "viewport/WindowBarModel.h"

#include "base/TextFormat.h"
#include "pane/CTWindowLibrary.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <cmath>

WindowBarModel::WindowBarModel(Workspace &workspace, Pane pane, std::optional<bool> anatomical)
    : workspace_(workspace), pane_(pane), anatomical_(anatomical)
{
}

PaneIntensity WindowBarModel::intensity() const
{
    return workspace_.intensity(pane_);
}

// A kind fixed at construction wins over the pane's role. Without one, the answer can change
// between two calls when the role changes.
bool WindowBarModel::isCT() const
{
    if (anatomical_)
        return *anatomical_;
    return workspace_.role(pane_) == Pane::anatomy;
}

QString WindowBarModel::unit() const
{
    return isCT() ? QStringLiteral("HU") : workspace_.emissionDisplayUnit();
}

Decimal WindowBarModel::value(Handle handle) const
{
    const PaneIntensity current = intensity();
    const ClosedRange range = isCT() ? current.windowRange() : current.emission;
    return Decimal(handle == Handle::maximum ? range.upper : range.lower);
}

// Growth here is not stored: a window of -1200 to 400 gives -1200 to 3071 for this call, and only
// refresh makes the wider span permanent.
ClosedRange WindowBarModel::scale() const
{
    if (!isCT())
        return {0, double(workspace_.emissionWindowLimit())};
    // A damaged saved workspace may hold a window that is not finite: such an
    // end would stretch the span for the rest of the bar's life.
    ClosedRange span = huScale_;
    const ClosedRange window = intensity().windowRange();
    for (const double end : {window.lower, window.upper}) {
        if (!std::isfinite(end))
            continue;
        span.lower = std::min(span.lower, end);
        span.upper = std::max(span.upper, end);
    }
    return span;
}

// scale() already starts from huScale_, so storing its result can widen the span but not narrow
// it. The emission scale is read from the workspace each time and needs no memory.
void WindowBarModel::refresh()
{
    if (isCT())
        huScale_ = scale();
}

std::optional<ClosedRange> WindowBarModel::usableScale() const
{
    const ClosedRange span = scale();
    const double width = span.upper - span.lower;
    // Written as a negated comparison so that a NaN width is refused too, along with zero and
    // reversed spans.
    if (!(width > 0) || !std::isfinite(width))
        return std::nullopt;
    return span;
}

// The floor keeps drag from dividing by zero. It also applies before the first layout, when a
// default QSizeF has a height of -1.
double WindowBarModel::columnHeight() const
{
    const double height = columnSize_.height();
    return height >= 1 ? height : 1; // also for a NaN height
}

std::optional<double> WindowBarModel::y(double value) const
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double h = columnHeight();
    const auto span = usableScale();
    if (!span)
        return h;
    // On a scale of 0 to 20 and a column 200 high, 5 sits at (1 - 0.25) * 200 = 150. Values
    // outside the scale are not clamped: 25 gives -50, above the column.
    const double position = (1 - (value - span->lower) / (span->upper - span->lower)) * h;
    if (!std::isfinite(position))
        return std::nullopt;
    return position;
}

std::optional<QPointF> WindowBarModel::markCentre(Handle handle) const
{
    const auto position = y(value(handle).value);
    if (!position)
        return std::nullopt;
    // y grows downwards, so the negative offset moves the maximum's mark up and the positive one
    // moves the minimum's mark down.
    const double offset = handle == Handle::maximum ? -markOffset : markOffset;
    return QPointF(columnSize_.width() / 2, *position + offset);
}

WindowBarModel::Handle WindowBarModel::press(double pressY)
{
    const auto upper = y(value(Handle::maximum).value);
    const auto lower = y(value(Handle::minimum).value);
    // With marks at 40 and 160 the midpoint is 100: a press at 100 takes the maximum, one at 130
    // the minimum. If only one edge has a position, that position serves as the midpoint; if
    // neither has, the maximum is taken.
    std::optional<double> mid;
    if (upper && lower)
        mid = (*upper + *lower) / 2;
    else
        mid = upper ? upper : lower;
    const Handle handle = !mid || *mid >= pressY ? Handle::maximum : Handle::minimum;
    workspace_.focus(pane_);
    // All three drag fields must be set before drag(0) below, which reads them. The span is frozen
    // here so that a scale growing during the drag does not change how far a given travel moves
    // the value.
    dragging_ = handle;
    initialValue_ = value(handle);
    const ClosedRange span = scale();
    dragSpan_ = span.upper - span.lower;
    // The press is the drag's first step: without movement it sets the
    // handle to the value it has.
    drag(0);
    return handle;
}

void WindowBarModel::drag(double translation)
{
    if (!dragging_ || !initialValue_.isFinite() || !std::isfinite(translation))
        return;
    const auto span = usableScale();
    if (!span)
        return;
    // The travel counts from the press, not from the previous step, so repeated calls do not add
    // up. With a span of 20, a height of 200 and a start at 5, a travel of 30 down gives 5 - 0.15
    // * 20 = 2.
    const double d = translation / columnHeight();
    Decimal next = initialValue_ - Decimal(d * dragSpan_);
    // The limits come from the current scale, not from the span stored at the press.
    next = std::max(next, Decimal(span->lower));
    next = std::min(next, Decimal(span->upper));
    setValue(*dragging_, next);
}

// The start value and span keep their last contents; drag ignores them once no handle is held.
void WindowBarModel::release()
{
    dragging_.reset();
}

void WindowBarModel::setValue(Handle handle, Decimal value)
{
    const bool upper = handle == Handle::maximum;
    if (isCT()) {
        workspace_.moveCTWindowEdge(upper, pane_, value.value);
        return;
    }
    if (upper)
        workspace_.setEmissionUpper(value.value, pane_);
    else
        workspace_.setEmissionLower(value.value, pane_);
}

QString WindowBarModel::numberText(Handle handle, const QLocale &locale) const
{
    QLocale plain = locale;
    // The flag is added to the options the locale already has, on a copy, so the caller's locale
    // stays unchanged. In an English locale 1234.5 reads "1234.50", not "1,234.50".
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(signlessZero(value(handle).value, 2), 'f', 2);
}

QString WindowBarModel::fieldLabel(Handle handle, const QString &paneTitle) const
{
    const QString edge = handle == Handle::maximum ? QStringLiteral(" max ") : QStringLiteral(" min ");
    return paneTitle + edge + unit();
}

QString WindowBarModel::sliderLabel(Handle handle, const QString &paneTitle) const
{
    const QString edge = handle == Handle::maximum ? QStringLiteral(" maximum ") : QStringLiteral(" minimum ");
    return paneTitle + edge + unit();
}

QString WindowBarModel::sliderValueText(double value)
{
    return formatFixed(value, 2);
}

// Nothing when no such volume is loaded.
std::optional<QUuid> WindowBarModel::fieldIdentity() const
{
    const std::shared_ptr<Volume> shown = isCT() ? workspace_.anatomy() : workspace_.nuclear();
    if (!shown)
        return std::nullopt;
    return shown->id;
}

// Other modifiers held together with Control do not matter, since only that flag is tested.
bool WindowBarModel::isContextClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (button == Qt::RightButton)
        return true;
    return button == Qt::LeftButton && modifiers.testFlag(Qt::ControlModifier);
}

void WindowBarModel::openMenu()
{
    workspace_.focus(pane_);
    menuOpen_ = true;
}

std::vector<CTWindowPreset> WindowBarModel::menuPresets(const CTWindowLibrary &library)
{
    std::vector<CTWindowPreset> presets = CTWindowPreset::standard();
    presets.insert(presets.end(), library.saved().begin(), library.saved().end());
    return presets;
}

// Nothing when the pane's setting matches none of the presets passed in, so pass the same list the
// menu shows.
std::optional<QString> WindowBarModel::selectedPreset(const std::vector<CTWindowPreset> &presets) const
{
    return intensity().anatomicalSetting.matchingPresetName(presets);
}

// The preset's window holds the width in x and the level in y. The menu still counts as open while
// the workspace applies them.
void WindowBarModel::choosePreset(const CTWindowPreset &preset)
{
    workspace_.applyCTWindow(pane_, preset.name, preset.window.x, preset.window.y);
    menuOpen_ = false;
}

bool WindowBarModel::offersClearFusion() const
{
    return workspace_.showsFusion(pane_);
}

// The flag drops first, so the menu already counts as closed while the workspace clears the
// fusion.
void WindowBarModel::clearFusion()
{
    menuOpen_ = false;
    workspace_.clearFusion(pane_);
}

void WindowBarModel::setPalette(Palette palette)
{
    workspace_.setPalette(palette, pane_);
}
