/*
 * Keeps a table's columns fitted to its viewport. Resize and show events, as well as header
 * changes, all lead to schedule(), which queues fit(). That pass measures the columns, reports the
 * minimum table width, and applies the widths ColumnFit returns. resized_ carries the column the
 * user dragged from the header's signal to the next pass, and fitting_ keeps the pass from
 * answering its own changes.
 */
#include "launcher/ui/TableDividers.h"

#include "launcher/ColumnFit.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>

// Mixes an opaque colour, channel by channel: black text (0) on a white window (1) gives 1 + (0 -
// 1) * 0.16 = 0.84, a light grey.
QColor launcherSeparatorColor(const QWidget &widget)
{
    const QColor text = widget.palette().color(QPalette::WindowText);
    const QColor base = widget.palette().color(QPalette::Window);
    const double alpha = 0.16;
    return QColor::fromRgbF(float(base.redF() + (text.redF() - base.redF()) * alpha),
                            float(base.greenF() + (text.greenF() - base.greenF()) * alpha),
                            float(base.blueF() + (text.blueF() - base.blueF()) * alpha));
}

TableDividers::TableDividers(QTableView &table, MinimumOf minimumOf, Report reportMinimum, QObject *parent)
    : QObject(parent), table_(&table), minimumOf_(std::move(minimumOf)), reportMinimum_(std::move(reportMinimum))
{
    table.setShowGrid(true);
    table.setGridStyle(Qt::SolidLine);
    // The grid is drawn in the style's "mid" colour.
    QPalette palette = table.palette();
    palette.setColor(QPalette::Mid, launcherSeparatorColor(table));
    table.setPalette(palette);
    table.installEventFilter(this);
    // The viewport is watched too, as it can change width while the table does not, for instance
    // when a vertical scroll bar appears.
    table.viewport()->installEventFilter(this);
    connect(table.horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (fitting_)
            return;
        // Only a drag by the user marks the column it widened; the header's
        // own stretching does not.
        if (QApplication::mouseButtons() & Qt::LeftButton)
            resized_ = column;
        schedule();
    });
    schedule();
}

void TableDividers::schedule()
{
    if (!fitting_)
        fitSoon_.schedule();
}

bool TableDividers::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        schedule();
    // The base class returns false, so the table still receives the events watched here.
    return QObject::eventFilter(watched, event);
}

void TableDividers::fit()
{
    fitSoon_.cancel();
    if (!table_)
        return;
    QHeaderView *header = table_->horizontalHeader();
    const int count = header->count();
    const double visible = table_->viewport()->width();
    // Before the table has columns and a width there is nothing to fit; a later resize or show
    // queues another pass.
    if (count == 0 || visible <= 0)
        return;
    ++passes_;
    std::vector<ColumnFit::Column> columns;
    columns.reserve(std::size_t(count));
    for (int column = 0; column < count; ++column)
        columns.push_back({double(header->sectionSize(column)), minimumOf_ ? minimumOf_(column) : 0.0});
    // The space before the first column. Adding the offset cancels horizontal scrolling: scrolled
    // by 40, a first column at -40 gives -40 + 40 = 0.
    const double chrome = std::max(0, header->sectionViewportPosition(0) + header->offset());
    if (reportMinimum_)
        reportMinimum_(ColumnFit::minimumTableWidth(columns, chrome, visible, table_->width()));

    const std::vector<double> widths =
        ColumnFit::fit(columns, chrome, visible,
                       resized_ ? std::optional<std::size_t>(std::size_t(*resized_)) : std::nullopt);
    // resizeSection() emits sectionResized at once, so the flag must be up around the whole loop.
    fitting_ = true;
    // Unchanged columns are skipped; the others lose their fraction, so 100.7 becomes 100.
    for (int column = 0; column < count; ++column)
        if (widths[std::size_t(column)] != columns[std::size_t(column)].width)
            header->resizeSection(column, int(widths[std::size_t(column)]));
    fitting_ = false;
    // A drag counts for one pass only; the next starts with no preferred column.
    resized_.reset();
}
