#pragma once

// One section of the settings form in the grouped style: a heading, then its
// rows on one rounded plate, a thin line between neighbouring rows. A row
// holds a label and, at its trailing edge, its control, or any content of its
// own. Hidden rows take no room and draw no line.

#include <QWidget>

class QLabel;
class QVBoxLayout;

class FormSection final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 34;
    static constexpr qreal plateRadius = 8;

    explicit FormSection(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    // A row showing the label (plain text, wrapped when long) and the control.
    QWidget *addRow(const QString &label, QWidget *control);
    // A row whose content lays itself out.
    QWidget *addRow(QWidget *content);
    // The label of a row made by addRow(label, control).
    static QLabel *labelOf(const QWidget &row);

private:
    QLabel *heading_;
    QWidget *plate_;
    QVBoxLayout *rows_;
};
