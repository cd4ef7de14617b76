/*
 * Keeps two collapsible sections, image display and measurements, in step with the workspace that
 * currently receives commands. The sections call the build methods for their content; these store
 * pointers to the controls and fill them at once. Later changes in workspaces, preferences or the
 * patient data flag pass through scheduleRefresh to refresh, which updates only content that has
 * been built. Controls write to the workspace active at the moment of use, and refreshing a slider
 * blocks its signals so that reading never turns into writing. Rows and statistics are made again
 * only when a text key of their content changes.
 */
#include "app/ui/Inspector.h"

#include "app/InspectorText.h"
#include "app/ui/CommandIcon.h"
#include "app/ui/MARControls.h"
#include "app/ui/MeasurementRows.h"
#include "app/ui/SidebarIconGrid.h"
#include "app/ui/SidebarSection.h"
#include "measure/PatientNotes.h"
#include "measure/ui/MeasurementColor.h"
#include "platform/DefaultsFlag.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/PaletteSelector.h"
#include "preferences/ui/StationaryToolbarTip.h"
#include "preferences/ui/WorkstationStyle.h"
#include "settings/AdministratorGate.h"
#include "settings/ui/SUVNormalizationPicker.h"
#include "viewport/ui/AnatomicalWindowSelector.h"
#include "workspace/Workspace.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace inspectorpanel {

// Shared by all inspectors and not owned. A gate that is destroyed before the application ends has
// to be replaced by null through setAdministratorGate first.
AdministratorGate *installedGate = nullptr;

// Used while the application has installed no check: nothing protected is
// changed without an administrator.
class RefusingGate final : public AdministratorGate
{
public:
    bool settingsWindowIsKey() const override { return false; }
    // The continuation is dropped without being run or kept, so the requested change simply does
    // not happen.
    void requireAdministrator(const QString &, QObject *, std::function<void()>) override {}
};

// Forwards to the check installed when the picker acts, so that a picker
// made before the application installed it (or after it went) asks the
// right one.
class InspectorGate final : public AdministratorGate
{
public:
    bool settingsWindowIsKey() const override { return current().settingsWindowIsKey(); }
    void requireAdministrator(const QString &reason, QObject *context, std::function<void()> then) override
    {
        current().requireAdministrator(reason, context, std::move(then));
    }

private:
    static AdministratorGate &current()
    {
        // A static, so the reference returned stays valid however often the installed gate
        // changes.
        static RefusingGate refusing;
        return installedGate ? *installedGate : refusing;
    }
};

// One forwarding gate serves every inspector and lives until the process ends, so a picker can
// refer to it for its whole life.
InspectorGate &inspectorGate()
{
    static InspectorGate gate;
    return gate;
}

QLabel *inspectorLabel(const QString &text, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(text, parent);
    // Values and mark labels are shown literally; a < or & in them is not read as markup.
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        QPalette palette = label->palette();
        // The secondary colour is derived from the parent, so parent must not be null when
        // secondary is set.
        palette.setColor(QPalette::WindowText, secondaryTextColor(*parent));
        label->setPalette(palette);
    }
    return label;
}

QFrame *inspectorDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

// A label and its value, the value at the trailing edge.
QWidget *statisticLine(const StatisticRow &row, QWidget *parent, bool caption)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *label = inspectorLabel(row.label, line, caption);
    QLabel *value = inspectorLabel(row.value, line);
    if (caption) {
        label->setFont(workstationFont(workstationCaption));
        value->setFont(workstationFont(workstationCaption));
    }
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(value);
    return line;
}

// The intensity profile of an open polygon as one polyline in the mark's colour.
class ProfileView final : public QWidget
{
public:
    ProfileView(std::vector<QPointF> unitPoints, QColor color, QWidget *parent)
        : QWidget(parent), points_(std::move(unitPoints)), color_(color)
    {
        setFixedHeight(InspectorText::profileHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // One point makes no line, so the view stays blank but keeps its fixed height.
        if (points_.size() < 2)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color_, 1));
        // Points are fractions of the widget's size and are scaled at each paint, so resizing
        // needs no new data. In a view 200 wide, x = 0.25 lands at 50. y = 0 is the top edge:
        // larger intensities must already have been turned into smaller y.
        QPolygonF line;
        for (const QPointF &point : points_)
            line << QPointF(point.x() * width(), point.y() * height());
        painter.drawPolyline(line);
    }

private:
    std::vector<QPointF> points_;
    QColor color_;
};

// A control that may be handling the event that made it stale goes once the
// event loop is back.
void discard(QWidget *widget)
{
    // Null is accepted because the first refresh has no earlier control to replace.
    if (!widget)
        return;
    // Hidden at once, so the layout gives its room to the replacement while the deletion is still
    // waiting.
    widget->hide();
    widget->deleteLater();
}

// Builds a text that stands for what the inspected panel shows, so that rebuildInspectedPanel can
// compare two states with a single string comparison.
QString statisticsKey(const InspectorText::Inspected &inspected)
{
    QStringList parts{QString::number(int(inspected.kind)), inspected.label, inspected.value};
    if (const auto &box = inspected.box) {
        parts << box->title << QString::number(box->detectorRows);
        for (const StatisticRow &row : box->rows)
            parts << row.label << row.value;
        for (const StatisticRow &row : box->suvRows)
            parts << row.label << row.value;
        // Numbers are written with six significant digits, the default of QString::number, so a
        // smaller shift of a profile point does not count as a change.
        for (const QPointF &point : box->profile)
            parts << QString::number(point.x()) << QString::number(point.y());
        // The profile is drawn in the mark's colour, so a new colour has to change the key even
        // when all the numbers stay the same.
        parts << measurementColor(inspected.mark).name();
    }
    // The separator keeps neighbouring parts apart: without it "1", "23" and "12", "3" would give
    // the same key.
    return parts.join(QChar(0x1F));
}

} // namespace inspectorpanel

void Inspector::setAdministratorGate(AdministratorGate *gate)
{
    // Null is allowed and brings back the refusal of every protected change.
    inspectorpanel::installedGate = gate;
}

Inspector::Inspector(Workspace &windowWorkspace, Workspace &workspace, CTWindowLibrary *ctWindows, QWidget *parent)
    : QWidget(parent), windowWorkspace_(&windowWorkspace), shown_(&workspace), ctWindows_(ctWindows)
{
    setAccessibleName(QStringLiteral("Inspector"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(5, 0, 5, 5);
    stack->setSpacing(6);
    stack->setAlignment(Qt::AlignTop);
    // The content is made by the callback, not here. Until a section has asked for it, the control
    // pointers set by its build method have nothing to point to, which is why refresh tests the
    // content pointers.
    imageSection_ = new SidebarSection(QString::fromUtf8(InspectorText::imageDisplayTitle), std::nullopt, 15,
                                       [this] { return buildImageDisplay(); }, {}, this);
    stack->addWidget(imageSection_);
    measureSection_ = new SidebarSection(QString::fromUtf8(InspectorText::measurementsTitle), std::nullopt, 11,
                                         [this] { return buildMeasurements(); }, [this] { return buildClearAll(); },
                                         this);
    stack->addWidget(measureSection_);
    // Room left over stays below the sections, never between their rows.
    stack->addStretch(1);

    connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this,
            &Inspector::scheduleRefresh);
    connect(&DefaultsFlag::hidePatientData(), &DefaultsFlag::changed, this, &Inspector::scheduleRefresh);
    // Connected to refresh itself rather than to scheduleRefresh, so content brought up by the
    // click is current, and its workspaces observed, within the same click.
    connect(imageSection_->toggleButton(), &QAbstractButton::clicked, this, &Inspector::refresh);
    connect(measureSection_->toggleButton(), &QAbstractButton::clicked, this, &Inspector::refresh);
    refresh();
}

Inspector::~Inspector() = default;

Workspace &Inspector::active() const
{
    // Asked anew at each use, because the active workspace can change while the same tab stays
    // shown. shown_ is followed without a test, so it must still exist when this is called.
    return shown_->activeWorkspace();
}

SidebarSection *Inspector::imageDisplaySection() const
{
    return imageSection_;
}

SidebarSection *Inspector::measurementsSection() const
{
    return measureSection_;
}

QWidget *Inspector::imageDisplayContent() const
{
    return imageContent_;
}

CommandIcon *Inspector::windowIcon() const
{
    return windowIcon_;
}

CommandIcon *Inspector::hideTextIcon() const
{
    return hideTextIcon_;
}

CommandIcon *Inspector::hidePatientDataIcon() const
{
    return hidePatientDataIcon_;
}

AnatomicalWindowSelector *Inspector::windowSelector() const
{
    return windowSelector_;
}

MARControls *Inspector::marControls() const
{
    return marControls_;
}

PaletteSelector *Inspector::paletteSelector() const
{
    return paletteSelector_;
}

SUVNormalizationPicker *Inspector::suvPicker() const
{
    return suvPicker_;
}

QLabel *Inspector::suvNote() const
{
    return suvNote_;
}

QLabel *Inspector::balancePercent() const
{
    return balancePercent_;
}

QSlider *Inspector::balanceSlider() const
{
    return balanceSlider_;
}

QLabel *Inspector::pairingNotice() const
{
    return pairingNotice_;
}

QAbstractButton *Inspector::clearAllButton() const
{
    return clearAll_;
}

QScrollArea *Inspector::list() const
{
    return list_;
}

QWidget *Inspector::inspectedPanel() const
{
    return inspectedPanel_;
}

QWidget *Inspector::mtvBlock() const
{
    return mtvBlock_;
}

QLabel *Inspector::mtvTitle() const
{
    return mtvTitle_;
}

QSlider *Inspector::mtvSlider() const
{
    return mtvSlider_;
}

std::vector<MeasurementRows *> Inspector::rowGroups() const
{
    if (!list_ || !list_->widget())
        return {};
    // The groups are looked up in the list's present widget, so rows replaced by rebuildList and
    // still waiting for deletion are not among them.
    const QList<MeasurementRows *> found = list_->widget()->findChildren<MeasurementRows *>();
    return {found.begin(), found.end()};
}

QGroupBox *Inspector::statisticsBox() const
{
    // Only the statistics case of rebuildInspectedPanel puts a group box into the panel; the other
    // kinds use a single line.
    return inspectedPanel_ ? inspectedPanel_->findChild<QGroupBox *>() : nullptr;
}

// --- Building ----------------------------------------------------------------------------

QWidget *Inspector::buildImageDisplay()
{
    auto *content = new QWidget;
    // Set before anything else is built, because refreshImageDisplay at the end enables this
    // widget and uses it as the parent of the controls it adds.
    imageContent_ = content;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(buildDisplayIcons(content));

    // The window selector and the reduction controls are replaced during the life of this content.
    // Each gets a layout of its own that keeps its place in the column, even while it is empty.
    windowSelectorSlot_ = new QVBoxLayout;
    windowSelectorSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(windowSelectorSlot_);
    marSlot_ = new QVBoxLayout;
    marSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(marSlot_);
    stack->addWidget(inspectorpanel::inspectorDivider(content));

    stack->addWidget(buildPaletteSelector(content));
    stack->addWidget(buildSUVChoice(content));
    stack->addWidget(buildBalance(content));
    stack->addWidget(buildPairingNotice(content));

    // Controls of an earlier build belong to the earlier content. Without this reset
    // windowSelectorFor_ could still match the workspace, and the new content would never get a
    // selector.
    windowSelector_ = nullptr;
    windowSelectorFor_ = nullptr;
    marControls_ = nullptr;
    // Comes last because refreshImageDisplay uses every control made above without testing for
    // null.
    if (shown_)
        refreshImageDisplay(active());
    return content;
}

QWidget *Inspector::buildDisplayIcons(QWidget *content)
{
    auto *icons = new SidebarIconGrid(content);
    const auto makeIcon = [&](const InspectorText::IconText &text) {
        auto *icon = new CommandIcon(QString::fromUtf8(text.asset), icons);
        icon->setAccessibleName(QString::fromUtf8(text.name));
        new StationaryToolbarTip(icon, QString::fromUtf8(text.tip));
        icons->addItem(icon);
        return icon;
    };
    windowIcon_ = makeIcon(InspectorText::windowIcon);
    // The tool is set on the shown workspace, not on the active one; refreshImageDisplay reads it
    // from the same place to light the icon.
    connect(windowIcon_, &QAbstractButton::clicked, this, [this] {
        if (shown_)
            shown_->marks().tool.set(DrawTool::window);
    });
    hideTextIcon_ = makeIcon(InspectorText::hideTextIcon);
    // The overlay texts belong to the window, whatever tab is shown.
    connect(hideTextIcon_, &QAbstractButton::clicked, this, [this] {
        if (windowWorkspace_)
            windowWorkspace_->viewportTextVisible.set(!windowWorkspace_->viewportTextVisible());
    });
    hidePatientDataIcon_ = makeIcon(InspectorText::hidePatientDataIcon);
    // Flips a flag of the whole process, so no workspace is needed. The icon is not touched here:
    // the flag's changed signal leads to a refresh that updates it.
    connect(hidePatientDataIcon_, &QAbstractButton::clicked, this, [] {
        DefaultsFlag &flag = DefaultsFlag::hidePatientData();
        flag.setValue(!flag.value());
    });
    return icons;
}

QWidget *Inspector::buildPaletteSelector(QWidget *content)
{
    // The selector reads and writes the workspace that receives commands at
    // the moment of use.
    paletteSelector_ = new PaletteSelector(
        [this] {
            // A detector view has the emission pane's own palette, other views the fusion palette.
            // The writer below makes the same test, so what is shown and what is changed stay the
            // same palette.
            Workspace &activeWorkspace = active();
            return activeWorkspace.showsDetectorView() ? activeWorkspace.palette(Pane::emission)
                                                       : activeWorkspace.fusionPalette();
        },
        [this](Palette palette) {
            Workspace &activeWorkspace = active();
            if (activeWorkspace.showsDetectorView())
                activeWorkspace.setPalette(palette, Pane::emission);
            else
                activeWorkspace.setFusionPalette(palette);
        },
        InspectorText::paletteTitle(false), content);
    return paletteSelector_;
}

QWidget *Inspector::buildSUVChoice(QWidget *content)
{
    // The picker and its note share this wrapper. refreshImageDisplay hides both by way of
    // suvPicker_->parentWidget(), so the picker must stay a direct child of it.
    auto *suv = new QWidget(content);
    auto *suvStack = new QVBoxLayout(suv);
    suvStack->setContentsMargins(0, 0, 0, 0);
    suvStack->setSpacing(4);
    suvPicker_ = new SUVNormalizationPicker(StationPreferences::shared(), inspectorpanel::inspectorGate(), suv);
    suvPicker_->setFont(workstationFont(workstationCaption));
    suvStack->addWidget(suvPicker_);
    suvNote_ = inspectorpanel::inspectorLabel(QString::fromUtf8(InspectorText::suvNote), suv, true);
    suvNote_->setFont(workstationFont(workstationCaption));
    suvNote_->setWordWrap(true);
    suvStack->addWidget(suvNote_);
    return suv;
}

QWidget *Inspector::buildBalance(QWidget *content)
{
    auto *balance = new QWidget(content);
    balance->setFont(workstationFont(workstationCaption));
    auto *balanceStack = new QVBoxLayout(balance);
    balanceStack->setContentsMargins(0, 0, 0, 0);
    balanceStack->setSpacing(5);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(inspectorpanel::inspectorLabel(QString::fromUtf8(InspectorText::balanceTitle), balance));
    titleRow->addStretch(1);
    balancePercent_ = inspectorpanel::inspectorLabel(QString(), balance);
    titleRow->addWidget(balancePercent_);
    balanceStack->addLayout(titleRow);
    balanceSlider_ = new QSlider(Qt::Horizontal, balance);
    balanceSlider_->setRange(0, InspectorText::balanceSteps);
    balanceSlider_->setSingleStep(1);
    balanceSlider_->setAccessibleName(QString::fromUtf8(InspectorText::balanceTitle));
    connect(balanceSlider_, &QSlider::valueChanged, this, [this](int value) {
        Workspace &activeWorkspace = active();
        // Slider steps become a fraction from 0, the CT end, to 1, the PET end: half of
        // balanceSteps gives an alpha of 0.5.
        const float alpha = float(value) / InspectorText::balanceSteps;
        // An alpha that already has this value is not set again, which spares the workspace a
        // change without effect.
        if (activeWorkspace.alpha() != alpha)
            activeWorkspace.alpha.set(alpha);
    });
    balanceStack->addWidget(balanceSlider_);
    auto *captions = new QHBoxLayout;
    captions->addWidget(inspectorpanel::inspectorLabel(QStringLiteral("CT"), balance, true));
    captions->addStretch(1);
    captions->addWidget(inspectorpanel::inspectorLabel(QStringLiteral("Balanced"), balance, true));
    captions->addStretch(1);
    captions->addWidget(inspectorpanel::inspectorLabel(QStringLiteral("PET"), balance, true));
    balanceStack->addLayout(captions);
    return balance;
}

QWidget *Inspector::buildPairingNotice(QWidget *content)
{
    // Starts empty; refreshImageDisplay supplies the text and hides the label while there is none.
    pairingNotice_ = inspectorpanel::inspectorLabel(QString(), content);
    pairingNotice_->setFont(workstationFont(workstationCaption));
    pairingNotice_->setWordWrap(true);
    QPalette orange = pairingNotice_->palette();
    orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
    pairingNotice_->setPalette(orange);
    return pairingNotice_;
}

QWidget *Inspector::buildClearAll()
{
    // Small, so that the section's title keeps its room in the column.
    auto *button = new QToolButton;
    button->setText(QString::fromUtf8(InspectorText::clearAllTitle));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFont(workstationFont(workstationCaption));
    // A click must not take the keyboard focus from where the user is working.
    button->setFocusPolicy(Qt::NoFocus);
    // Deletes the stored marks of every open study at once, without asking.
    connect(button, &QToolButton::clicked, this, [this] {
        if (!shown_ || !windowWorkspace_)
            return;
        // The target is worked out at the click, since tabs and slots may have changed since the
        // button was made. The marks are tested again because the button's enabled state is only
        // as fresh as the last refresh.
        Workspace &target = InspectorText::clearAllTarget(*shown_, *windowWorkspace_);
        if (target.marks().hasAnnotationsToClear())
            target.marks().clearAllAnnotations();
    });
    clearAll_ = button;
    // The button can be built between two refreshes, so it gets its enabled state here as well.
    if (shown_ && windowWorkspace_)
        button->setEnabled(InspectorText::clearAllTarget(*shown_, *windowWorkspace_).marks().hasAnnotationsToClear());
    return button;
}

QWidget *Inspector::buildMeasurements()
{
    auto *content = new QWidget;
    measureContent_ = content;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    list_ = new QScrollArea(content);
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setAccessibleName(QString::fromUtf8(InspectorText::listName));
    stack->addWidget(list_);
    // The new list is empty, so the key of the old one must not match. rebuildList's key always
    // ends in 0 or 1 and thus never equals the cleared one, which ensures that the rows are built.
    listKey_.clear();

    inspectedPanel_ = new QWidget(content);
    auto *panel = new QVBoxLayout(inspectedPanel_);
    panel->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(inspectedPanel_);
    // Anything inspected gives a key that is not empty, so the new panel is filled on the refresh
    // below. With nothing inspected both keys are empty and the panel is left as it is.
    inspectedKey_.clear();

    mtvBlock_ = new QWidget(content);
    mtvBlock_->setFont(workstationFont(workstationCaption));
    auto *mtv = new QVBoxLayout(mtvBlock_);
    mtv->setContentsMargins(0, 0, 0, 0);
    mtv->setSpacing(3);
    auto *mtvRow = new QHBoxLayout;
    mtvTitle_ = inspectorpanel::inspectorLabel(QString(), mtvBlock_);
    mtvValue_ = inspectorpanel::inspectorLabel(QString(), mtvBlock_, true);
    mtvRow->addWidget(mtvTitle_);
    mtvRow->addStretch(1);
    mtvRow->addWidget(mtvValue_);
    mtv->addLayout(mtvRow);
    mtvSlider_ = new QSlider(Qt::Horizontal, mtvBlock_);
    // Steps are turned back into a threshold and written to the workspace active at that moment,
    // not to the one for which the slider was built.
    connect(mtvSlider_, &QSlider::valueChanged, this, [this](int value) {
        InspectorText::writeThreshold(active(), double(value) / InspectorText::thresholdSteps);
    });
    mtv->addWidget(mtvSlider_);
    stack->addWidget(mtvBlock_);

    // Has to follow the creation of the list, the panel and the slider, all of which
    // refreshMeasurements uses untested.
    if (shown_)
        refreshMeasurements(active());
    return content;
}

// --- Following the workspaces ------------------------------------------------------------

void Inspector::scheduleRefresh()
{
    refreshSoon_.schedule();
}

void Inspector::observe()
{
    std::vector<QPointer<Workspace>> wanted;
    // The window's, the shown and the active workspace are often the same object or members of
    // each other's set. Dropping repeats keeps each signal connected once.
    const auto add = [&](Workspace *workspace) {
        if (workspace && std::find(wanted.begin(), wanted.end(), workspace) == wanted.end())
            wanted.emplace_back(workspace);
    };
    add(windowWorkspace_);
    add(shown_);
    if (shown_) {
        add(&shown_->activeWorkspace());
        for (Workspace *member : shown_->allWorkspaces())
            add(member);
    }
    // An unchanged set keeps its connections. A destroyed workspace has turned null in observed_,
    // so the sets then differ and everything is connected anew.
    if (wanted == observed_)
        return;
    for (const QMetaObject::Connection &connection : observations_)
        disconnect(connection);
    observations_.clear();
    observed_ = wanted;
    for (const QPointer<Workspace> &workspace : observed_) {
        observations_.push_back(connect(workspace, &Workspace::imageChanged, this, &Inspector::scheduleRefresh));
        observations_.push_back(connect(workspace, &Workspace::gridChanged, this, &Inspector::scheduleRefresh));
        observations_.push_back(connect(workspace, &Workspace::overlayChanged, this, &Inspector::scheduleRefresh));
        observations_.push_back(connect(workspace, &Workspace::sessionChanged, this, &Inspector::scheduleRefresh));
        // A workspace that disappears also asks for a refresh, so that the set is gathered again
        // without it.
        observations_.push_back(connect(workspace, &Workspace::destroyed, this, &Inspector::scheduleRefresh));
    }
    // Patient notes may be absent. Their connection is kept with the others, so it is dropped
    // together with them when the set changes.
    if (shown_ && shown_->marks().patientNotes)
        observations_.push_back(connect(shown_->marks().patientNotes.get(), &PatientNotes::entriesChanged, this,
                                        &Inspector::scheduleRefresh));
}

void Inspector::refresh()
{
    if (!shown_ || !windowWorkspace_)
        return;
    // Observing comes first, so that a newly active workspace is already followed when its values
    // are read.
    observe();
    Workspace &activeWorkspace = active();
    // Each part is refreshed only if its section has built content; the controls inside are used
    // without further tests.
    if (imageContent_)
        refreshImageDisplay(activeWorkspace);
    if (measureContent_)
        refreshMeasurements(activeWorkspace);
    if (clearAll_)
        clearAll_->setEnabled(InspectorText::clearAllTarget(*shown_, *windowWorkspace_).marks().hasAnnotationsToClear());
}

void Inspector::refreshImageDisplay(Workspace &workspace)
{
    // A reference series switches off the whole section at once, whatever the individual controls
    // are set to below.
    imageContent_->setEnabled(!workspace.referenceSeries());

    // The icons draw on three sources: the tool comes from the shown workspace, text visibility
    // from the window's workspace and hidden patient data from the process-wide flag. Only the
    // controls further down follow the workspace passed in.
    windowIcon_->setSelected(shown_->marks().tool() == DrawTool::window);
    const bool textVisible = windowWorkspace_->viewportTextVisible();
    // The icon stands for hiding, so it is lit when the text is not visible.
    hideTextIcon_->setSelected(!textVisible);
    hideTextIcon_->setAccessibleValue(InspectorText::hideTextValue(textVisible));
    hidePatientDataIcon_->setSelected(DefaultsFlag::hidePatientData().value());

    // The preset chooser and the reduction controls are bound to one
    // workspace and one volume: made again when those change.
    if (ctWindows_ && windowSelectorFor_ != &workspace) {
        inspectorpanel::discard(windowSelector_);
        windowSelector_ = new AnatomicalWindowSelector(workspace, *ctWindows_, imageContent_);
        windowSelectorSlot_->addWidget(windowSelector_);
        // Remembers whom the selector was made for, so later refreshes keep it, and whatever the
        // user is doing in it, until the workspace changes.
        windowSelectorFor_ = &workspace;
    }
    const std::shared_ptr<Volume> candidate = workspace.marCandidate();
    // Entered when there is no candidate, when no controls exist yet or when they belong to
    // another volume. Controls for the same volume are kept along with their state.
    if (!candidate || !marControls_ || marControls_->source() != candidate) {
        inspectorpanel::discard(marControls_);
        marControls_ = nullptr;
        if (candidate) {
            marControls_ = new MARControls(candidate, imageContent_);
            marSlot_->addWidget(marControls_);
        }
    }

    // The title is set with every refresh because the palette behind the selector changes with the
    // view; the selector then reads that palette through its callback.
    paletteSelector_->setTitle(InspectorText::paletteTitle(workspace.showsDetectorView()));
    paletteSelector_->refresh();

    const InspectorText::SUVRow suv = InspectorText::suvRow(workspace, StationPreferences::current().normalization);
    // Hiding the wrapper hides the note too, so the note appears only when both flags are set.
    suvPicker_->parentWidget()->setVisible(suv.picker);
    suvNote_->setVisible(suv.note);

    const InspectorText::Balance balance = InspectorText::balance(workspace);
    balancePercent_->setText(balance.percent);
    balanceSlider_->setEnabled(balance.enabled);
    // While the user drags, the slider's own writes cause refreshes; moving the handle then would
    // pull it from under the pointer. An empty position leaves the slider where it is.
    if (!balanceSlider_->isSliderDown())
        if (const auto position = InspectorText::sliderPosition(balance.value, InspectorText::balanceSteps,
                                                                InspectorText::balanceSteps)) {
            // Without the blocker, setting the position would fire valueChanged, and an alpha
            // lying between two steps would be overwritten by the nearest step although nobody
            // moved the slider.
            const QSignalBlocker blocker(balanceSlider_);
            balanceSlider_->setValue(*position);
        }

    pairingNotice_->setText(workspace.studies().pairingNotice());
    pairingNotice_->setVisible(!workspace.studies().pairingNotice().isEmpty());
}

void Inspector::refreshMeasurements(Workspace &workspace)
{
    rebuildList(workspace);
    rebuildInspectedPanel(workspace);
    refreshMTV(workspace);
}

void Inspector::rebuildList(Workspace &active)
{
    Workspace &shown = *shown_;
    // Extra marks are gathered first, since they also count in deciding whether the list is shown
    // at all.
    const std::vector<ImageMeasurement> extras = InspectorText::extraMarks(shown, active, shown.marks().patientNotes.get());
    const bool listShown = InspectorText::showsList(shown, extras);
    const std::vector<InspectorText::RowGroup> groups =
        listShown ? InspectorText::rowGroups(shown, extras) : std::vector<InspectorText::RowGroup>{};

    // Rows are made again only when what they show changed.
    QStringList key;
    for (const InspectorText::RowGroup &group : groups) {
        // Marks the start of each group, so a mark that moves from one group to the next changes
        // the key even if the order of the marks stays the same.
        key << QStringLiteral("group");
        // A group without a source workspace has no selection to read; its marks count as not
        // selected.
        const std::vector<QUuid> selected = group.source ? group.source->marks().selectedIDs() : std::vector<QUuid>{};
        for (std::size_t i = 0; i < group.marks.size(); ++i) {
            const ImageMeasurement &mark = group.marks[i];
            const bool isSelected = std::find(selected.begin(), selected.end(), mark.id) != selected.end();
            key << mark.id.toString() << mark.label() << QString::number(isSelected) << QString::number(group.isExtra(i))
                << measurementColor(mark).name();
        }
    }
    // Whether the list is shown is part of the key, so a hidden list and a visible but empty one
    // are told apart.
    const QString joined = key.join(QChar(0x1F)) + QString::number(listShown);
    if (joined == listKey_)
        return;
    listKey_ = joined;

    list_->setVisible(listShown);
    const std::size_t rows = InspectorText::rowCount(groups);
    list_->setFixedHeight(InspectorText::listHeight(rows));
    // Built completely, with layout and rows, before setWidget hands it to the scroll area, which
    // then owns it.
    auto *inner = new QWidget;
    auto *stack = new QVBoxLayout(inner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    stack->setAlignment(Qt::AlignTop);
    for (const InspectorText::RowGroup &group : groups)
        if (!group.marks.empty())
            stack->addWidget(new MeasurementRows(shown, group, inner));
    // The old rows may hold the click that asked for this: they go once the
    // event loop is back.
    if (QWidget *old = list_->takeWidget()) {
        old->hide();
        // takeWidget gives up ownership. The inspector becomes the parent, so the old rows are
        // still deleted if it is destroyed before the deferred deletion runs.
        old->setParent(this);
        old->deleteLater();
    }
    list_->setWidget(inner);
}

void Inspector::rebuildInspectedPanel(Workspace &workspace)
{
    const std::optional<InspectorText::Inspected> inspected = InspectorText::inspected(*shown_, workspace);
    // The empty key stands for nothing inspected.
    const QString key = inspected ? inspectorpanel::statisticsKey(*inspected) : QString();
    if (key == inspectedKey_)
        return;
    inspectedKey_ = key;
    // The cast relies on buildMeasurements giving this panel a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(inspectedPanel_->layout());
    // takeAt hands over the layout item, which must be deleted here. That does not delete the
    // widget in it, so the widget is dealt with separately, and later, in case it is still
    // handling an event.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    inspectedPanel_->setVisible(inspected.has_value());
    if (!inspected)
        return;
    // Every kind but statistics is a single label and value, so it ends here. Beyond this point
    // the box is used without a test: the statistics kind has to come with one.
    if (inspected->kind != InspectorText::Inspected::Kind::statistics) {
        layout->addWidget(inspectorpanel::statisticLine({inspected->label, inspected->value}, inspectedPanel_, true));
        return;
    }
    const InspectorText::StatisticsBox &box = *inspected->box;
    auto *group = new QGroupBox(box.title, inspectedPanel_);
    group->setFont(workstationFont(workstationBody));
    auto *rows = new QVBoxLayout(group);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(5);
    // Detector rows keep the larger body font; rows of other boxes are set in the caption font.
    for (const StatisticRow &row : box.rows)
        rows->addWidget(inspectorpanel::statisticLine(row, group, !box.detectorRows));
    // The profile stands between the measured rows and the SUV rows, so the order of these blocks
    // is the order on screen.
    if (box.showsProfile) {
        QLabel *title = inspectorpanel::inspectorLabel(QString::fromUtf8(InspectorText::profileTitle), group);
        title->setFont(workstationFont(workstationCaption));
        rows->addWidget(title);
        rows->addWidget(new inspectorpanel::ProfileView(box.profile, measurementColor(inspected->mark), group));
    }
    for (const StatisticRow &row : box.suvRows)
        rows->addWidget(inspectorpanel::statisticLine(row, group, true));
    layout->addWidget(group);
}

void Inspector::refreshMTV(Workspace &workspace)
{
    const std::optional<InspectorText::MTVBlock> block = InspectorText::mtvBlock(*shown_, workspace);
    mtvBlock_->setVisible(block.has_value());
    // Without a block only the visibility changes; texts and slider keep their old values until a
    // block appears again.
    if (!block)
        return;
    mtvTitle_->setText(block->title);
    mtvSlider_->setAccessibleName(block->title);
    mtvValue_->setText(block->valueText);
    // Left alone while the user drags it: its own writes come back here.
    if (mtvSlider_->isSliderDown())
        return;
    // The maximum is turned into steps first because it serves as the limit for the position that
    // follows.
    const auto maximum = InspectorText::sliderPosition(block->maximum, InspectorText::thresholdSteps,
                                                       std::numeric_limits<int>::max());
    const auto position = InspectorText::sliderPosition(block->value, InspectorText::thresholdSteps,
                                                        maximum.value_or(0));
    // Covers setRange too: a smaller range can push the current value down, and the resulting
    // valueChanged would write that value to the workspace as a new threshold.
    const QSignalBlocker blocker(mtvSlider_);
    // Without a usable maximum the slider runs up to a threshold of 30, since a value of 30 *
    // thresholdSteps is divided by thresholdSteps when it is written.
    mtvSlider_->setRange(0, maximum.value_or(30 * InspectorText::thresholdSteps));
    if (position)
        mtvSlider_->setValue(*position);
}
