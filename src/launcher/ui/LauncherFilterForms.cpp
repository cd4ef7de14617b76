/*
 * Builds the two filter forms, one for scan dates and one for text fields and status, which edit a
 * StudyFilters value through a binding instead of owning it. Each edit reads the current filters,
 * changes its part and writes the whole value back, so parts set elsewhere are kept. Data returns
 * through refresh(), which reads the binding again and updates the controls without overwriting
 * one that is being edited. The album variant of the fields drops some rows and the status list
 * and contains the date form itself.
 */
#include "launcher/ui/LauncherFilterForms.h"

#include "launcher/ui/EditorEcho.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace launcherfilterforms_rows {

// Describes one text field of the form. The member pointer lets one handler and one refresh loop
// serve all rows, and inAlbum tells whether the row also appears in the album variant.
struct TextRow {
    const char *title;
    const char *placeholder;
    QString StudyFilters::*field;
    bool inAlbum;
};

// The order here is the order on screen. refresh() finds a field's row by its title, so titles
// must stay unique. A new text filter needs just a new entry.
const TextRow textRows[] = {
    {"Name", "Any", &StudyFilters::name, false},
    {"Age", "Any", &StudyFilters::age, false},
    {"Patient ID", "Any", &StudyFilters::patientID, false},
    {"Modality", "e.g. NM", &StudyFilters::modality, true},
    {"Study Type", "Any", &StudyFilters::type, true},
    {"Comments", "Any", &StudyFilters::comments, false},
};

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace launcherfilterforms_rows

DatePresetButton::DatePresetButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setFont(workstationFont(workstationBody));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DatePresetButton::setSelected(bool selected)
{
    // Runs before the early return on purpose. A click toggles a checkable button by itself, so
    // clicking a preset that is already selected unchecks it while selected_ stays true; this call
    // sets it back.
    setChecked(selected);
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QSize DatePresetButton::sizeHint() const
{
    // Leaves 8 pixels on either side of the text and 5 above and below: a text 40 wide in a font
    // 16 high gives 56 by 26.
    return {fontMetrics().horizontalAdvance(text()) + 16, fontMetrics().height() + 10};
}

void DatePresetButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath capsule;
    // A radius of half the height turns both ends into half circles.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    const QColor primary = palette().color(QPalette::WindowText);
    // The fill follows selected_, not isChecked(), so a click changes the look only after
    // refresh() has asked the model.
    painter.fillPath(capsule, selected_ ? atOpacity(currentAccentColor(), 0.18) : atOpacity(primary, 0.06));
    painter.setPen(primary);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

LauncherDateFilters::LauncherDateFilters(FiltersBinding binding, LauncherDateFilter::Clock today, QWidget *parent)
    : QWidget(parent), binding_(std::move(binding)), model_(std::move(today))
{
    using namespace launcherfilterforms_rows;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    QLabel *title = plainLabel(QStringLiteral("Scan Date"), this);
    title->setFont(workstationFont(workstationHeadline));
    layout->addWidget(title);
    for (const QStringList &row : LauncherDateFilter::presetRows()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        for (const QString &name : row) {
            auto *button = new DatePresetButton(name, this);
            // clicked comes from the user, not from setChecked(), so the refresh that updates the
            // buttons does not choose a preset again.
            connect(button, &QAbstractButton::clicked, this, [this, name] {
                edit([this, name](StudyFilters &filters) { model_.choose(name, filters); });
            });
            presets_[name] = button;
            line->addWidget(button);
        }
        line->addStretch(1);
        layout->addLayout(line);
    }
    pickers_ = new QWidget(this);
    auto *grid = new QGridLayout(pickers_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    from_ = new QDateEdit(pickers_);
    through_ = new QDateEdit(pickers_);
    int line = 0;
    for (auto [label, picker] : {std::pair{QStringLiteral("From"), from_}, std::pair{QStringLiteral("Through"), through_}}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        picker->setAccessibleName(label);
        // A typed date counts once it is complete (Return, Tab, or the
        // focus leaving); the digits on the way are no dates to filter by.
        picker->setKeyboardTracking(false);
        // While a picker has the focus, refresh() leaves its date alone; this call brings in the
        // model's date once the focus has moved on.
        connect(picker, &QDateEdit::editingFinished, this, &LauncherDateFilters::refresh);
        grid->addWidget(plainLabel(label, pickers_), line, 0);
        grid->addWidget(picker, line, 1);
        ++line;
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(pickers_);
    // dateChanged would also fire for dates set by code. EditorEcho::showDate() blocks the signal,
    // so what arrives here was entered by the user.
    connect(from_, &QDateEdit::dateChanged, this, [this](QDate date) {
        edit([this, date](StudyFilters &filters) { model_.pickFrom(date, filters); });
    });
    connect(through_, &QDateEdit::dateChanged, this, [this](QDate date) {
        edit([this, date](StudyFilters &filters) { model_.pickThrough(date, filters); });
    });
    // Uses the member, as the parameter was moved from in the initialiser list.
    model_.shown(binding_.read());
    refresh();
}

DatePresetButton *LauncherDateFilters::preset(const QString &title) const
{
    const auto found = presets_.find(title);
    return found == presets_.end() ? nullptr : found->second;
}

// The one way in which presets and pickers change the filters. It starts from a fresh read, so
// text typed into other fields meanwhile is not lost, and it refreshes at the end because the
// binding need not report the write back.
void LauncherDateFilters::edit(const std::function<void(StudyFilters &)> &change)
{
    StudyFilters filters = binding_.read();
    change(filters);
    binding_.write(filters);
    refresh();
}

void LauncherDateFilters::refresh()
{
    const StudyFilters filters = binding_.read();
    // The model hears of the filters first, because the selection, the pickers' visibility and
    // both dates below are asked of it.
    model_.filtersChanged(filters);
    for (const auto &[name, button] : presets_)
        button->setSelected(model_.isSelected(name, filters));
    pickers_->setVisible(model_.custom());
    EditorEcho::showDate(*from_, model_.fromDate(filters));
    EditorEcho::showDate(*through_, model_.throughDate(filters));
}

// The form may be hidden and shown again while the filters change, so the model is told of the
// current ones at each showing, as in the constructor.
void LauncherDateFilters::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    model_.shown(binding_.read());
    refresh();
}

LauncherFilterFields::LauncherFilterFields(FiltersBinding binding, bool album, QStringList statuses,
                                           LauncherDateFilter::Clock today, QWidget *parent)
    : QWidget(parent), binding_(std::move(binding)), statuses_(std::move(statuses))
{
    using namespace launcherfilterforms_rows;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int line = 0;
    for (const TextRow &row : textRows) {
        if (album && !row.inAlbum)
            continue;
        const QString title = QString::fromLatin1(row.title);
        auto *field = new QLineEdit(this);
        field->setPlaceholderText(QString::fromLatin1(row.placeholder));
        field->setAccessibleName(title);
        field->setClearButtonEnabled(false);
        // Copied out so that the handler captures the member pointer by value.
        QString StudyFilters::*member = row.field;
        // Written untrimmed at every keystroke: matching decides what a text means.
        connect(field, &QLineEdit::textEdited, this, [this, member](const QString &text) {
            StudyFilters filters = binding_.read();
            filters.*member = text;
            binding_.write(filters);
        });
        grid->addWidget(plainLabel(title, this), line, 0);
        grid->addWidget(field, line, 1);
        fields_.emplace_back(title, field);
        ++line;
    }
    if (!album) {
        status_ = new QComboBox(this);
        status_->setAccessibleName(QStringLiteral("Filter by status"));
        status_->addItem(QStringLiteral("All Statuses"));
        status_->addItem(QStringLiteral("Unassigned"));
        for (const QString &name : statuses_)
            status_->addItem(name);
        // activated comes only from the user's choice, unlike currentIndexChanged, so setting the
        // row in refresh() writes nothing back.
        connect(status_, &QComboBox::activated, this, [this](int row) {
            StudyFilters filters = binding_.read();
            filters.status = statusOfRow(row, statuses_);
            binding_.write(filters);
        });
        grid->addWidget(plainLabel(QStringLiteral("Status"), this), line, 0);
        grid->addWidget(status_, line, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    if (album) {
        // Gets a copy of binding_, so both forms edit the same filters; the parameter itself was
        // moved from.
        dates_ = new LauncherDateFilters(binding_, std::move(today), this);
        layout->addWidget(dates_);
    }
    refresh();
}

QLineEdit *LauncherFilterFields::field(const QString &title) const
{
    for (const auto &[name, field] : fields_)
        if (name == title)
            return field;
    return nullptr;
}

// The first two rows are fixed, so the names start at row 2. With two names, row 2 gives the
// first, row 3 the second, and row 4 lies beyond the list and gives no status, as row 0 does.
std::optional<QString> LauncherFilterFields::statusOfRow(int row, const QStringList &statuses)
{
    if (row == 1)
        return QString(QLatin1String(""));
    if (row >= 2 && row - 2 < statuses.size())
        return statuses[row - 2];
    return std::nullopt;
}

// The reverse of statusOfRow(): no status is row 0, an empty one row 1, and the name at index 1 is
// row 3. A name that is not in the list has no row of its own and falls back to row 0.
int LauncherFilterFields::rowOfStatus(const std::optional<QString> &status, const QStringList &statuses)
{
    if (!status)
        return 0;
    if (status->isEmpty())
        return 1;
    const qsizetype at = statuses.indexOf(*status);
    return at < 0 ? 0 : int(at) + 2;
}

void LauncherFilterFields::refresh()
{
    using namespace launcherfilterforms_rows;
    const StudyFilters filters = binding_.read();
    for (const auto &[title, field] : fields_)
        for (const TextRow &row : textRows)
            if (title == QLatin1String(row.title))
                EditorEcho::showText(*field, filters.*(row.field));
    // The status list and the date form exist in one variant each, so either pointer may be null
    // here.
    if (status_) {
        const QSignalBlocker block(status_);
        status_->setCurrentIndex(rowOfStatus(filters.status, statuses_));
    }
    if (dates_)
        dates_->refresh();
}
