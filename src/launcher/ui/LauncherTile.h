#pragma once

// One tile of the launcher's tile row: its icon ("launcher-<title>") above
// its title, on a rounded tile whose fill and outline show whether it is
// active or pressed; a disabled tile keeps its place and dims.

#include <QAbstractButton>

class LauncherTile final : public QAbstractButton
{
    Q_OBJECT

public:
    LauncherTile(const QString &title, QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return active_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool active_ = false;
};

// The row behind the tiles: the primary colour at 4.5 % on a rounded
// rectangle of radius 16.
class LauncherTileRow final : public QWidget
{
    Q_OBJECT

public:
    explicit LauncherTileRow(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
