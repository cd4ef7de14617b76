/*
 * Lays out the storage page and ties its widgets to a StoragePage model. Clicks go to the model;
 * its changed signal and the form's refresh both end in showState, which copies the model's texts
 * into the widgets. The constructor creates the widgets that showState writes to before the first
 * refresh, as they are null until then.
 */
#include "settings/ui/StoragePageView.h"

#include "launcher/LauncherThumbnailCache.h"
#include "platform/DesktopOpener.h"
#include "platform/PlatformText.h"
#include "settings/ui/FormSection.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Fills in what the settings services leave open: a null thumbnail cache or opener falls back to
// the shared one, and an absent interval to the model's own constant. The disk usage function is
// passed on as it is.
StoragePage::Services storageServices(const SettingsServices &services)
{
    return {services.database,
            services.thumbnails ? *services.thumbnails : LauncherThumbnailCache::shared(),
            services.opener ? *services.opener : DesktopOpener::standard(),
            services.diskUsage,
            services.usageInterval.value_or(StoragePage::usageInterval)};
}

} // namespace

// The base is built first, so services() and form() can be used in the body; the model is a child
// of the page and is deleted with it.
StoragePageView::StoragePageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::storage, context, parent),
      model_(new StoragePage(context.form, storageServices(context.services), this))
{
    FormSection &database = *addSection(QString::fromLatin1(StoragePage::databaseTitle));
    // The row captures the preferences rather than a path, so each read takes the current snapshot
    // and shows a folder changed since.
    const StationPreferences *preferences = &services().preferences;
    addFolderRow(
        database, [preferences] { return preferences->snapshot()->databasePath; },
        [this](const QString &folder) {
            // The catalogue is copied on this thread, so that nothing changes
            // it meanwhile.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // Override cursors form a stack, so the set before this call needs exactly one restore
            // after it; an exit in between would leave the wait cursor on.
            model_->chooseFolder(folder);
            QApplication::restoreOverrideCursor();
        });
    addCaption(database, QString::fromLatin1(StoragePage::folderCaption));

    auto *summary = new QWidget;
    auto *layout = new QHBoxLayout(summary);
    layout->setContentsMargins(0, 0, 0, 0);
    reveal_ = new QPushButton(buttonText(platformText(QString::fromLatin1(StoragePage::revealTitle))), summary);
    layout->addWidget(reveal_);
    layout->addStretch(1);
    count_ = new QLabel(summary);
    // Plain text keeps Qt from reading characters such as "<" in the text as markup.
    count_->setTextFormat(Qt::PlainText);
    layout->addWidget(count_);
    database.addRow(summary);
    connect(reveal_, &QPushButton::clicked, this, [this] { model_->reveal(); });

    usage_ = new QLabel;
    usage_->setTextFormat(Qt::PlainText);
    database.addRow(usage_);

    addPicker(database, QString::fromLatin1(StoragePage::cleanupLabel), form().setting(&StationConfiguration::cleanup),
              PreferencesForm::options(StoragePage::cleanupChoices()));
    addCaption(database, QString::fromLatin1(StoragePage::cleanupCaption));

    FormSection &maintenance = *addSection(QString::fromLatin1(StoragePage::maintenanceTitle));
    // Each button on a row of its own, at the leading edge.
    const auto buttonRow = [&maintenance](const QString &title) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *button = new QPushButton(title, row);
        layout->addWidget(button);
        // The stretch takes the spare width, so the button keeps its natural size.
        layout->addStretch(1);
        maintenance.addRow(row);
        return button;
    };
    rebuild_ = buttonRow(QString::fromUtf8(StoragePage::rebuildTitle));
    clear_ = buttonRow(QString::fromLatin1(StoragePage::clearTitle));
    connect(rebuild_, &QPushButton::clicked, this, [this] { model_->rebuild(); });
    connect(clear_, &QPushButton::clicked, this, [this] { model_->clearThumbnails(); });

    // Connected before setShown below, so that a change the model announces from there already
    // reaches the labels.
    connect(model_, &StoragePage::changed, this, &StoragePageView::showState);
    onRefresh([this] { showState(); });
    refresh();
    model_->setShown(true);
}

// Safe to repeat, as it only copies from the model. The rebuild button takes both its title and
// its availability from there; the clear button keeps what the constructor gave it.
void StoragePageView::showState()
{
    count_->setText(model_->studyCountText());
    usage_->setText(model_->usage());
    rebuild_->setText(model_->rebuildButtonTitle());
    rebuild_->setEnabled(model_->rebuildEnabled());
}
