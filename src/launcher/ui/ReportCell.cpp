/*
 * Shows a study's reports in one table cell: a button that opens the first report and, from two
 * reports on, a "+N" button with a menu of the others. Clicks hand a copy of the chosen report to
 * the `open` callback. The first button's text depends on its width, so elide() runs once at
 * construction and again after each resize.
 */
#include "launcher/ui/ReportCell.h"

#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace reportcell {

// Menu and button texts read "&" as itself.
QString literal(QString text)
{
    // "A&B.pdf" becomes "A&&B.pdf", which Qt draws as "A&B.pdf"; a single "&" would mark a
    // shortcut letter.
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace reportcell

ReportCell::ReportCell(std::vector<StudyReport> reports, std::function<void(const StudyReport &)> open,
                       QWidget *parent)
    : QWidget(parent), reports_(std::move(reports))
{
    setObjectName(QStringLiteral("reportCell"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(5);
    // A study without reports leaves an empty cell; elide() checks first_ for this case.
    if (reports_.empty())
        return;
    const StudyReport first = reports_.front();
    first_ = new QToolButton(this);
    first_->setObjectName(QStringLiteral("openReport"));
    first_->setAutoRaise(true);
    first_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    first_->setIcon(QIcon(QPixmap::fromImage(SymbolImage::image(QStringLiteral("doc.text"), QSizeF(14, 14),
                                                                palette().color(QPalette::ButtonText),
                                                                devicePixelRatioF()))));
    first_->setIconSize(QSize(14, 14));
    first_->setToolTip(first.filename);
    first_->setAccessibleName(QStringLiteral("Open report ") + first.filename);
    // Ignored makes the layout disregard the text's width, so a long name cannot widen the cell.
    first_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(first_, &QToolButton::clicked, this, [open, first] {
        if (open)
            open(first);
    });
    layout->addWidget(first_, 1);
    if (reports_.size() >= 2) {
        others_ = new QToolButton(this);
        others_->setObjectName(QStringLiteral("otherReports"));
        others_->setAutoRaise(true);
        others_->setPopupMode(QToolButton::InstantPopup);
        // Three reports give "+2", and the menu lists the second and the third.
        others_->setText(QStringLiteral("+") + QString::number(reports_.size() - 1));
        others_->setFont(workstationFont(workstationCaption));
        others_->setAccessibleName(QStringLiteral("Other reports"));
        others_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        others_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        // The button is the menu's parent because setMenu() does not take ownership.
        auto *menu = new QMenu(others_);
        for (std::size_t i = 1; i < reports_.size(); ++i) {
            // Copied for the capture, so the action keeps its own report whatever the loop does
            // next.
            const StudyReport report = reports_[i];
            connect(menu->addAction(reportcell::literal(report.filename)), &QAction::triggered, this, [open, report] {
                if (open)
                    open(report);
            });
        }
        others_->setMenu(menu);
        layout->addWidget(others_, 0);
    }
    elide();
}

void ReportCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The buttons take their new widths first: the name fits the button's.
    if (layout())
        layout()->activate();
    elide();
}

void ReportCell::elide()
{
    if (!first_)
        return;
    // One line: the name shortened in the middle to what the cell leaves it.
    const int room = first_->width() - first_->iconSize().width() - 12;
    // Shortening starts from the full filename each time, so a wider cell brings the name back.
    // "&" is doubled only afterwards: the measured text is the one drawn, and no pair is cut in
    // half.
    first_->setText(reportcell::literal(
        first_->fontMetrics().elidedText(reports_.front().filename, Qt::ElideMiddle, std::max(room, 20))));
}
