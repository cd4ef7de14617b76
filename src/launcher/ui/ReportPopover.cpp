#include "launcher/ui/ReportPopover.h"

#include "launcher/ReportTemplateEntries.h"
#include "launcher/ui/RowMenuView.h"
#include "platform/ui/PopoverFrame.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

ReportPopover::ReportPopover(const QStringList &templates, const std::optional<StudyRecord> &study, int studies,
                             Actions actions, QWidget &anchor, QWidget *parent)
    : QFrame(parent, Qt::Popup), anchor_(&anchor)
{
    setObjectName(QStringLiteral("reportPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(285);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(9);
    const auto entry = [this, layout](const QString &title) {
        auto *button = new QPushButton(title, this);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 4px;"));
        layout->addWidget(button, 0, Qt::AlignLeft);
        return button;
    };

    QPushButton *write = entry(QStringLiteral("Write Report From Template"));
    templateMenu_ = new QMenu(write);
    // A template chosen closes the popover first.
    RowMenuView::fill(*templateMenu_,
                      ReportTemplateEntries::entries(templates, study,
                                                     [this, write = actions.writeReport](const QString &path,
                                                                                         const StudyRecord &record) {
                                                         close();
                                                         if (write)
                                                             write(path, record);
                                                     }));
    write->setMenu(templateMenu_);

    QPushButton *add = entry(QStringLiteral("Add / Save Report Template…"));
    connect(add, &QPushButton::clicked, this, [this, run = actions.addTemplates] {
        close();
        if (run)
            run();
    });

    QPushButton *attach = entry(QStringLiteral("Attach Existing Report to Study…"));
    attach->setEnabled(study.has_value());
    connect(attach, &QPushButton::clicked, this, [this, run = actions.attachReport, study] {
        close();
        if (run && study)
            run(*study);
    });

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);

    QPushButton *summary = entry(QStringLiteral("Study Summary…"));
    summary->setEnabled(studies > 0);
    connect(summary, &QPushButton::clicked, this, [this, run = actions.showSummary] {
        close();
        if (run)
            run();
    });
}

void ReportPopover::open()
{
    if (anchor_)
        PopoverFrame::place(*this, *anchor_, PopoverPlacement::Edge::bottom);
    show();
}

QPushButton *ReportPopover::entry(const QString &title) const
{
    for (QPushButton *button : findChildren<QPushButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}

void ReportPopover::mousePressEvent(QMouseEvent *event)
{
    // A press on the tile closes the popover without opening it again.
    if (!rect().contains(event->position().toPoint()) && anchor_
        && PopoverFrame::globalFrame(*anchor_).contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

void ReportPopover::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(secondaryTextColor(*this), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
