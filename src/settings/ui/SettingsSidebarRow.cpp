/*
 * A sidebar button that draws its own plate, focus frame, symbol and title for one settings page.
 * Selection is a separate flag set from outside through setSelected(); a click does not change it
 * here. The same flag drives the painting and the state reported to assistive technology, which
 * reaches the row through an accessibility factory installed by the first row constructed.
 */
#include "settings/ui/SettingsSidebarRow.h"

#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <mutex>

namespace {

// The row as assistive technology sees it: a button named by its title that
// is selectable, and selected while its page shows.
class SidebarRowAccessible final : public QAccessibleWidget
{
public:
    explicit SidebarRowAccessible(SettingsSidebarRow *row) : QAccessibleWidget(row, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->isSelected();
        return state;
    }

    // The press action is listed here and handled in doAction(); the two have to stay in step.
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }

    void doAction(const QString &action) override
    {
        if (action == pressAction())
            row()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    SettingsSidebarRow *row() const { return static_cast<SettingsSidebarRow *>(widget()); }
};

// Qt offers every object to this function by class name; null passes the object on to the other
// factories. The cast below rests on the name matching.
QAccessibleInterface *sidebarRowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(SettingsSidebarRow::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new SidebarRowAccessible(static_cast<SettingsSidebarRow *>(object));
    return nullptr;
}

void installSidebarRowAccessibleFactory()
{
    // The factory serves the whole process, so one installation covers every row.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(sidebarRowAccessible); });
}

} // namespace

SettingsSidebarRow::SettingsSidebarRow(SettingsPage page, QWidget *parent) : QAbstractButton(parent), page_(page)
{
    installSidebarRowAccessibleFactory();
    setText(rawValue(page));
    setAccessibleName(rawValue(page));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsSidebarRow::setSelected(bool selected)
{
    // Returning early keeps repeated calls from repainting and from announcing a change that did
    // not happen.
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
    QAccessible::State changed;
    // In this event the flag names the state that changed, not its new value, so it is true for
    // deselecting as well; the new value is read through state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

bool SettingsSidebarRow::showsFocusFrame() const
{
    // The window gives the first row the focus as it opens, which is no
    // move of the user's: Qt marks the window only once Tab or an arrow key
    // has moved the focus.
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QSize SettingsSidebarRow::sizeHint() const
{
    // The row is as tall as the larger of symbol and text line, plus padding above and below.
    const int content = std::max(symbolSide, fontMetrics().height());
    return {2 * padding + symbolFrame + spacing + fontMetrics().horizontalAdvance(text()), 2 * padding + content};
}

void SettingsSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor ink = selected_ ? accent : palette().color(QPalette::WindowText);
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(atOpacity(accent, plateOpacity));
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    if (showsFocusFrame()) {
        painter.setPen(QPen(atOpacity(palette().color(QPalette::WindowText), focusFrameOpacity), focusFrameWidth));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so moving in by half its width keeps the whole stroke
        // inside the row.
        const qreal inset = focusFrameWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
    }
    const QRectF frame(padding, 0, symbolFrame, height());
    // The symbol is centred in a column of fixed width, so titles line up from row to row.
    const QRectF symbol(frame.center().x() - symbolSide / 2.0, frame.center().y() - symbolSide / 2.0, symbolSide,
                        symbolSide);
    // Rendered in the current ink and at the screen's pixel ratio, so it follows the selection
    // colour and stays sharp on dense displays.
    const QImage image =
        SymbolImage::image(settingsPageSymbol(page_), symbol.size(), ink, devicePixelRatioF());
    // Without an image the column stays empty and the title keeps its place.
    if (!image.isNull())
        painter.drawImage(symbol.topLeft(), image);
    painter.setPen(ink);
    // The title gets what is left after the symbol column, the spacing and the right padding;
    // longer text ends in an ellipsis.
    const QRectF title(frame.right() + spacing, 0, width() - frame.right() - spacing - padding, height());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(title.width())));
}
