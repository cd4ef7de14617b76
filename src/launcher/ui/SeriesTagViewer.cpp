/*
 * Builds a dialog around three stacked pages: a waiting bar, an error text and a filterable table.
 * The constructor lays the pages out and then starts one background read, whose result is either a
 * vector of tags or a message. showTags() or showError() records that result, turns to its page
 * and emits listingShown(). From then on each edit of the filter field rebuilds the table rows
 * from the stored tags. follow() ties the dialog to the preview state: present details open it,
 * missing details close it, and its finish clears the details.
 */
#include "launcher/ui/SeriesTagViewer.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "launcher/SeriesPreviewState.h"
#include "platform/BackgroundTask.h"
#include "platform/UtilityPool.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <variant>

namespace seriestagviewer_parts {

// The value column: its text can be selected and copied, never changed.
class SelectableValueDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Opening an editor is what makes a cell's text selectable. The read-only field refuses typing
    // but still allows selecting and copying.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *field = new QLineEdit(parent);
        field->setReadOnly(true);
        field->setFrame(false);
        return field;
    }
};

using Listing = std::variant<std::vector<SeriesDetails::Tag>, QString>;

} // namespace seriestagviewer_parts

SeriesTagViewer::SeriesTagViewer(const SeriesDetails &details, QWidget *parent) : QDialog(parent), details_(details)
{
    // The dialog deletes itself once closed, so whoever keeps a pointer to it needs one that turns
    // null, as the QPointer in follow() does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("DICOM Tags / Info"));
    setFixedSize(700, 465);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("DICOM Tags / Info"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(workstationFont(workstationHeadline));
    auto *name = new QLabel(details_.series.name, this);
    name->setObjectName(QStringLiteral("seriesName"));
    // Names come from the series; with Qt's automatic format, a name that looks like markup would
    // be rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    auto *facts = new QLabel(details_.series.modality + QStringLiteral(" \u00B7 ")
                                 + countedNoun(details_.series.frameCount(), u"frame", u"frames")
                                 + QStringLiteral(" \u00B7 Representative source image"),
                             this);
    facts->setObjectName(QStringLiteral("seriesFacts"));
    facts->setTextFormat(Qt::PlainText);
    QPalette faded = facts->palette();
    faded.setColor(QPalette::WindowText, secondaryTextColor(*this));
    facts->setPalette(faded);
    layout->addWidget(title);
    layout->addWidget(name);
    layout->addWidget(facts);

    content_ = new QStackedWidget(this);
    auto *waiting = new QWidget(content_);
    auto *waitingLayout = new QVBoxLayout(waiting);
    spinner_ = new QProgressBar(waiting);
    // A range of 0 to 0 makes the bar run as a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(80, 10);
    waitingLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    error_ = new QLabel(content_);
    error_->setObjectName(QStringLiteral("tagsError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    error_->setPalette(faded);
    QWidget *listing = buildListing();
    // The order of these three calls fixes the page numbers that showError() (1) and showTags()
    // (2) switch to. Page 0, the waiting bar, is shown first.
    content_->addWidget(waiting);
    content_->addWidget(error_);
    content_->addWidget(listing);
    layout->addWidget(content_, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setDefault(true);
    done_->setAutoDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done_);
    layout->addLayout(buttons);
    // filter_ exists only after buildListing(), so this connection cannot move above it.
    connect(filter_, &QLineEdit::textChanged, this, &SeriesTagViewer::applyFilter);

    // Comes last because the result is written into the pages, the model and the error label built
    // above.
    loadTags();
}

// The filter field over the table of tags.
QWidget *SeriesTagViewer::buildListing()
{
    auto *listing = new QWidget(content_);
    auto *listingLayout = new QVBoxLayout(listing);
    listingLayout->setContentsMargins(0, 0, 0, 0);
    filter_ = new QLineEdit(listing);
    filter_->setPlaceholderText(QStringLiteral("Filter tags"));
    rows_ = new QStandardItemModel(0, 3, this);
    rows_->setHorizontalHeaderLabels({QStringLiteral("Tag"), QStringLiteral("Name"), QStringLiteral("Value")});
    table_ = new QTableView(listing);
    table_->setModel(rows_);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setSortingEnabled(false);
    table_->setWordWrap(true);
    // Only the value column really opens an editor: applyFilter() makes the items of the other two
    // columns uneditable.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    table_->setItemDelegateForColumn(2, new seriestagviewer_parts::SelectableValueDelegate(table_));
    table_->verticalHeader()->hide();
    // Fixed rows do not grow with long wrapped values. With a line spacing of 16, each row is 16 *
    // 2 + 6 = 38 pixels high.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Values show at most two lines.
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().lineSpacing() * 2 + 6);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    // The margins leave 700 - 36 = 664 pixels; the first two columns take 106 + 170 = 276 and the
    // value column stretches over the rest.
    table_->setColumnWidth(0, 106);
    table_->setColumnWidth(1, 170);
    table_->horizontalHeader()->setMinimumSectionSize(106);
    table_->horizontalHeader()->setStretchLastSection(true);
    listingLayout->addWidget(filter_);
    listingLayout->addWidget(table_, 1);
    return listing;
}

// Reads the tags off the main thread; the listing or the error replaces the spinner.
void SeriesTagViewer::loadTags()
{
    // The sheet is the context: closing it drops a listing that arrives later.
    runInBackground(
        utilityPool(), this,
        [details = details_]() -> seriestagviewer_parts::Listing {
            // The task works on its own copy of the details, so it touches nothing of the dialog
            // while it runs.
            lowerThreadPriority();
            try {
                return details.loadTags();
            } catch (const ImportError &error) {
                // Failures travel as the string alternative of the variant, which keeps them apart
                // from a successful read that found no tags.
                return error.message;
            } catch (const std::bad_alloc &) {
                return QStringLiteral("Not enough memory to read file");
            }
        },
        [this](seriestagviewer_parts::Listing listing) {
            if (auto *tags = std::get_if<std::vector<SeriesDetails::Tag>>(&listing))
                showTags(std::move(*tags));
            else
                showError(std::get<QString>(listing));
        });
}

// Zero before the listing arrives, after a failure and when no tag matches the filter.
int SeriesTagViewer::shownRows() const
{
    return rows_->rowCount();
}

void SeriesTagViewer::showTags(std::vector<SeriesDetails::Tag> tags)
{
    // Stored before applyFilter(), which does nothing without tags.
    tags_ = std::move(tags);
    content_->setCurrentIndex(2);
    applyFilter();
    Q_EMIT listingShown();
}

void SeriesTagViewer::showError(const QString &message)
{
    // tags_ stays unset after a failure, so this flag is what makes loaded() true.
    failed_ = true;
    error_->setText(message);
    content_->setCurrentIndex(1);
    Q_EMIT listingShown();
}

void SeriesTagViewer::applyFilter()
{
    if (!tags_)
        return;
    // Removing the rows keeps the column headers, which clear() on the model would drop as well.
    rows_->removeRows(0, rows_->rowCount());
    for (const SeriesDetails::Tag &tag : SeriesDetails::filter(*tags_, filter_->text())) {
        QList<QStandardItem *> row;
        // The order follows the column headers: tag, name, value.
        for (const QString &text : {tag.codeText(), tag.name, tag.value}) {
            row.append(new QStandardItem(text));
        }
        // Standard items are editable by default; the value item stays so, because the delegate's
        // field would not open otherwise.
        row[0]->setEditable(false);
        row[1]->setEditable(false);
        rows_->appendRow(row);
    }
}

void SeriesTagViewer::follow(QPointer<SeriesTagViewer> &viewer, SeriesPreviewState &preview, QWidget *parent)
{
    const std::optional<SeriesDetails> &details = preview.seriesDetails();
    if (!details) {
        // When the dialog itself was closed, it is already hidden by the time finished() clears
        // the details. The visibility test then keeps a call caused by that change from closing it
        // again.
        if (viewer && viewer->isVisible())
            viewer->close();
        return;
    }
    // An open sheet keeps the details it was built with.
    if (viewer)
        return;
    viewer = new SeriesTagViewer(*details, parent);
    // With the preview state as context, the connection ends with it, so the captured reference
    // cannot dangle.
    connect(viewer, &QDialog::finished, &preview, [&preview] { preview.setSeriesDetails(std::nullopt); });
    viewer->open();
}
