#pragma once

// The Database & Storage page: "Local DICOM database" and "Maintenance". The
// disk usage is computed while this page exists, that is while it shows.

#include "settings/StoragePage.h"
#include "settings/ui/SettingsPageView.h"

class QLabel;
class QPushButton;

class StoragePageView final : public SettingsPageView
{
    Q_OBJECT

public:
    // The usage function and its period can be replaced (tests); by default
    // the real disk usage every 10 seconds.
    StoragePageView(SettingsPageContext context, QWidget *parent = nullptr);

    StoragePage &model() { return *model_; }
    QPushButton *revealButton() const { return reveal_; }
    QPushButton *rebuildButton() const { return rebuild_; }
    QPushButton *clearButton() const { return clear_; }
    QLabel *countLabel() const { return count_; }
    QLabel *usageLabel() const { return usage_; }

private:
    void showState();

    StoragePage *model_;
    QPushButton *reveal_ = nullptr;
    QPushButton *rebuild_ = nullptr;
    QPushButton *clear_ = nullptr;
    QLabel *count_ = nullptr;
    QLabel *usage_ = nullptr;
};
