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

StoragePage::Services storageServices(const SettingsServices &services)
{
    return {services.database,
            services.thumbnails ? *services.thumbnails : LauncherThumbnailCache::shared(),
            services.opener ? *services.opener : DesktopOpener::standard(),
            services.diskUsage,
            services.usageInterval.value_or(StoragePage::usageInterval)};
}

} // namespace

StoragePageView::StoragePageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::storage, context, parent),
      model_(new StoragePage(context.form, storageServices(context.services), this))
{
    FormSection &database = *addSection(QString::fromLatin1(StoragePage::databaseTitle));
    const StationPreferences *preferences = &services().preferences;
    addFolderRow(
        database, [preferences] { return preferences->snapshot()->databasePath; },
        [this](const QString &folder) {
            // The catalogue is copied on this thread, so that nothing changes
            // it meanwhile.
            QApplication::setOverrideCursor(Qt::WaitCursor);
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
    rebuild_ = new QPushButton;
    auto *rebuildRow = new QWidget;
    auto *rebuildLayout = new QHBoxLayout(rebuildRow);
    rebuildLayout->setContentsMargins(0, 0, 0, 0);
    rebuildLayout->addWidget(rebuild_);
    rebuildLayout->addStretch(1);
    maintenance.addRow(rebuildRow);
    clear_ = new QPushButton(QString::fromLatin1(StoragePage::clearTitle));
    auto *clearRow = new QWidget;
    auto *clearLayout = new QHBoxLayout(clearRow);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clearLayout->addWidget(clear_);
    clearLayout->addStretch(1);
    maintenance.addRow(clearRow);
    connect(rebuild_, &QPushButton::clicked, this, [this] { model_->rebuild(); });
    connect(clear_, &QPushButton::clicked, this, [this] { model_->clearThumbnails(); });

    connect(model_, &StoragePage::changed, this, &StoragePageView::showState);
    onRefresh([this] { showState(); });
    refresh();
    model_->setShown(true);
}

void StoragePageView::showState()
{
    count_->setText(model_->studyCountText());
    usage_->setText(model_->usage());
    rebuild_->setText(model_->rebuildButtonTitle());
    rebuild_->setEnabled(model_->rebuildEnabled());
}
