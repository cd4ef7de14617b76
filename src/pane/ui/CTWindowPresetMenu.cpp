/*
 * Builds the preset list as hand-painted buttons in a scroll area. The model holds the rows, their
 * positions, the selection and the hover state; the widgets keep only an index or a reference and
 * read the model again at each paint. Pointer moves go into the model and come back as a tint,
 * while a click passes through activate to one of the host's callbacks. Sizes are taken from the
 * model once, in the constructor, so the layout does not follow later changes in the number of
 * rows.
 */
#include "pane/ui/CTWindowPresetMenu.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QEnterEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using Model = CTWindowPresetMenuModel;

constexpr char checkMark[] = "✓";

// The content under the scroll area: the rows sit on it and it draws the
// divider above "Custom".
class MenuContent final : public QWidget
{
public:
    MenuContent(const Model &model, QWidget *parent) : QWidget(parent), model_(model) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Without a divider position there is nothing to draw.
        const auto divider = model_.dividerTop();
        if (!divider)
            return;
        QPainter painter(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.2f);
        // One pixel high and inset by the side padding at both ends.
        painter.fillRect(QRect(Model::sidePadding, *divider, width() - 2 * Model::sidePadding, 1), line);
    }

private:
    const Model &model_;
};

// One clickable row, painted wholly from the model's row at its index. The index must stay within
// the model's list for as long as the button lives.
class PresetRow final : public QAbstractButton
{
public:
    PresetRow(Model &model, std::size_t index, QWidget *parent) : QAbstractButton(parent), model_(model), index_(index)
    {
        const Model::Row &row = this->row();
        // The text is not drawn by the base class, but the menu finds a row by it.
        setText(row.title);
        // The row paints its title itself: an "&" in a preset's name is text,
        // and marks no mnemonic.
        setShortcut(QKeySequence());
        setAccessibleName(row.title);
        // Checked is the row's "selected" state for assistive technology; the
        // manage row is never selected.
        setCheckable(row.kind != Model::RowKind::manage);
        setChecked(row.selected);
        // A click on a row leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }

    // Looked up at each call instead of being kept, so painting sees the model's present
    // selection.
    const Model::Row &row() const { return model_.rows()[index_]; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = currentAccentColor();
        QColor background = Qt::transparent;
        switch (model_.tint(row())) {
        case Model::Tint::selected:
            background = accent;
            background.setAlphaF(0.2f);
            break;
        case Model::Tint::hovered:
            background = QColor(255, 255, 255, 20); // white at 8 %
            break;
        case Model::Tint::none:
            break;
        }
        // Qt::transparent has alpha 0, so an untinted row skips the fill.
        if (background.alpha() > 0) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), Model::cornerRadius, Model::cornerRadius);
            painter.fillPath(path, background);
        }

        // The check mark takes its room in every row, transparent where the
        // row is not selected, so that all titles start at one place.
        const QFont caption = workstationFont(workstationCaption);
        const int checkWidth = QFontMetrics(caption).horizontalAdvance(QString::fromUtf8(checkMark));
        const QRect check(Model::sidePadding, 0, checkWidth, height());
        if (row().selected) {
            painter.setFont(caption);
            painter.setPen(accent);
            painter.drawText(check, Qt::AlignCenter, QString::fromUtf8(checkMark));
        }
        // QRect::right() is the last column inside the rectangle, so + 1 steps past the check mark
        // and 6 is the gap. With a padding of 10 and a mark 12 wide, right() is 21 and the title
        // starts at 28.
        const int textLeft = check.right() + 1 + 6;
        // The width is held at 0 or more when the row is too narrow for a title.
        const QRect text(textLeft, 0, std::max(0, width() - Model::sidePadding - textLeft), height());
        painter.setFont(workstationFont(workstationBody));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(row().title, Qt::ElideRight, text.width()));
    }

    void enterEvent(QEnterEvent *event) override
    {
        // The hover state belongs to the model, not to this button, so the update goes to the
        // parent and repaints the rows lying on it, including one that has just lost its tint.
        model_.enter(row().title);
        parentWidget()->update();
        QAbstractButton::enterEvent(event);
    }

    void leaveEvent(QEvent *event) override
    {
        model_.leave(row().title);
        parentWidget()->update();
        QAbstractButton::leaveEvent(event);
    }

    // A click acts; the checked state follows the selection only.
    void nextCheckState() override {}

private:
    Model &model_;
    std::size_t index_;
};

} // namespace

// The model is declared before the callbacks and so is initialised first: bool(custom) and
// bool(manage) are read before the functions are moved away. Swapping the members' declarations
// would test moved-from functions and could drop those rows.
CTWindowPresetMenu::CTWindowPresetMenu(std::optional<QString> selected, std::vector<CTWindowPreset> presets,
                                       std::function<void()> custom, std::function<void()> manage,
                                       std::function<void(const CTWindowPreset &)> select, QWidget *parent)
    : QWidget(parent), model_(std::move(selected), std::move(presets), bool(custom), bool(manage)),
      custom_(std::move(custom)), manage_(std::move(manage)), select_(std::move(select)),
      scrollArea_(new QScrollArea(this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    const int inner = Model::width - 2 * Model::padding;
    // The height is the visible rows plus padding above and below; the width is fixed.
    setFixedSize(Model::width, model_.visibleHeight() + 2 * Model::padding);

    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is either shown throughout or not at all, so the row width worked out below stays
    // right.
    scrollArea_->setVerticalScrollBarPolicy(model_.scrolls() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    scrollArea_->setGeometry(Model::padding, Model::padding, inner, model_.visibleHeight());
    scrollArea_->viewport()->setAutoFillBackground(false);

    auto *content = new MenuContent(model_, nullptr);
    // Rows give up the bar's width when the list scrolls, which keeps their right ends from lying
    // under it.
    const int rowWidth = inner - (model_.scrolls() ? scrollArea_->verticalScrollBar()->sizeHint().width() : 0);
    content->setFixedSize(rowWidth, model_.contentHeight());
    for (std::size_t i = 0; i < model_.rows().size(); ++i) {
        auto *row = new PresetRow(model_, i, content);
        row->setGeometry(0, model_.rows()[i].top, rowWidth, Model::rowHeight);
        // Captures the index, not the row, so that the click acts on what the model holds at that
        // moment.
        connect(row, &QAbstractButton::clicked, this, [this, i] { activate(model_.rows()[i]); });
        rows_.push_back(row);
    }
    // The scroll area takes ownership of the content, which was made without a parent; the rows
    // are the content's children and go with it.
    scrollArea_->setWidget(content);
    repaintOnPreferenceChanges(this);
}

QAbstractButton *CTWindowPresetMenu::row(const QString &title) const
{
    // If two rows share a title, the upper one is returned.
    for (QAbstractButton *row : rows_)
        if (row->text() == title)
            return row;
    return nullptr;
}

void CTWindowPresetMenu::activate(const CTWindowPresetMenuModel::Row &row)
{
    // An empty callback makes the click do nothing, and a preset row also needs its preset before
    // it is dereferenced.
    switch (row.kind) {
    case Model::RowKind::preset:
        if (select_ && row.preset)
            select_(*row.preset);
        break;
    case Model::RowKind::custom:
        if (custom_)
            custom_();
        break;
    case Model::RowKind::manage:
        if (manage_)
            manage_();
        break;
    }
}
