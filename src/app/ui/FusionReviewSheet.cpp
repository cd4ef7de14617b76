/*
 * Shows a pending fusion review as a window-modal dialog and keeps the two in step: follow opens
 * or closes the dialog to match the workspace, and finishing the dialog clears the review. The
 * texts and choices are set once, from the review given at construction.
 */
#include "app/ui/FusionReviewSheet.h"

#include "app/FusionReviewText.h"
#include "platform/PlatformText.h"
#include "preferences/ui/WorkstationStyle.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

void FusionReviewSheet::follow(QPointer<FusionReviewSheet> &sheet, Workspace &windowWorkspace, QWidget *parent)
{
    const std::optional<FusionDropReview> &review = windowWorkspace.studies().fusionDropReview();
    // Repeated calls during one review leave the open sheet as it is. The caller's QPointer turns
    // null when WA_DeleteOnClose destroys the dialog, which makes room for the next one.
    if (review && !sheet) {
        sheet = new FusionReviewSheet(windowWorkspace, *review, parent);
        sheet->open();
    } else if (!review && sheet) {
        sheet->close();
    }
}

FusionReviewSheet::FusionReviewSheet(Workspace &windowWorkspace, const FusionDropReview &review, QWidget *parent)
    : QDialog(parent), windowWorkspace_(windowWorkspace)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(430);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    const auto plain = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        // Plain text keeps characters such as < in a series name from being read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        return label;
    };
    QLabel *title = plain(FusionReviewText::title(review, windowWorkspace_.rows().paneOrder()));
    title->setFont(workstationFont(workstationHeadline));
    layout->addWidget(title);
    layout->addWidget(plain(FusionReviewText::pair(review)));
    layout->addWidget(plain(FusionReviewText::reason(review)));
    layout->addWidget(plain(FusionReviewText::choicePrompt(review)));
    if (!review.choices.empty())
        addChoices(layout, review);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // When follow closed the sheet the review is already gone, and the test avoids setting it once
    // more.
    connect(this, &QDialog::finished, this, [this] {
        if (windowWorkspace_.studies().fusionDropReview())
            windowWorkspace_.studies().fusionDropReview.set(std::nullopt);
    });
}

void FusionReviewSheet::addChoices(QVBoxLayout *layout, const FusionDropReview &review)
{
    auto *list = new QScrollArea(this);
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    list->setFixedHeight(int(FusionReviewText::choiceListHeight(review.choices.size())));
    auto *choices = new QWidget(list);
    auto *column = new QVBoxLayout(choices);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const std::shared_ptr<Volume> &choice : review.choices) {
        auto *button = new QPushButton(buttonText(FusionReviewText::choiceTitle(*choice)), choices);
        // The slot keeps its own copy of the review, since the reference passed in need not last
        // until the click. Confirming comes before closing because closing clears the review.
        connect(button, &QPushButton::clicked, this, [this, pending = review, choice] {
            windowWorkspace_.confirmFusionReview(pending, choice);
            close();
        });
        column->addWidget(button);
    }
    list->setWidget(choices);
    layout->addWidget(list);
}
