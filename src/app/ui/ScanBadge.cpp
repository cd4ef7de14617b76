/*
 * Draws a small dark capsule holding a title and a down chevron, and fills its popup menu from the
 * workspace's scan choices. The constructor sets font and text before anything measures them;
 * sizeHint and paintEvent then add up the same insets, spacing and chevron side, so a change to
 * one must be matched in the other. A picked entry acts on the workspace through a guarded
 * pointer: with a choice it loads that scan into the badge's row, without one it asks for a
 * folder.
 */
#include "app/ui/ScanBadge.h"

#include "platform/ui/SymbolImage.h"
#include "platform/PlatformText.h"
#include "preferences/ui/WorkstationStyle.h"
#include "app/ScanBadgeMenu.h"
#include "workspace/Workspace.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double fontSize = 9;
constexpr double horizontalInset = 5;
constexpr double verticalInset = 2;
constexpr double spacing = 3;
constexpr double chevronSide = 7; // the small symbol scale of a 9-point text
constexpr double backgroundOpacity = 0.62;

QFont badgeFont()
{
    return workstationFont({workstationFontFamily, fontSize});
}

} // namespace

ScanBadge::ScanBadge(Workspace &workspace, int row, QWidget *parent)
    : QToolButton(parent), workspace_(&workspace), row_(row), menu_(new QMenu(this))
{
    setFont(badgeFont());
    setText(scanBadgeTitle(row));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setMenu(menu_);
    // aboutToShow fires before the popup appears, so the entries can still be replaced; the direct
    // call below fills the menu before its first opening.
    connect(menu_, &QMenu::aboutToShow, this, &ScanBadge::rebuildMenu);
    rebuildMenu();
}

void ScanBadge::rebuildMenu()
{
    // Clearing deletes the actions the menu owns and their connections with them, so repeated
    // rebuilding does not pile up handlers.
    menu_->clear();
    if (!workspace_)
        return;
    const int row = row_;
    for (const ScanBadgeEntry &entry : scanBadgeEntries(workspace_->rows().scanChoices())) {
        QAction *action = menu_->addAction(buttonText(entry.title));
        const QPointer<Workspace> workspace = workspace_;
        if (entry.choice) {
            // Copied for the handler, which runs long after this loop and its entry reference have
            // ended.
            const ScanChoice choice = *entry.choice;
            connect(action, &QAction::triggered, this, [workspace, choice, row] {
                if (workspace)
                    workspace->rows().loadComparisonRow(choice, row);
            });
        } else {
            connect(action, &QAction::triggered, this, [workspace] {
                if (workspace)
                    workspace->studies().chooseFolder(true);
            });
        }
    }
}

QSize ScanBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // A text 40 wide gives 5 * 2 + 40 + 3 + 7 = 60; rounding up below keeps a fractional advance
    // from being cut.
    const double width = horizontalInset * 2 + metrics.horizontalAdvance(text()) + spacing + chevronSide;
    const double height = verticalInset * 2 + std::max(metrics.height(), chevronSide);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void ScanBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath capsule;
    const double radius = bounds.height() / 2;
    capsule.addRoundedRect(bounds, radius, radius);
    QColor fill(Qt::black);
    fill.setAlphaF(float(backgroundOpacity));
    painter.fillPath(capsule, fill);

    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    const QRectF textRect(horizontalInset, 0, textWidth, bounds.height());
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());

    // For that 60 wide badge the chevron starts at 5 + 40 + 3 = 48 and ends at 55, which leaves
    // the right inset of 5.
    const QRectF symbolRect(horizontalInset + textWidth + spacing, (bounds.height() - chevronSide) / 2, chevronSide,
                            chevronSide);
    const QImage chevron =
        SymbolImage::image(QStringLiteral("chevron.down"), symbolRect.size(), Qt::white, devicePixelRatioF());
    // Without an image the title stands alone and the chevron's room stays empty.
    if (!chevron.isNull())
        painter.drawImage(symbolRect, chevron);
}
