/*
 * Rebuilds a row of tab buttons from the main workspace's tab state and turns clicks into changes
 * of that state. refresh() reads four flags into a TabStrip, empties the row and adds one
 * TabButton for each tab the strip lists. A click goes back through TabStrip with the callbacks of
 * tabActions(), which write to the workspace. Nothing here listens to the workspace, so whoever
 * changes its tabs has to call refresh() afterwards.
 */
#include "app/ui/ViewerTabBar.h"

#include "platform/ui/SymbolImage.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace viewertabbar {

// Either test is enough. The lightness test catches a dark palette under another theme: a window
// grey of 0.135 counts as dark, one of 0.953 as light.
bool isDark(const QWidget &widget)
{
    return StationPreferences::current().theme == QLatin1String("Dark Mode")
           || widget.palette().color(QPalette::Window).lightnessF() < 0.5;
}

// One tab of the strip: its title button and, for the oblique and export
// tabs, a close button; a rounded face when selected.
class TabButton final : public QWidget
{
public:
    // Both callbacks are moved into the buttons' connections. For a tab that is not closable,
    // close is simply dropped with the constructor's argument.
    TabButton(const ViewerTab &tab, bool selected, std::function<void()> select, std::function<void()> close,
              QWidget *parent)
        : QWidget(parent), selected_(selected)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *title = new QPushButton(tab.title, this);
        title->setFlat(true);
        title->setFont(workstationFont(workstationBody));
        title->setFixedHeight(26);
        title->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 11px; background: transparent; }"));
        title->setAccessibleName(tab.title + QStringLiteral(" tab"));
        connect(title, &QPushButton::clicked, this, std::move(select));
        row->addWidget(title);
        if (tab.closable()) {
            auto *closeButton = new QPushButton(this);
            closeButton->setFlat(true);
            closeButton->setFixedSize(26, 26);
            // The cross is rendered once, in the text colour and pixel ratio of this moment; a
            // later palette change reaches it only when the row is built again.
            closeButton->setIcon(QIcon(QPixmap::fromImage(
                SymbolImage::image(QStringLiteral("xmark"), QSize(10, 10), palette().color(QPalette::WindowText),
                                   devicePixelRatioF()))));
            closeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
            closeButton->setAccessibleName(QStringLiteral("Close ") + tab.title + QStringLiteral(" tab"));
            closeButton->setToolTip(QStringLiteral("Close ") + tab.title);
            connect(closeButton, &QPushButton::clicked, this, std::move(close));
            row->addWidget(closeButton);
        }
        setFixedHeight(26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen of width 1 is centred on its path, so the half-pixel inset makes the outline cover
        // whole pixels: on a 100 pixel wide tab the path runs from 0.5 to 99.5 and the stroke from
        // 0 to 100.
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(face, 5, 5);
        if (selected_) {
            painter.fillPath(path, isDark(*this) ? QColor::fromRgbF(0.24f, 0.24f, 0.24f) : QColor(Qt::white));
            painter.setPen(QPen(currentAccentColor(), 1));
            painter.drawPath(path);
        } else {
            QColor primary = palette().color(QPalette::WindowText);
            // A faint wash of the text colour needs no theme test: it lightens a dark bar and
            // darkens a light one.
            primary.setAlphaF(0.045f);
            painter.fillPath(path, primary);
        }
    }

private:
    bool selected_;
};

} // namespace viewertabbar

ViewerTabBar::ViewerTabBar(Workspace &windowWorkspace, TabChromeMetrics chrome, QWidget *parent)
    : QWidget(parent), windowWorkspace_(windowWorkspace)
{
    // The strip sits in an ordinary top bar here (the window keeps its
    // title bar), so its metrics stay at their defaults.
    setAutoFillBackground(true);
    setFixedHeight(int(chrome.height));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(int(chrome.leading), 0, 12, 0);
    row_->setSpacing(6);
    setAccessibleName(QStringLiteral("Viewer tabs"));
}

bool ViewerTabBar::darkAround() const
{
    // The bar's own palette is set here, so the screen's decides.
    const QWidget *around = parentWidget() ? parentWidget() : this;
    return viewertabbar::isDark(*around);
}

// The callbacks are matched to TabActions by position, so their order must follow its members.
// They hold the workspace rather than the bar, and look up tabs() only when they run.
TabActions ViewerTabBar::tabActions()
{
    Workspace *windowWorkspace = &windowWorkspace_;
    return {
        [windowWorkspace](bool returningToOblique) { windowWorkspace->tabs().closeExport(returningToOblique); },
        [windowWorkspace](bool showing) { windowWorkspace->tabs().showingExport.set(showing); },
        [windowWorkspace] { windowWorkspace->tabs().exportTab.set(nullptr); },
        [windowWorkspace] { windowWorkspace->tabs().closeObliqueSession(); },
    };
}

void ViewerTabBar::refresh()
{
    // Also filled by position: oblique tab present, export tab present, export showing, oblique
    // showing. The strip is a snapshot, so the whole rebuild works from one state.
    const TabStrip strip({windowWorkspace_.tabs().obliqueTab() != nullptr, windowWorkspace_.tabs().exportTab() != nullptr,
                          windowWorkspace_.tabs().showingExport(), windowWorkspace_.tabs().showingObliqueTab()});
    setVisible(strip.isShown());
    // A layout item does not own its widget, so both are deleted. The closing stretch is an item
    // too; its widget is null and deleting that does nothing.
    while (QLayoutItem *item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A hidden bar keeps an empty row; the next refresh with tabs fills it from scratch.
    if (!strip.isShown())
        return;
    QPalette shade = palette();
    shade.setColor(QPalette::Window, darkAround() ? QColor::fromRgbF(0.135f, 0.135f, 0.135f)
                                                  : QColor::fromRgbF(0.953f, 0.953f, 0.953f));
    setPalette(shade);
    for (const ViewerTab &tab : strip.tabs()) {
        // Posted: a click rebuilds the strip, which deletes the clicked button.
        auto select = [this, tab] {
            // The tab is captured by value because the strip is local to refresh(). With the bar
            // as context, a posted call is discarded if the bar is destroyed first.
            QMetaObject::invokeMethod(this, [this, tab] { TabStrip::select(tab, tabActions()); }, Qt::QueuedConnection);
        };
        auto close = [this, tab] {
            QMetaObject::invokeMethod(this, [this, tab] { TabStrip::close(tab, tabActions()); }, Qt::QueuedConnection);
        };
        row_->addWidget(new viewertabbar::TabButton(tab, strip.isSelected(tab), select, close, this));
    }
    // Takes up the spare width so that the tabs stay together at the leading edge.
    row_->addStretch(1);
}
