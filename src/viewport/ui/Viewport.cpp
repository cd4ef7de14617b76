#include "viewport/ui/Viewport.h"

#include "measure/PatientNotes.h"
#include "measure/ui/MeasurementLabelFont.h"
#include "pane/SlabEdit.h"
#include "pane/ui/SlabOptions.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "render/gl/MetalEngine.h"
#include "render/ui/CPUProjectionCanvas.h"
#include "render/ui/MetalCanvas.h"
#include "viewport/PaneModel.h"
#include "viewport/ui/DICOMCorners.h"
#include "viewport/ui/PaneDrawing.h"
#include "viewport/ui/PaneTile.h"
#include "viewport/ui/WorkspaceCanvas.h"
#include "volume/Volume.h"
#include "workspace/PaneRendering.h"
#include "workspace/Workspace.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFont captionFont()
{
    return workstationFont(workstationCaption);
}

QColor rgb(const PlaneRGB &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

MarkStyle markStyle(const Workspace &workspace, Pane pane, const PaneFacts &facts, bool textVisible)
{
    const StationConfiguration station = StationPreferences::current();
    MarkStyle style;
    style.viewPane = facts.showsProjection ? Pane::mip : facts.role;
    style.handlePane = facts.showsProjection ? Pane::mip : pane;
    if (const auto slab = workspace.slabs->find(pane); slab != workspace.slabs->end())
        style.slab = slab->second.thickness;
    style.selectedIDs = workspace.selectedIDs();
    if (const auto &drag = workspace.measurementDrag())
        style.draggedID = drag->mark.id;
    style.textVisible = textVisible;
    style.lineWidth = station.lineWidth;
    style.labels = LabelStyle{station, measurementLabelMeasurer()};
    return style;
}

} // namespace

// The transparent canvas of reference lines, leaders, marks, maximum
// markers and orientation letters.
class Viewport::Overlay final : public QWidget
{
public:
    explicit Overlay(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    std::optional<OverlayScene> scene;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!scene)
            return;
        QPainter painter(this);
        drawOverlay(painter, *scene);
    }
};

// The loupe shown while a mark is dragged: the pane's picture under the
// grab point, magnified, with the dragged mark's outline and a reticle.
class Viewport::Magnifier final : public QWidget
{
public:
    explicit Magnifier(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QStringLiteral("Measurement magnifier"));
    }
    std::optional<MeasurementDrag> drag;
    Camera paneCamera;
    Camera loupeCamera;
    MarkStyle style;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 9, 9);
        painter.fillPath(shape, Qt::black);
        painter.save();
        painter.setClipPath(shape);
        if (drag)
            drawLoupeOverlay(painter, size(), *drag, paneCamera, loupeCamera, style);
        painter.restore();
        painter.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1));
    }
};

// The pane border along the inside of its edge.
class Viewport::Border final : public QWidget
{
public:
    explicit Border(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    std::optional<std::pair<QColor, double>> stroke;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!stroke)
            return;
        QPainter painter(this);
        const double half = stroke->second / 2;
        QPen pen(stroke->first, stroke->second);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
};

Viewport::Viewport(PaneModel &model, Pane pane, bool selectedSlot, bool showsSwapHandle,
                   std::optional<Camera> batchCamera, const EngineOutcome *engine, QWidget *parent)
    : QWidget(parent), model_(model), pane_(pane), selectedSlot_(selectedSlot), showsSwapHandle_(showsSwapHandle),
      batchCamera_(batchCamera), engine_(engine)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);

    engineFailure_ = new QLabel(this);
    engineFailure_->setTextFormat(Qt::PlainText);
    engineFailure_->setWordWrap(true);
    engineFailure_->setAlignment(Qt::AlignCenter);
    engineFailure_->setContentsMargins(12, 12, 12, 12);
    engineFailure_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    engineFailure_->setAttribute(Qt::WA_TransparentForMouseEvents);
    engineFailure_->hide();

    overlay_ = new Overlay(this);

    failureText_ = new QLabel(this);
    failureText_->setTextFormat(Qt::PlainText);
    failureText_->setWordWrap(true);
    failureText_->setAlignment(Qt::AlignCenter);
    failureText_->setContentsMargins(12, 12, 12, 12);
    failureText_->setStyleSheet(QStringLiteral("color: white; background: black;"));
    failureText_->hide();

    column_ = new QWidget(this);
    auto *columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(5);
    fusionToggle_ = new PaneTile(QSize(22, 18), 3, 0.55, column_);
    columnLayout->addWidget(fusionToggle_, 0, Qt::AlignLeft);
    // The window bars stand here, below the toggle, once the window controls
    // are hosted; until then the column holds only the toggle.
    columnLayout->addStretch(1);
    connect(fusionToggle_, &QAbstractButton::clicked, this, [this] {
        Workspace &workspace = model_.workspace();
        if (workspace.isFusionCleared(pane_))
            workspace.restoreFusion(pane_);
        else
            workspace.clearFusion(pane_);
    });

    crosshairWarning_ = new QLabel(QStringLiteral("Crosshair \u00b7 unregistered frame"), this);
    crosshairWarning_->setTextFormat(Qt::PlainText);
    crosshairWarning_->setFont(captionFont());
    crosshairWarning_->setContentsMargins(4, 4, 4, 4);
    crosshairWarning_->setAttribute(Qt::WA_TransparentForMouseEvents);
    crosshairWarning_->hide();

    slabButton_ = new PaneTile(QSize(24, 24), 3, 0.62, this);
    slabButton_->setContent(PaneTile::Content::asset, QStringLiteral("tool-slab"), QSizeF(21, 18));
    connect(slabButton_, &QAbstractButton::clicked, this, [this] {
        model_.workspace().focus(pane_);
        openSlabOptions();
    });

    magnifier_ = new Magnifier(this);
    magnifier_->hide();

    corners_ = new DICOMCorners(this);

    cineButton_ = new PaneTile(QSize(24, 22), 4, 0.65, this);
    cineButton_->setToolTip(QStringLiteral("Play or pause rotation"));
    connect(cineButton_, &QAbstractButton::clicked, this, [this] {
        Workspace &workspace = model_.workspace();
        workspace.focus(pane_);
        workspace.setPlaying(!workspace.isPlaying(pane_), pane_);
    });

    border_ = new Border(this);

    Workspace &workspace = model_.workspace();
    for (auto signal : {&Workspace::imageChanged, &Workspace::viewChanged, &Workspace::gridChanged,
                        &Workspace::overlayChanged})
        connect(&workspace, signal, this, &Viewport::refresh);
    for (auto signal : {&PatientNotes::entriesChanged, &PatientNotes::liveMaximaChanged,
                        &PatientNotes::functionalSelectionChanged})
        connect(workspace.patientNotes.get(), signal, this, &Viewport::refresh);
    connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this, &Viewport::refresh);
    refresh();
}

Viewport::~Viewport()
{
    if (slabPopup_)
        slabPopup_->deleteLater();
}

void Viewport::setEnvironment(const Environment &environment)
{
    environment_ = environment;
    refresh();
}

void Viewport::setSelectedSlot(bool selected)
{
    selectedSlot_ = selected;
    refresh();
}

void Viewport::setShowsSwapHandle(bool shows)
{
    showsSwapHandle_ = shows;
    refresh();
}

void Viewport::setScanBadge(QWidget *badge)
{
    corners_->setScanBadge(badge);
}

PaneFacts Viewport::facts() const
{
    return paneFacts(model_.workspace(), pane_, batchCamera_.has_value());
}

QString Viewport::paneTitle() const
{
    return ::paneTitle(facts());
}

std::optional<Camera> Viewport::paneCamera() const
{
    if (batchCamera_)
        return batchCamera_;
    if (width() < 1 || height() < 1)
        return std::nullopt;
    return model_.camera(pane_, QSizeF(size()));
}

std::vector<StatisticsCard> Viewport::statisticsCards() const
{
    const auto camera = paneCamera();
    if (!environment_.textVisible || !camera)
        return {};
    Workspace &workspace = model_.workspace();
    const PaneFacts facts = this->facts();
    PaneCardScene scene;
    scene.camera = *camera;
    scene.columnHeight = columnHeight(camera->size, facts.showsProjection);
    scene.facts = facts;
    scene.showsSwapHandle = showsSwapHandle_;
    scene.magnifierShown = workspace.measurementDrag() && workspace.measurementDrag()->pane == pane_;
    const MarkStyle style = markStyle(workspace, pane_, facts, environment_.textVisible);
    scene.slab = style.slab;
    if (const auto volume = cardVolume(workspace, facts.role)) {
        scene.hasVolume = true;
        scene.volumeModality = volume->modality;
        scene.volumeIsEmission = volume->isEmission();
    }
    scene.marks = workspace.visibleMeasurements(pane_, workspace.patientNotes.get());
    scene.labels = style.labels;
    return ::statisticsCards(scene);
}

Camera Viewport::devicePixelCamera(const Camera &camera) const
{
    const qreal ratio = devicePixelRatioF();
    Camera device = camera;
    device.size = camera.size * ratio;
    device.scale = float(camera.scale / ratio);
    return device;
}

void Viewport::setFailure(const QString &failure)
{
    if (failure_ == failure)
        return;
    failure_ = failure;
    refresh();
}

void Viewport::refresh()
{
    const PaneFacts facts = this->facts();
    const auto camera = paneCamera();
    updateImage(facts, camera);
    updateOverlay(facts, camera);
    updateColumn(facts);
    updateControls(facts);
    updateCorners(facts);
    layoutChildren();
    setAccessibleName(::paneTitle(facts));
    setAccessibleDescription(accessibilityValue(facts));
    update();
}

QString Viewport::accessibilityValue(const PaneFacts &facts) const
{
    Workspace &workspace = model_.workspace();
    const auto nameOf = [](const std::shared_ptr<Volume> &volume) { return volume ? volume->name : QString(); };
    if (facts.role == Pane::emission)
        return nameOf(workspace.nuclear());
    if (facts.role == Pane::anatomy)
        return nameOf(workspace.anatomy());
    QStringList names;
    for (const auto &volume : {workspace.anatomy(), workspace.nuclear()})
        if (volume)
            names.append(volume->name);
    return names.join(QStringLiteral(" / "));
}

void Viewport::updateImage(const PaneFacts &facts, const std::optional<Camera> &camera)
{
    Workspace &workspace = model_.workspace();
    ImageKind kind = ImageKind::none;
    const EngineOutcome &engine = engine_ ? *engine_ : MetalEngine::shared();
    if (facts.hasVolume && camera) {
        if (StationPreferences::current().computeEngine == ComputeEngine::cpu && facts.showsProjection)
            kind = ImageKind::cpu;
        else if (!engine.engine())
            kind = ImageKind::engineFailure;
        else
            kind = ImageKind::gpu;
    }
    if (kind != ImageKind::gpu && gpuCanvas_) {
        delete gpuCanvas_;
        failure_.clear();
    }
    if (kind != ImageKind::cpu && cpuCanvas_)
        delete cpuCanvas_;
    engineFailure_->setVisible(kind == ImageKind::engineFailure);
    imageKind_ = kind;

    switch (kind) {
    case ImageKind::gpu:
        if (!gpuCanvas_) {
            gpuCanvas_ = new MetalCanvas(*engine.engine(), this);
            gpuCanvas_->setAttribute(Qt::WA_TransparentForMouseEvents);
            connect(gpuCanvas_, &MetalCanvas::failureChanged, this, &Viewport::setFailure);
            gpuCanvas_->lower();
            gpuCanvas_->show();
        }
        present(*gpuCanvas_, workspace, pane_, devicePixelCamera(*camera));
        break;
    case ImageKind::cpu:
        if (!cpuCanvas_) {
            cpuCanvas_ = new CPUProjectionCanvas(this);
            cpuCanvas_->setAttribute(Qt::WA_TransparentForMouseEvents);
            cpuCanvas_->lower();
            cpuCanvas_->show();
        }
        cpuCanvas_->setRequest(cpuProjectionRequest(workspace, pane_, devicePixelCamera(*camera)));
        break;
    case ImageKind::engineFailure:
        engineFailure_->setText(engine.failure() ? engine.failure()->message : QString());
        break;
    case ImageKind::none:
        break;
    }
    failureText_->setText(failure_);
    failureText_->setVisible(kind == ImageKind::gpu && !failure_.isEmpty());
}

void Viewport::updateOverlay(const PaneFacts &facts, const std::optional<Camera> &camera)
{
    Workspace &workspace = model_.workspace();
    const bool shown = environment_.textVisible && facts.hasVolume && camera;
    overlay_->setVisible(shown);
    magnifier_->hide();
    if (!shown) {
        overlay_->scene.reset();
        return;
    }
    const StationConfiguration station = StationPreferences::current();
    OverlayScene scene;
    scene.camera = *camera;
    scene.size = camera->size;
    scene.accent = environment_.accent;
    scene.gap = station.gap;
    if (const auto cursor = model_.cursorLocation(pane_))
        scene.cursor = camera->project(*cursor);
    if (workspace.referenceLines())
        scene.limbs = model_.intersectionLimbs(pane_, *camera);
    scene.cards = statisticsCards();
    scene.marks = workspace.visibleMeasurements(pane_, workspace.patientNotes.get());
    scene.marksStyle = markStyle(workspace, pane_, facts, environment_.textVisible);
    if (facts.role != Pane::anatomy && workspace.nuclear()) {
        scene.emission = workspace.nuclear();
        scene.maximumPoints = workspace.patientNotes->maximumPoints(workspace.nuclear()->id);
    }
    scene.showsProjection = facts.showsProjection;
    scene.showsLetters = !facts.showsDetectorView;
    scene.leadingWindowBar = showsWindowBar(facts) && !facts.planarDynamic;
    scene.redLetters = facts.pane == Pane::emission || (facts.showsProjection && facts.mipShowsEmissionOnly);
    overlay_->scene = scene;
    overlay_->update();

    const auto &drag = workspace.measurementDrag();
    if (drag && drag->pane == pane_) {
        const double side = magnifierSide(camera->size);
        magnifier_->drag = drag;
        magnifier_->paneCamera = *camera;
        magnifier_->loupeCamera = camera->magnifier(drag->anchor(), side);
        magnifier_->style = scene.marksStyle;
        magnifier_->setGeometry(6, 32, int(side), int(side));
        magnifier_->show();
        magnifier_->update();
    }
}

void Viewport::updateColumn(const PaneFacts &facts)
{
    const auto toggle = fusionToggle(facts, environment_.textVisible);
    column_->setVisible(environment_.textVisible);
    fusionToggle_->setVisible(toggle.has_value());
    if (!toggle)
        return;
    if (toggle->symbol == QLatin1String("F")) {
        fusionToggle_->setTextFont(captionFont());
        fusionToggle_->setContent(PaneTile::Content::text, toggle->symbol);
    } else {
        fusionToggle_->setContent(PaneTile::Content::symbol, toggle->symbol, QSizeF(9, 9));
    }
    fusionToggle_->setAccessibleName(toggle->label);
    fusionToggle_->setToolTip(toggle->help.toHtmlEscaped());
}

void Viewport::updateControls(const PaneFacts &facts)
{
    Workspace &workspace = model_.workspace();
    const QString title = ::paneTitle(facts);

    crosshairWarning_->setVisible(environment_.textVisible && workspace.referenceLines()
                                  && model_.cursorFromOtherFrame(pane_));
    crosshairWarning_->setStyleSheet(
        QStringLiteral("color: %1; background: rgba(0, 0, 0, 178);").arg(environment_.accent.name()));

    slabButton_->setVisible(showsSlabButton(facts, environment_.textVisible));
    slabButton_->setEnabled(facts.hasVolume);
    slabButton_->setAccessibleName(QStringLiteral("Slab Thickness in ") + title);
    const auto slab = workspace.slabs->find(pane_);
    slabButton_->setAccessibleDescription(slab != workspace.slabs->end() ? slab->second.label()
                                                                          : SlabSettings::single().label());
    // The tip shows only while the popover is closed.
    slabButton_->setToolTip(slabPopup_ ? QString() : QString::fromUtf8(slabTipText));

    cineButton_->setVisible(showsCineButton(facts, environment_.textVisible));
    const bool playing = workspace.isPlaying(pane_);
    cineButton_->setContent(PaneTile::Content::symbol, playing ? QStringLiteral("pause.fill")
                                                               : QStringLiteral("play.fill"));
    cineButton_->setAccessibleName(QStringLiteral("Cine in ") + title);
    cineButton_->setAccessibleDescription(playing ? QStringLiteral("Playing") : QStringLiteral("Paused"));

    const bool focused = workspace.focusedPane() == pane_;
    const auto border = paneBorder(facts, environment_.textVisible, selectedSlot_, focused, 1 / devicePixelRatioF());
    if (border)
        border_->stroke = std::pair{border->planeColoured ? rgb(planeColour(pane_)) : environment_.accent, border->width};
    else
        border_->stroke.reset();
    border_->update();
}

void Viewport::updateCorners(const PaneFacts &facts)
{
    Workspace &workspace = model_.workspace();
    const auto volume = workspace.volume(pane_);
    corners_->setVisible(environment_.textVisible && volume);
    if (!environment_.textVisible || !volume)
        return;
    const Vec3 location = batchCamera_ ? batchCamera_->center : model_.sliceLocation(pane_);
    CornerTexts texts;
    texts.metadata = volume->clinicalMetadata(location);
    if (facts.showsFusion && workspace.nuclear())
        texts.secondSeries = workspace.nuclear()->clinicalMetadata(location).series;
    if (facts.role != Pane::emission) {
        if (const auto mar = workspace.marDisplay())
            texts.processing = QStringLiteral("MAR \u00b7 ") + rawValue(mar->strength);
    }
    if (!facts.showsProjection) {
        if (const auto position = model_.planarFramePosition())
            texts.image = position;
        else if (const auto camera = paneCamera())
            texts.image = volume->slicePosition(location, camera->normal);
    }
    corners_->setTexts(texts);

    const PaneChip chipKind = paneChip(facts, volume->detectorView.has_value());
    if (chipKind != PaneChip::planeChip) {
        // The export orientation button and the planar frame label are
        // hosted by their own views; they are not built here.
        if (chip_)
            corners_->setBadge(nullptr);
        return;
    }
    if (!chip_) {
        chip_ = new PaneTile(QSize(26, 22), 4, 0.72);
        connect(chip_, &QAbstractButton::clicked, this, [this] { model_.workspace().cyclePlane(pane_); });
        corners_->setBadge(chip_);
    }
    const QString plane = rawValue(facts.plane);
    if (facts.isObliqueSession) {
        chip_->setEnabled(false);
        chip_->setFixedSize(QFontMetrics(captionFont()).horizontalAdvance(rawValue(pane_).toUpper()) + 12, 22);
        chip_->setTextFont(captionFont());
        chip_->setContent(PaneTile::Content::text, rawValue(pane_).toUpper());
        chip_->setForeground(rgb(planeColour(pane_)));
        chip_->setBorder(QColor(), 0);
    } else {
        QFont font(QStringLiteral("Nimbus Sans"));
        font.setPixelSize(12);
        chip_->setEnabled(true);
        chip_->setFixedSize(26, 22);
        chip_->setTextFont(font);
        chip_->setContent(PaneTile::Content::text, plane.left(1));
        chip_->setForeground(Qt::white);
        QColor edge = environment_.accent;
        edge.setAlphaF(0.65f);
        chip_->setBorder(edge, 1);
        chip_->setAccessibleName(QStringLiteral("Cycle plane in ") + ::paneTitle(facts));
        chip_->setAccessibleDescription(plane);
        chip_->setToolTip((QStringLiteral("Current plane: ") + plane + QStringLiteral(". Cycle axial, sagittal, coronal."))
                              .toHtmlEscaped());
    }
}

void Viewport::layoutChildren()
{
    const QRect whole = rect();
    for (QWidget *layer : std::initializer_list<QWidget *>{gpuCanvas_, cpuCanvas_, engineFailure_, overlay_,
                                                           failureText_, corners_, border_})
        if (layer)
            layer->setGeometry(whole);

    const PaneFacts facts = this->facts();
    const double column = columnHeight(QSizeF(size()), facts.showsProjection);
    const int columnWidth = 61 - 6;
    const int columnX = facts.planarDynamic ? width() - 6 - columnWidth : 6;
    column_->setGeometry(columnX, int((height() - column) / 2), columnWidth, std::max(1, int(column)));

    crosshairWarning_->adjustSize();
    const int trailing = 6 + (showsSwapHandle_ ? 30 : 0);
    crosshairWarning_->move(width() - trailing - crosshairWarning_->width(),
                            height() - 6 - crosshairWarning_->height());

    slabButton_->move(6, height() - 6 - slabButton_->height());
    cineButton_->move(int(width() - cineButtonTrailingInset(showsSwapHandle_) - cineButton_->width()),
                      height() - 6 - cineButton_->height());

    // Back to front, as the pane stacks them.
    for (QWidget *layer : std::initializer_list<QWidget *>{engineFailure_, overlay_, failureText_, column_,
                                                           crosshairWarning_, slabButton_, magnifier_, corners_})
        layer->raise();
    if (chip_)
        chip_->raise();
    cineButton_->raise();
    border_->raise();
}

void Viewport::openSlabOptions()
{
    if (slabPopup_)
        return;
    Workspace &workspace = model_.workspace();
    QPointer<Workspace> guarded(&workspace);
    const Pane pane = pane_;
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(12, 12, 12, 12);
    auto *options = new SlabOptions(
        [guarded, pane] {
            if (!guarded)
                return SlabSettings::single();
            const auto entry = guarded->slabs->find(pane);
            return entry != guarded->slabs->end() ? entry->second : SlabSettings::single();
        },
        [guarded, pane](const SlabSettings &slab) {
            if (!guarded)
                return;
            auto slabs = guarded->slabs();
            slabs[pane] = slab;
            guarded->slabs.set(std::move(slabs));
        },
        popup);
    layout->addWidget(options);
    slabPopup_ = popup;
    connect(popup, &QObject::destroyed, this, [this] { refresh(); });
    popup->adjustSize();
    popup->move(slabButton_->mapToGlobal(QPoint(0, -popup->height() - 4)));
    popup->show();
    refresh();
}

void Viewport::recordViewportSize()
{
    const QSizeF current(size());
    if (recordedSize_ == current)
        return;
    recordedSize_ = current;
    model_.workspace().viewportSizes[pane_] = current;
}

void Viewport::showEvent(QShowEvent *)
{
    recordViewportSize();
    refresh();
}

void Viewport::resizeEvent(QResizeEvent *)
{
    if (isVisible())
        recordViewportSize();
    refresh();
}

void Viewport::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const PaneFacts facts = this->facts();
    if (facts.hasVolume)
        return;
    // The waiting placeholder: a symbol above the caption, both grey.
    const QColor grey(142, 142, 147);
    const QImage symbol = SymbolImage::image(facts.showsProjection ? QStringLiteral("cube.transparent")
                                                                   : QStringLiteral("square.dashed"),
                                             QSizeF(28, 28), grey, devicePixelRatioF());
    painter.setFont(captionFont());
    const QFontMetricsF metrics(painter.font());
    const QString text = QStringLiteral("Awaiting image series");
    const double textHeight = metrics.height();
    const double total = 28 + 10 + textHeight;
    const double top = (height() - total) / 2;
    if (!symbol.isNull())
        painter.drawImage(QRectF((width() - 28) / 2.0, top, 28, 28), symbol);
    painter.setPen(grey);
    painter.drawText(QRectF(0, top + 38, width(), textHeight), Qt::AlignHCenter | Qt::TextSingleLine, text);
}

void Viewport::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        model_.workspace().focus(pane_);
}

void Viewport::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        model_.toggleMaximized(pane_);
}
