/*
 * Joins the sidebar, the page area, the accent colour and the alert around one preferences form. A
 * click in the sidebar only tells the form, whose pageChanged signal then makes showPage build the
 * page; messages take the same way through messageChanged. Changes of the stored configuration
 * update the tint first and then refresh the page on show. The page holds references into this
 * object, so it must not outlive the form.
 */
#include "settings/ui/PreferencesView.h"

#include "platform/ui/WheelGuard.h"
#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/SettingsPages.h"
#include "settings/ui/SettingsSidebarRow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

PreferencesView::PreferencesView(const SettingsServices &services, QWidget *parent)
    : QWidget(parent), services_(services), form_(services.preferences, services.defaults), scroll_(new QScrollArea)
{
    setMinimumSize(minimumWidth, minimumHeight);
    setFont(workstationFont(workstationBody));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto *rows = new QVBoxLayout(sidebar);
    rows->setContentsMargins(sidebarPadding, sidebarPadding, sidebarPadding, sidebarPadding);
    rows->setSpacing(rowGap);
    for (const SettingsPage page : allCases<SettingsPage>()) {
        auto *row = new SettingsSidebarRow(page, sidebar);
        // The row does not select itself: showPage sets the selection of all rows once the form
        // reports the new page.
        connect(row, &SettingsSidebarRow::clicked, this, [this, page] { form_.choosePage(page); });
        rows->addWidget(row);
        rows_.push_back(row);
    }
    rows->addStretch(1);
    layout->addWidget(sidebar);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);

    scroll_->setParent(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every page's pickers, steppers and sliders let the wheel scroll the form.
    WheelGuard::install(*scroll_);
    layout->addWidget(scroll_, 1);

    connect(&form_, &PreferencesForm::pageChanged, this, &PreferencesView::showPage);
    connect(&form_, &PreferencesForm::messageChanged, this, &PreferencesView::showMessage);
    connect(&services_.preferences, &StationPreferences::configurationChanged, this, [this] {
        applyAccent();
        if (SettingsPageView *shown = page())
            shown->refresh();
    });
    applyAccent();
    // No signal has announced the form's starting page, so it is shown by a direct call, after the
    // connections are in place.
    showPage(form_.page());
}

// takeWidget() gives up the scroll area's ownership of the page, so it has to be deleted by hand.
PreferencesView::~PreferencesView()
{
    // The page refers to the form, which goes before the widgets below it.
    delete scroll_->takeWidget();
}

SettingsPageView *PreferencesView::page() const
{
    // Gives null while the scroll area holds no page, which is why callers test the result.
    return qobject_cast<SettingsPageView *>(scroll_->widget());
}

void PreferencesView::showPage(SettingsPage page)
{
    for (SettingsSidebarRow *row : rows_)
        row->setSelected(row->page() == page);
    // The old page goes with the scroll area's widget.
    scroll_->setWidget(makeSettingsPage(page, {form_, services_}, nullptr));
    // The scroll bar belongs to the area and not to the page, so it could otherwise keep the old
    // page's position.
    scroll_->verticalScrollBar()->setValue(0);
}

void PreferencesView::applyAccent()
{
    const QColor accent = toColor(accentColor(*services_.preferences.snapshot()));
    // Skips needless palette changes, as this runs on every configuration change. An equal colour
    // is not enough: the brush must also be set explicitly, or a default highlight that happens to
    // match would be left in place and could change later.
    if (palette().color(QPalette::Highlight) == accent && palette().isBrushSet(QPalette::Active, QPalette::Highlight))
        return;
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, accent);
    setPalette(tinted);
}

void PreferencesView::showMessage(const QString &message)
{
    if (message.isEmpty()) {
        // The QPointer is null once an alert has been deleted, so an empty message with no alert
        // up does nothing.
        if (alert_)
            alert_->close();
        return;
    }
    // A change the store refused shows its control back as stored.
    if (SettingsPageView *shown = page())
        shown->refresh();
    // An alert that was just dismissed is hidden but not yet deleted: a new
    // message gets an alert of its own.
    if (alert_ && alert_->isVisible()) {
        // Messages that follow while the alert is up replace its text instead of stacking further
        // alerts.
        alert_->setText(message);
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(alertTitle), message, QMessageBox::Ok, this);
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setAttribute(Qt::WA_WindowPropagation);
    alert->setWindowModality(Qt::WindowModal);
    // finished comes however the alert is closed, by its button or the Escape key, so the form's
    // message is cleared in both cases.
    connect(alert, &QMessageBox::finished, this, [this] { form_.dismissMessage(); });
    alert_ = alert;
    alert->open();
}
