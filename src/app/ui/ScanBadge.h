#pragma once

// The "Current" or "Prior" capsule on the first pane of a comparison row: a
// menu button whose menu loads another scan of the open studies into the
// row, or opens a further study folder for comparison. The menu is built
// afresh each time it opens, from the workspace's scan choices then.

#include <QPointer>
#include <QToolButton>

class QMenu;
class Workspace;

class ScanBadge final : public QToolButton
{
    Q_OBJECT

public:
    // The window's workspace, which compares; row 0 is the current row.
    ScanBadge(Workspace &workspace, int row, QWidget *parent = nullptr);

    int row() const { return row_; }
    // Fills the menu from the workspace's choices now.
    void rebuildMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<Workspace> workspace_;
    int row_ = 0;
    QMenu *menu_ = nullptr;
};
