#pragma once

// A segmented picker of the settings form: the items side by side on one
// rounded track, the selected one filled with the window's highlight colour
// (the accent) and lettered in white, the others plain. Exactly one item is
// selected, or none for a value the picker does not know.

#include <QStringList>
#include <QWidget>

class SegmentedControl final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int segmentHeight = 24;
    static constexpr int segmentPadding = 18;

    SegmentedControl(const QString &accessibleName, QStringList items, QWidget *parent = nullptr);

    const QStringList &items() const { return items_; }
    // -1 for none.
    int selected() const { return selected_; }
    // Changes the look only; announces nothing.
    void setSelected(int index);
    // The area of one item.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user chose an item (also the selected one).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QStringList items_;
    int selected_ = -1;
};
