#pragma once

// The narrow vertical bar beside an image pane that shows and changes how the
// pane maps values to grey levels or colours: the CT window on a black-to-white
// strip, or the emission range on a strip of the pane's colour map. The upper
// value stands above the strip and the lower one below it, each a
// click-to-edit number; two marks on the strip show them and a drag on the
// strip moves the nearer one; a right click or a Control-click on the strip
// opens the CT presets, or "Clear Fusion" and the colour maps.
//
// Every decision is WindowBarModel's; the bar lays out, paints and forwards
// events. It follows the workspace after each announced change, on the next
// turn of the event loop (announcements come before the value is stored).

#include "platform/ui/CoalescedRefresh.h"
#include "pane/Pane.h"
#include "preferences/Palette.h"
#include "viewport/WindowBarModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class CTWindowLibrary;
class QPainter;
class ExactWindowField;
class IntensityWindowControl;
class Workspace;

// The place of the strip in the bar's layout. The bar paints the strip and
// its marks (the marks stand just outside the column) and takes the pointer
// over the column grown by a margin; to assistive technology the column is
// two sliders, the maximum first.
class IntensityWindowColumn : public QWidget
{
    Q_OBJECT

public:
    static constexpr int width = 24;

    explicit IntensityWindowColumn(IntensityWindowControl &bar);
    IntensityWindowControl &bar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    IntensityWindowControl &bar_;
};

class IntensityWindowControl : public QWidget
{
public:
    using Handle = WindowBarModel::Handle;

    static constexpr int spacing = 5;
    static constexpr double stripWidth = 10;
    static constexpr double markWidth = 21;
    static constexpr double markHeight = 4;
    static constexpr int fieldHeight = 16;
    static constexpr int fieldMinimumWidth = 40;
    // Around the text of a number, left and right.
    static constexpr int fieldPadding = 3;
    // Around the column, the area that takes presses.
    static constexpr int inputMargin = 3;

    // The workspace and the library must outlive the bar. palette is the
    // colour map the pane shows; anatomical as for WindowBarModel.
    IntensityWindowControl(Workspace &workspace, const CTWindowLibrary &library, Pane pane, Palette palette,
                           const QString &paneTitle, bool onLightBackground,
                           std::optional<bool> anatomical = std::nullopt, QWidget *parent = nullptr);
    ~IntensityWindowControl() override;

    WindowBarModel &model() { return model_; }
    const WindowBarModel &model() const { return model_; }
    Palette colourMap() const { return palette_; }
    QString paneTitle() const { return paneTitle_; }
    bool onLightBackground() const { return onLightBackground_; }
    bool textVisible() const { return textVisible_; }

    // The host passes the pane's current colour map, title, background and
    // whether the pane shows its texts.
    void setColourMap(Palette palette);
    void setPaneTitle(const QString &title);
    void setOnLightBackground(bool light);
    // Off: the numbers are neither drawn, clickable nor announced, and keep
    // their space; the strip, the drag and the popover still work.
    void setTextVisible(bool visible);

    ExactWindowField *field(Handle handle) const;
    IntensityWindowColumn *column() const { return column_; }
    // The open popover, or null.
    QWidget *popover() const { return popover_; }

    // Follows the workspace now (the announced changes call it later).
    void refresh();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRefresh();
    void refreshField(Handle handle);
    void openPopover();
    void closePopover();
    void paintStrip(QPainter &painter, const QRectF &strip);
    void paintMark(QPainter &painter, Handle handle, QPointF columnOrigin);
    QWidget *makeCTMenu(QWidget *popup);
    QWidget *makeEmissionMenu(QWidget *popup);

    QPointer<Workspace> workspace_;
    const CTWindowLibrary &library_;
    WindowBarModel model_;
    Palette palette_;
    QString paneTitle_;
    bool onLightBackground_;
    bool textVisible_ = true;
    CoalescedRefresh refreshSoon_{this, [this] { refresh(); }};
    std::optional<QUuid> fieldIdentity_;
    ExactWindowField *maximumField_ = nullptr;
    ExactWindowField *minimumField_ = nullptr;
    IntensityWindowColumn *column_ = nullptr;
    QPointer<QWidget> popover_;
    double pressY_ = 0;
};
