#pragma once

// The decisions of a pane's window/level bar, apart from drawing: which kind
// of bar it is, the scale its strip covers, where the two handle marks sit,
// what a drag on the strip does, the texts of its fields and sliders, and what
// its popover offers. The workspace owns every value; the bar keeps only the
// span of CT values it has shown and the drag in progress.
//
// The CT bar shows the pane's CT window as its lower and upper edge in HU;
// the emission bar the pane's emission display range. Both change values
// through setValue only, so the fields, the sliders and the drag reach the
// workspace the same way. Main thread only.

#include "pane/CTWindowPreset.h"
#include "pane/Pane.h"
#include "pane/PaneIntensity.h"
#include "preferences/Decimal.h"
#include "preferences/Palette.h"

#include <QLocale>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

class CTWindowLibrary;
class Workspace;

class WindowBarModel
{
public:
    enum class Handle { minimum, maximum };

    // The span every CT bar covers at first: air to dense bone.
    static constexpr ClosedRange initialHUScale{-1024, 3071};
    // How far each mark sits outside the window it bounds.
    static constexpr double markOffset = 2;

    // anatomical: true a CT bar, false an emission bar, absent decided by the
    // pane's role each time it is asked. The workspace must outlive the model.
    WindowBarModel(Workspace &workspace, Pane pane, std::optional<bool> anatomical = std::nullopt);

    Workspace &workspace() const { return workspace_; }
    Pane pane() const { return pane_; }

    // --- What the bar shows -----------------------------------------------------

    bool isCT() const;
    // "HU", or the emission display unit.
    QString unit() const;
    // The CT window's edges, or the emission range's bounds as stored.
    Decimal value(Handle handle) const;
    // lo … hi of the strip: the CT bar's span grown to hold the current window
    // (ends that are not finite left out), or 0 … the emission window limit.
    ClosedRange scale() const;
    ClosedRange huScale() const { return huScale_; }
    // The bar was shown or the workspace changed: a CT bar's span grows to
    // hold the pane's window. It never shrinks.
    void refresh();

    // --- Layout -----------------------------------------------------------------

    // The size of the strip column at the last layout.
    void setColumnSize(QSizeF size) { columnSize_ = size; }
    QSizeF columnSize() const { return columnSize_; }
    // The column's height, at least 1.
    double columnHeight() const;
    // Down from the column's top: hi at 0, lo at the bottom. Nothing for a
    // value or a result that is not finite. On an emission scale without a
    // positive finite width every value sits at the bottom.
    std::optional<double> y(double value) const;
    // The centre of a handle's mark, just outside the window: above the upper
    // edge, below the lower one. Nothing when the value has no position.
    std::optional<QPointF> markCentre(Handle handle) const;

    // --- Dragging on the strip --------------------------------------------------

    // A press at a y of the column: focuses the pane and grabs the handle on
    // the press's side of the midpoint between the two marks (maximum at the
    // midpoint itself). A drag then moves the value by the travel, not to the
    // press point.
    Handle press(double y);
    // The vertical travel since the press (down positive). Sets the grabbed
    // handle's value, kept within the scale. Ignored without a press, without
    // a finite start value, and on a scale without a positive finite width.
    void drag(double translation);
    void release();
    std::optional<Handle> dragging() const { return dragging_; }
    Decimal initialValue() const { return initialValue_; }
    double dragSpan() const { return dragSpan_; }

    // The one path of every change: a CT edge through moveCTWindowEdge, an
    // emission bound through setEmissionUpper / setEmissionLower. The value
    // goes as it is; the workspace keeps the values in order.
    void setValue(Handle handle, Decimal value);

    // --- Texts ------------------------------------------------------------------

    // Two fraction digits in the locale, no grouping: "40.00", "2,50".
    QString numberText(Handle handle, const QLocale &locale) const;
    // "CT Only max HU".
    QString fieldLabel(Handle handle, const QString &paneTitle) const;
    // "PET Only maximum SUVbw".
    QString sliderLabel(Handle handle, const QString &paneTitle) const;
    // Two fraction digits with a full stop whatever the locale: "7.00".
    static QString sliderValueText(double value);
    // The identity of the shown volume (the anatomy for a CT bar, the emission
    // volume otherwise); a change ends an edit in progress.
    std::optional<QUuid> fieldIdentity() const;

    // --- Context click and popover ----------------------------------------------

    // A right press, or a left press with Control, opens the popover; every
    // other press drags.
    static bool isContextClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // Focuses the pane, then opens.
    void openMenu();
    void closeMenu() { menuOpen_ = false; }
    bool menuOpen() const { return menuOpen_; }

    // The CT popover: the built-in presets, then the saved ones.
    static std::vector<CTWindowPreset> menuPresets(const CTWindowLibrary &library);
    // The preset to mark among them for the pane's window.
    std::optional<QString> selectedPreset(const std::vector<CTWindowPreset> &presets) const;
    // Applies the preset to the pane and closes.
    void choosePreset(const CTWindowPreset &preset);
    // The emission popover offers "Clear Fusion" only while the pane fuses.
    bool offersClearFusion() const;
    // Closes, then clears the pane's fusion.
    void clearFusion();
    void setPalette(Palette palette);

private:
    PaneIntensity intensity() const;
    // lo … hi when hi − lo is positive and finite.
    std::optional<ClosedRange> usableScale() const;

    Workspace &workspace_;
    Pane pane_;
    std::optional<bool> anatomical_;
    ClosedRange huScale_ = initialHUScale;
    QSizeF columnSize_;
    bool menuOpen_ = false;
    std::optional<Handle> dragging_;
    Decimal initialValue_;
    double dragSpan_ = 0;
};
