#include "launcher/ui/StudyDatabaseLauncher.h"

#include "launcher/ui/ImportNoticesSheet.h"
#include "platform/ProductNotice.h"
#include "preferences/ui/WorkstationStyle.h"
#include "workspace/Workspace.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StudyDatabaseLauncher::StudyDatabaseLauncher(Workspace &model, StudyFilters &filters, QWidget *parent)
    : QWidget(parent), model_(model)
{
    // The filters belong to the launcher proper; this screen has none to show.
    (void)filters;
    auto *heading = new QLabel(ProductNotice::productName, this);
    QFont headingFont = workstationFont(workstationHeadline);
    headingFont.setPointSizeF(24);
    heading->setFont(headingFont);
    heading->setTextFormat(Qt::PlainText);

    folder_ = new QLabel(this);
    folder_->setTextFormat(Qt::PlainText);
    folder_->setWordWrap(true);
    activity_ = new QLabel(QStringLiteral("Reading DICOM folder…"), this);
    activity_->setTextFormat(Qt::PlainText);

    import_ = new QPushButton(QStringLiteral("Import DICOM"), this);
    connect(import_, &QPushButton::clicked, this, [this] { model_.chooseFolder(false); });
    resume_ = new QPushButton(QStringLiteral("Resume viewer"), this);
    connect(resume_, &QPushButton::clicked, this, [this] { model_.databaseVisible.set(false); });

    auto *layout = new QVBoxLayout(this);
    layout->addStretch(2);
    for (QWidget *widget : {static_cast<QWidget *>(heading), static_cast<QWidget *>(folder_),
                            static_cast<QWidget *>(activity_), static_cast<QWidget *>(import_),
                            static_cast<QWidget *>(resume_)})
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    layout->addStretch(3);

    wasLoading_ = model_.loading();
    connect(&model_, &Workspace::sessionChanged, this, &StudyDatabaseLauncher::refresh);
    connect(&model_, &Workspace::imageChanged, this, &StudyDatabaseLauncher::refresh);
    refresh();
}

void StudyDatabaseLauncher::refresh()
{
    const bool loading = model_.loading();
    const bool hasImages = model_.primaryVolume() != nullptr || model_.referenceSeries().has_value();
    folder_->setText(model_.folderName());
    activity_->setVisible(loading);
    import_->setEnabled(!loading);
    resume_->setVisible(hasImages && !loading);

    const bool loadEnded = wasLoading_ && !loading;
    wasLoading_ = loading;
    // A finished load with images opens the screen; one without shows its
    // notices (details) here, on the screen the user is on.
    if (loadEnded && hasImages && model_.databaseVisible()) {
        model_.databaseVisible.set(false);
        return;
    }
    ImportNoticesSheet::follow(noticesSheet_, model_, this);
}

ImportNoticesSheet *StudyDatabaseLauncher::noticesSheet() const
{
    return noticesSheet_;
}
