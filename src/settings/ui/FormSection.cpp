/*
 * Builds a titled block of form rows: a bold heading over a plate widget whose vertical layout
 * holds the rows. Both forms of addRow wrap what they are given in a new row widget on the plate
 * and return that wrapper, so a caller can hide the row as a whole. The plate reads the row
 * positions from its children whenever it paints, so no separate list of rows has to be kept in
 * step.
 */
#include "settings/ui/FormSection.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int formRowPadding = 10;
const QString formRowLabelName = QStringLiteral("formRowLabel");

// The plate the rows sit on: the text colour faintly over the window, so that
// it reads as a raised surface in the dark and the light theme alike.
class FormSectionPlate final : public QWidget
{
public:
    explicit FormSectionPlate(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor text = palette().color(QPalette::WindowText);
        painter.setPen(QPen(atOpacity(text, 0.08), 1));
        painter.setBrush(atOpacity(text, 0.045));
        // A pen one unit wide is centred on its path, so the path is moved in by half a unit to
        // keep the outline inside the widget: at width 100 it runs from 0.5 to 99.5 and covers 0
        // to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), FormSection::plateRadius,
                                FormSection::plateRadius);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(atOpacity(text, 0.1), 1));
        bool first = true;
        for (const QObject *child : children()) {
            const auto *row = qobject_cast<const QWidget *>(child);
            // The plate's layout is also among its children and fails the cast. With the middle
            // one of three rows hidden, a single line is drawn, at the top of the third.
            if (!row || row->isHidden())
                continue;
            if (!first)
                painter.drawLine(formRowPadding, row->y(), width() - formRowPadding, row->y());
            first = false;
        }
    }
};

} // namespace

FormSection::FormSection(const QString &title, QWidget *parent)
    : QWidget(parent),
      heading_(new QLabel(title, this)),
      plate_(new FormSectionPlate(this)),
      rows_(new QVBoxLayout(plate_))
{
    heading_->setTextFormat(Qt::PlainText);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    heading_->setContentsMargins(formRowPadding, 0, 0, 0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(heading_);
    layout->addWidget(plate_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
}

QString FormSection::title() const
{
    return heading_->text();
}

QWidget *FormSection::addRow(const QString &label, QWidget *control)
{
    auto *row = new QWidget(plate_);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(formRowPadding, 5, formRowPadding, 5);
    layout->setSpacing(12);
    auto *text = new QLabel(label, row);
    text->setObjectName(formRowLabelName);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    row->setMinimumHeight(rowHeight);
    rows_->addWidget(row);
    return row;
}

QWidget *FormSection::addRow(QWidget *content)
{
    auto *row = new QWidget(plate_);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(formRowPadding, 5, formRowPadding, 5);
    content->setParent(row);
    layout->addWidget(content);
    row->setMinimumHeight(rowHeight);
    rows_->addWidget(row);
    return row;
}

// Looks at direct children only, so a label nested deeper inside the control is not taken for the
// row's own. addRow(content) creates no label of this name, so its rows give null.
QLabel *FormSection::labelOf(const QWidget &row)
{
    return row.findChild<QLabel *>(formRowLabelName, Qt::FindDirectChildrenOnly);
}
