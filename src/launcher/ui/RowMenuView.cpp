/*
 * Turns menu entries into the actions of a QMenu, one kind at a time, and calls itself for
 * submenus. build makes a menu that deletes itself and passes it to fill, which also serves menus
 * that others own. Nothing here refers back to the entries once filling is done.
 */
#include "launcher/ui/RowMenuView.h"

#include "platform/PlatformText.h"
#include "platform/ui/SymbolImage.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace rowmenuview_parts {

// The desktop's red for actions that remove something.
QColor destructiveColor()
{
    return QColor::fromRgbF(1.0f, 0.231f, 0.188f);
}

// The pixmap holds 12 times ratio pixels each way, and setting the ratio before painting keeps the
// drawing in 12 by 12 units: at ratio 2 it is 24 by 24 pixels.
QIcon statusDot(const StatusRGB &color, qreal ratio)
{
    QPixmap dot(QSize(12, 12) * ratio);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(color.red, color.green, color.blue));
    painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    return QIcon(dot);
}

} // namespace rowmenuview_parts

// Appends to what the menu already holds; it does not clear it first.
void RowMenuView::fill(QMenu &menu, const std::vector<RowMenuEntry> &entries)
{
    const qreal ratio = menu.devicePixelRatioF();
    for (const RowMenuEntry &entry : entries) {
        switch (entry.kind) {
        case RowMenuEntry::Kind::divider:
            menu.addSeparator();
            break;
        case RowMenuEntry::Kind::text: {
            QAction *line = menu.addAction(buttonText(entry.title));
            line->setEnabled(false);
            break;
        }
        case RowMenuEntry::Kind::submenu: {
            QMenu *inner = menu.addMenu(buttonText(entry.title));
            fill(*inner, entry.entries);
            // Disabling the inner menu also greys its line in the outer one.
            inner->setEnabled(entry.enabled);
            break;
        }
        case RowMenuEntry::Kind::item: {
            QAction *action = menu.addAction(buttonText(entry.title));
            // An item without an action is disabled even when the entry says enabled.
            action->setEnabled(entry.enabled && entry.action);
            if (entry.color)
                action->setIcon(rowmenuview_parts::statusDot(*entry.color, ratio));
            // Comes after the colour dot, so an entry with both shows the symbol.
            if (!entry.symbol.isEmpty()) {
                const QColor color = entry.destructive ? rowmenuview_parts::destructiveColor()
                                                       : menu.palette().color(QPalette::Text);
                action->setIcon(QIcon(QPixmap::fromImage(SymbolImage::image(entry.symbol, QSizeF(14, 14), color, ratio))));
            }
            if (entry.action) {
                // A copy, because the entries may be gone by the time the item is chosen.
                const std::function<void()> run = entry.action;
                QObject::connect(action, &QAction::triggered, &menu, [run] { run(); });
            }
            break;
        }
        }
    }
}

QMenu *RowMenuView::build(const std::vector<RowMenuEntry> &entries, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The caller must not use the pointer after the menu has closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Rows"));
    fill(*menu, entries);
    return menu;
}
