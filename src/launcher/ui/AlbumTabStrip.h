#pragma once

// The album tabs above the worklist: "All Studies", then one tab per album
// in the catalogue's order, in a row that scrolls sideways without bars.
// An album tab selects its album, offers "Edit Album…" and "Delete Album" on
// a right-click and takes study rows dropped on it; "All Studies" does
// neither. The decisions are the launcher state's; the tabs paint and forward.

#include <QAbstractButton>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class LauncherState;
class QHBoxLayout;
class QMenu;

// The outline of one tab in the rectangle: inset by half a point, a rounded
// top-left corner of 3, the top-right corner cut off at 45° over 12, closed
// along the bottom.
QPainterPath launcherAlbumTabPath(const QRectF &rect);

class AlbumTab final : public QAbstractButton
{
    Q_OBJECT

public:
    // What an album tab does; "All Studies" has only select.
    struct Handlers {
        std::function<void()> select;
        std::function<void()> edit;
        std::function<void()> remove;
        std::function<void(bool)> hover;
        std::function<bool(const QSet<QString> &)> drop;
    };

    AlbumTab(const QString &title, std::optional<QUuid> albumID, Handlers handlers, QWidget *parent = nullptr);

    const std::optional<QUuid> &albumID() const { return albumID_; }
    void setTitle(const QString &title);
    void setLook(bool selected, bool dropTarget);
    bool isSelected() const { return selected_; }
    bool isDropTarget() const { return dropTarget_; }
    // The context menu of an album tab; null for "All Studies".
    QMenu *menu() const { return menu_; }
    // Drags count as started in this program even without a drag source
    // (synthetic drag events carry none).
    bool treatDragsAsOwn = false;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::optional<QUuid> albumID_;
    Handlers handlers_;
    QMenu *menu_ = nullptr;
    bool selected_ = false;
    bool dropTarget_ = false;
};

class AlbumTabStrip final : public QScrollArea
{
    Q_OBJECT

public:
    explicit AlbumTabStrip(LauncherState &state, QWidget *parent = nullptr);

    // "All Studies" first, then the albums' tabs.
    const std::vector<QPointer<AlbumTab>> &tabs() const { return tabs_; }
    AlbumTab *tab(const QString &title) const;
    void setTreatDragsAsOwn(bool own);

private:
    void refresh();
    void rebuild();

    LauncherState &state_;
    QWidget *row_ = nullptr;
    QHBoxLayout *layout_ = nullptr;
    std::vector<QPointer<AlbumTab>> tabs_;
    bool treatDragsAsOwn_ = false;
};
