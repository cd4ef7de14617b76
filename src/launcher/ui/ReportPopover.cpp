/*
 * Lays out a column of flat buttons, each of which closes the popover and then runs its callback,
 * if the caller gave one. The callbacks are copied out of actions into the connected lambdas.
 * Template choices take a longer path: ReportTemplateEntries makes the entries, RowMenuView::fill
 * turns them into menu actions, and the chosen one comes back with the template's path and the
 * study.
 */
#include "launcher/ui/ReportPopover.h"

#include "launcher/ReportTemplateEntries.h"
#include "launcher/ui/RowMenuView.h"

#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

ReportPopover::ReportPopover(const QStringList &templates, const std::optional<StudyRecord> &study, int studies,
                             Actions actions, QWidget &anchor, QWidget *parent)
    : LauncherPopover(anchor, parent)
{
    setObjectName(QStringLiteral("reportPopover"));
    setFixedWidth(285);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(9);
    // Adds each button to the layout as it is made, so the order of the calls is the order on
    // screen.
    const auto entry = [this, layout](const QString &title) {
        auto *button = new QPushButton(title, this);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 4px;"));
        layout->addWidget(button, 0, Qt::AlignLeft);
        return button;
    };

    QPushButton *write = entry(QStringLiteral("Write Report From Template"));
    // The button owns the menu as its parent; setMenu below does not take ownership.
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
    // The study is captured by value, since the constructor's reference need not last until the
    // click.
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
    // Needs a count only: with three studies selected, study is empty and attaching is disabled,
    // while the summary stays available.
    summary->setEnabled(studies > 0);
    connect(summary, &QPushButton::clicked, this, [this, run = actions.showSummary] {
        close();
        if (run)
            run();
    });
}

// Compares the whole visible title, ellipsis character included, and gives null when no button
// matches.
QPushButton *ReportPopover::entry(const QString &title) const
{
    for (QPushButton *button : findChildren<QPushButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}
