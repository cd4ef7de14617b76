/*
 * Fills a combo box with the accents and keeps it in step with the preferences. A user's choice is
 * written into a copy of the record and stored; configurationChanged then leads to refresh, which
 * rebuilds the items only if needed and selects the row again. Entries and rows differ by the
 * separator, which rowOf accounts for.
 */
#include "settings/ui/AccentSelector.h"

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QPainter>
#include <QSignalBlocker>

AccentSelector::AccentSelector(StationPreferences &preferences, FailureReport report, QWidget *parent)
    : QComboBox(parent), preferences_(preferences), report_(std::move(report))
{
    setObjectName(QString::fromLatin1(accessibilityIdentifier));
    setAccessibleName(QStringLiteral("Accent color"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setIconSize(QSize(swatchSide, swatchSide));
    // The activated signal comes from the user's choices only, so the setCurrentIndex in refresh
    // cannot store anything.
    connect(this, &QComboBox::activated, this, &AccentSelector::choose);
    connect(&preferences_, &StationPreferences::configurationChanged, this, &AccentSelector::refresh);
    refresh();
}

QPixmap AccentSelector::swatch(const AccentRGB &rgb, const QColor &stroke, qreal devicePixelRatio)
{
    // Allocated in device pixels but drawn in logical ones: at ratio 2 the image is 28 pixels
    // wide, while the oval below still spans 12 of 14 units.
    QPixmap image(QSize(swatchSide, swatchSide) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(atOpacity(stroke, 0.45), 0.75));
    painter.setBrush(toColor(rgb));
    painter.drawEllipse(QRectF(1, 1, swatchSide - 2, swatchSide - 2));
    return image;
}

int AccentSelector::rowOf(std::size_t entry) const
{
    // With seven built-in accents, entry 6 is row 6, the separator is row 7 and entry 7 is row 8.
    return int(entry < builtInAccentCount ? entry : entry + 1);
}

void AccentSelector::refresh()
{
    const StationConfiguration record = preferences_.configuration();
    std::vector<AccentEntry> entries = accentEntries(record);
    const QColor stroke = palette().color(QPalette::Text);
    // Clearing and refilling moves the current index several times; blocking keeps listeners from
    // hearing those passing states.
    const QSignalBlocker blocker(this);
    // The stroke colour is painted into the swatches, so a new text colour needs a rebuild even
    // when the entries are equal.
    if (entries != entries_ || stroke != stroke_) {
        entries_ = std::move(entries);
        stroke_ = stroke;
        clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (i == builtInAccentCount)
                insertSeparator(count());
            addItem(QIcon(swatch(entries_[i].rgb, stroke_, devicePixelRatioF())), entries_[i].title,
                    entries_[i].data);
        }
    }
    const std::optional<std::size_t> selected = selectedAccentEntry(entries_, record);
    // Index -1 leaves no item selected when no entry matches the record.
    setCurrentIndex(selected ? rowOf(*selected) : -1);
}

void AccentSelector::choose(int row)
{
    const QString data = itemData(row).toString();
    StationConfiguration record = preferences_.configuration();
    // A false result ends here, before anything is stored.
    if (!chooseAccent(record, data))
        return;
    if (const std::optional<QString> failure = preferences_.setConfiguration(record); failure && report_)
        report_(UserDefaults::notSavedMessage(*failure));
}
