/*
 * Runs the dialog that picks a second study to compare with the current one. Each change of the
 * search text refills the list from ComparePicker, while the chosen id is kept apart from the list
 * and so outlives a refill. The button's state and the final pick both ask ComparePicker again
 * with the current text instead of trusting the list. follow ties the sheet to the launcher's
 * compare record: setting the record opens a sheet, and finishing the sheet clears the record.
 */
#include "launcher/ui/ComparePickerSheet.h"

#include "database/StudyDatabase.h"
#include "launcher/ComparePicker.h"
#include "launcher/LauncherLaunching.h"
#include "launcher/LauncherState.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace comparepicker_parts {

// Qt::UserRole is the first role free for application data. The id travels with the row so that a
// selection can be traced back to its study.
constexpr int idRole = Qt::UserRole;
constexpr int detailRole = Qt::UserRole + 1;

// A row of two texts: the patient, and below it the dimmed details on one
// line. Painted as plain text: names are never read as markup.
class PickerRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Two text lines plus the margins of 5 above and below that paint takes off: with a line
    // spacing of 16 a row is 42 high.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const QFontMetrics metrics(option.font);
        return {200, metrics.lineSpacing() * 2 + 10};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &given, const QModelIndex &index) const override
    {
        QStyleOptionViewItem option = given;
        initStyleOption(&option, index);
        option.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : nullptr;
        // The style paints only the background of the row, with its selection and hover look; both
        // texts are drawn below.
        if (style)
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
        const bool selected = option.state & QStyle::State_Selected;
        const QFontMetrics metrics(option.font);
        const QRect area = option.rect.adjusted(8, 5, -8, -5);
        const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor secondary = widget ? secondaryTextColor(*widget) : primary;
        // The dimmed colour is meant for the normal background, so on a highlighted row both lines
        // use the highlight's text colour.
        if (selected)
            secondary = primary;
        // The view shares one painter among its rows, so the font and pen set here must not carry
        // over to the next.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(primary);
        const QRect first(area.left(), area.top(), area.width(), metrics.lineSpacing());
        painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        painter->setPen(secondary);
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1: a first
        // line at 5 with height 16 ends at 20, and the second starts at 21.
        const QRect second(area.left(), first.bottom() + 1, area.width(), metrics.lineSpacing());
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(detailRole).toString(), Qt::ElideRight, area.width()));
        painter->restore();
    }
};

} // namespace comparepicker_parts

ComparePickerSheet::ComparePickerSheet(const StudyRecord &current, std::vector<StudyRecord> studies, Compare compare,
                                       QWidget *parent)
    : QDialog(parent), current_(current), studies_(std::move(studies)), onCompare_(std::move(compare))
{
    setObjectName(QStringLiteral("comparePickerSheet"));
    setWindowModality(Qt::WindowModal);
    // The sheet deletes itself after closing, which also clears the QPointer that follow keeps.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Compare With"));
    setFixedSize(520, 360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("Compare With"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(workstationFont(workstationHeadline));
    layout->addWidget(heading);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search by name, ID, date, or modality"));
    layout->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setItemDelegate(new comparepicker_parts::PickerRowDelegate(list_));
    layout->addWidget(list_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // A focused auto-default button would take over Return; without this, Return could cancel
    // instead of compare.
    cancel_->setAutoDefault(false);
    compare_ = new QPushButton(QStringLiteral("Compare"), this);
    compare_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(compare_);
    layout->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, &ComparePickerSheet::relist);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        if (relisting_)
            return;
        const QList<QListWidgetItem *> chosen = list_->selectedItems();
        // A selection the query hides stays chosen.
        if (!chosen.isEmpty())
            selected_ = chosen.front()->data(comparepicker_parts::idRole).toString();
        refreshButton();
    });
    // Takes the same path as the button, including its check that the choice is still a candidate.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { compareSelected(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(compare_, &QPushButton::clicked, this, &ComparePickerSheet::compareSelected);
    // Escape rejects through QDialog itself.
    relist();
}

void ComparePickerSheet::relist()
{
    // Refilling can change the list's selection. The flag keeps the selection handler from
    // reacting to a half-filled list; the button is refreshed once at the end.
    relisting_ = true;
    list_->clear();
    for (const StudyRecord &study : ComparePicker::candidates(current_, studies_, search_->text())) {
        auto *item = new QListWidgetItem(ComparePicker::patientLine(study), list_);
        item->setData(comparepicker_parts::idRole, study.id);
        item->setData(comparepicker_parts::detailRole, ComparePicker::detailLine(study));
        item->setToolTip(ComparePicker::detailLine(study));
        // Restores the highlight when the chosen study is listed again: choose a row, type a query
        // that hides it, clear the query, and the row is selected once more.
        if (selected_ && study.id == *selected_)
            item->setSelected(true);
    }
    relisting_ = false;
    refreshButton();
}

void ComparePickerSheet::refreshButton()
{
    // The same question as in compareSelected, so the button is enabled exactly when a click would
    // find a study.
    const bool listed = ComparePicker::pick(ComparePicker::candidates(current_, studies_, search_->text()), selected_)
                            .has_value();
    compare_->setEnabled(listed);
}

void ComparePickerSheet::select(const QString &id)
{
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->data(comparepicker_parts::idRole).toString() == id) {
            // Making the row current also selects it, and the selection handler then stores the
            // id. An id that is not listed changes nothing.
            list_->setCurrentRow(row);
            return;
        }
}

void ComparePickerSheet::compareSelected()
{
    // The picked study is held by value, so it does not depend on the sheet, which is closed
    // before the study is handed on.
    const std::optional<StudyRecord> picked =
        ComparePicker::pick(ComparePicker::candidates(current_, studies_, search_->text()), selected_);
    if (!picked)
        return;
    // The sheet closes first; the launch that follows may hide the launcher.
    const Compare compare = onCompare_;
    // This emits finished, so the launcher's compare record is already cleared when the callback
    // below runs.
    accept();
    if (compare)
        compare(*picked);
}

void ComparePickerSheet::follow(QPointer<ComparePickerSheet> &sheet, LauncherState &state, QWidget *parent)
{
    LauncherLaunching &launching = state.launching();
    const std::optional<StudyRecord> &record = launching.compareRecord();
    if (!record) {
        // A sheet that is finishing is already hidden, so the record change it causes does not
        // close it a second time.
        if (sheet && sheet->isVisible())
            sheet->close();
        return;
    }
    if (sheet && sheet->isVisible())
        return;
    // A copy, because closing the sheet empties the record before the launch needs the study.
    const StudyRecord current = *record;
    const QPointer<LauncherLaunching> launcher(&launching);
    auto *made = new ComparePickerSheet(current, state.database().worklist(),
                                        [launcher, current](const StudyRecord &picked) {
                                            if (launcher)
                                                launcher->launchPair(picked, current);
                                        },
                                        parent);
    // With launching as the context, the connection ends when launching is destroyed, so the
    // captured reference is not used after that.
    connect(made, &QDialog::finished, &launching, [&launching] { launching.setCompareRecord(std::nullopt); });
    sheet = made;
    made->open();
}
