// The Report tile's popover without a window around it: which entries are on
// for the selected studies, and every entry closing it before it acts.

#include "launcher/ui/ReportPopover.h"
#include "support/WidgetApplication.h"

#include <QMenu>
#include <QPushButton>
#include <QPointer>

#include <gtest/gtest.h>

namespace report_popover_test {

QStringList entryStates(const QMenu &menu)
{
    QStringList states;
    for (const QAction *action : menu.actions())
        states << action->text() + (action->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
    return states;
}

TEST(ReportPopover, EntriesFollowHowManyStudiesAreSelected)
{
    widgettest::ensureApplication();
    QWidget anchor;
    StudyRecord study;
    study.id = QStringLiteral("S1");
    const QStringList templates = {QStringLiteral("/lib/A & B.docx"), QStringLiteral("/lib/Letter.pages")};
    // The study and the count are passed separately, because a record is there for exactly one
    // selected study. With two selected the record is empty and the count is 2: the templates and
    // attaching are off, yet the summary stays on. With none selected only adding a template is
    // left.
    const struct {
        QStringList templates;
        std::optional<StudyRecord> study;
        int studies;
        QStringList menu;
        bool attach;
        bool summary;
    } cases[] = {
        {{}, study, 1, {QStringLiteral("No saved templates off")}, true, true},
        {templates, study, 1, {QStringLiteral("A && B.docx on"), QStringLiteral("Letter.pages on")}, true, true},
        {templates, std::nullopt, 2, {QStringLiteral("A && B.docx off"), QStringLiteral("Letter.pages off")}, false, true},
        {templates, std::nullopt, 0, {QStringLiteral("A && B.docx off"), QStringLiteral("Letter.pages off")}, false, false},
    };
    for (const auto &c : cases) {
        // A fresh popover per case, built with empty actions: the loop reads the entries' states
        // and triggers none of them.
        ReportPopover popover(c.templates, c.study, c.studies, {}, anchor);
        EXPECT_EQ(entryStates(*popover.templateMenu()), c.menu) << c.studies;
        EXPECT_EQ(popover.entry(QStringLiteral("Attach Existing Report to Study…"))->isEnabled(), c.attach);
        EXPECT_EQ(popover.entry(QStringLiteral("Study Summary…"))->isEnabled(), c.summary);
        EXPECT_TRUE(popover.entry(QStringLiteral("Add / Save Report Template…"))->isEnabled());
    }
}

TEST(ReportPopover, EveryEntryClosesThePopoverBeforeItActs)
{
    widgettest::ensureApplication();
    QWidget anchor;
    StudyRecord study;
    study.id = QStringLiteral("S1");
    QStringList done;
    QPointer<ReportPopover> popover;
    // Notes what ran and whether the popover was still on screen at that moment. A QPointer turns
    // null when its object is deleted, so a hidden popover and a deleted one both read " closed".
    const auto record = [&](const QString &what) { done << what + (popover && popover->isVisible() ? " open" : " closed"); };
    ReportPopover::Actions actions;
    actions.writeReport = [&](const QString &path, const StudyRecord &of) { record(path + u' ' + of.id); };
    actions.addTemplates = [&] { record(QStringLiteral("add")); };
    actions.attachReport = [&](const StudyRecord &of) { record(QStringLiteral("attach ") + of.id); };
    actions.showSummary = [&] { record(QStringLiteral("summary")); };
    // Each entry closes the popover, so every step needs a new one. The recorder captures the
    // pointer by reference and therefore looks at the newest popover.
    const auto open = [&] {
        popover = new ReportPopover({QStringLiteral("/lib/T.docx")}, study, 1, actions, anchor);
        popover->open();
    };
    open();
    popover->templateMenu()->actions()[0]->trigger();
    for (const QString &title : {QStringLiteral("Add / Save Report Template…"),
                                 QStringLiteral("Attach Existing Report to Study…"), QStringLiteral("Study Summary…")}) {
        open();
        popover->entry(title)->click();
    }
    // The whole list is compared, so an action that ran twice, not at all or out of turn fails as
    // well as one that ran too early.
    EXPECT_EQ(done, (QStringList{QStringLiteral("/lib/T.docx S1 closed"), QStringLiteral("add closed"),
                                 QStringLiteral("attach S1 closed"), QStringLiteral("summary closed")}));
}

} // namespace report_popover_test
