/*
 * Builds a popover of flat buttons, each bound to one export callback. The two study entries are
 * there in any case; the series part is added only when a series is passed in. addEntry() appends
 * to the popover's layout, so the order of the calls is the order on screen, and the layout has to
 * exist before the first of them.
 */
#include "launcher/ui/ExportPopover.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ExportPopover::ExportPopover(const std::optional<ExportMenuSeries> &series, Actions actions, QWidget &anchor,
                             QWidget *parent)
    : LauncherPopover(anchor, parent)
{
    setObjectName(QStringLiteral("exportPopover"));
    setFixedWidth(260);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(5);
    addEntry(QStringLiteral("Export Entire Study as DICOM…"), actions.exportStudies);
    addEntry(QStringLiteral("Export Anonymized Study as DICOM…"), actions.exportAnonymizedStudies);
    if (series) {
        auto *divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        layout->addWidget(divider);
        seriesName_ = new QLabel(this);
        seriesName_->setObjectName(QStringLiteral("exportSeriesName"));
        seriesName_->setTextFormat(Qt::PlainText);
        seriesName_->setWordWrap(true);
        seriesName_->setFont(workstationFont(workstationCaption));
        QPalette palette = seriesName_->palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor(*this));
        seriesName_->setPalette(palette);
        // Two lines at most: a longer name is cut at the second line's end.
        const QFontMetrics metrics(seriesName_->font());
        // The fixed width less the 12 pixel margin on both sides, 236. It must follow any change
        // of either number, or the measured wrapping no longer matches the label's.
        const int width = 260 - 24;
        QString text = series->series.name;
        const int lines = 2;
        if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height()
            > metrics.lineSpacing() * lines) {
            // The ellipsis is measured together with the text, since adding it afterwards could
            // push the name onto a third line. With a line spacing of 16 the limit is 32, so a
            // name 48 high loses characters from its end until it fits. An empty text ends the
            // loop in any case.
            while (!text.isEmpty()
                   && metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text + QStringLiteral("…"))
                              .height()
                          > metrics.lineSpacing() * lines)
                text.chop(1);
            text += QStringLiteral("…");
        }
        seriesName_->setText(text);
        // The tooltip keeps the full name, which the label may show cut.
        seriesName_->setToolTip(series->series.name);
        layout->addWidget(seriesName_);
        // The button's handler runs long after the constructor has returned, so it holds its own
        // copy and not the caller's reference.
        const ExportMenuSeries chosen = *series;
        // The wrapper is itself a non-empty function, so addEntry()'s test cannot tell that the
        // callback inside is empty; it is tested here again.
        addEntry(QStringLiteral("Export Selected Series as DICOM…"), [action = actions.exportSeries, chosen] {
            if (action)
                action(chosen);
        });
        addEntry(QStringLiteral("Export Anonymized Series as DICOM…"),
                 [action = actions.exportAnonymizedSeries, chosen] {
                     if (action)
                         action(chosen);
                 });
    }
}

QPushButton *ExportPopover::addEntry(const QString &title, std::function<void()> action)
{
    auto *button = new QPushButton(title, this);
    button->setFlat(true);
    button->setFont(workstationFont(workstationBody));
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 2px;"));
    layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, action] {
        // Closed first: the export's panel must not open under the popup.
        close();
        if (action)
            action();
    });
    return button;
}

// Compares the whole title, so the ellipsis character at its end is part of what a caller has to
// pass.
QPushButton *ExportPopover::entry(const QString &title) const
{
    for (QPushButton *button : findChildren<QPushButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}
