#pragma once

// The sheet of a fusion drop review: why the dropped emission series could
// not be fused with its pane's anatomy, the replacements offered (a click
// fuses with the chosen one) and Cancel. Open while the window's main
// workspace holds a review; closing it by any way clears the review.

#include <QDialog>
#include <QPointer>

struct FusionDropReview;
class QVBoxLayout;
class Workspace;

class FusionReviewSheet final : public QDialog
{
    Q_OBJECT

public:
    // Opens the sheet over parent when the workspace holds a review and none
    // is open, closes it when the review is gone; called whenever the
    // workspace's session state changes.
    static void follow(QPointer<FusionReviewSheet> &sheet, Workspace &windowWorkspace, QWidget *parent);

private:
    FusionReviewSheet(Workspace &windowWorkspace, const FusionDropReview &review, QWidget *parent);
    void addChoices(QVBoxLayout *layout, const FusionDropReview &review);

    Workspace &windowWorkspace_;
};
