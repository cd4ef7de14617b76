/*
 * Assembles one image pane from stacked child layers and redraws the ones that a change touches.
 * Signals of the workspace, the patient notes and the preferences arrive through follow and are
 * mapped to a PaneChange; redraw derives the pane's facts and camera, compares them with those
 * last drawn, and lets redrawLayers call the matching update functions. layoutChildren then places
 * and stacks the children again. When the workspace is destroyed the pane stops following, and its
 * entry points check for that before they touch the workspace.
 */
#include "viewport/ui/Viewport.h"

#include "measure/PatientNotes.h"
#include "measure/ui/MeasurementLabelFont.h"
#include "pane/SlabEdit.h"
#include "pane/ui/PaneBorderOverlay.h"
#include "pane/ui/SlabOptions.h"
#include "platform/ui/PopoverFrame.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/StationaryToolbarTip.h"
#include "preferences/ui/WorkstationStyle.h"
#include "render/gl/GLEngine.h"
#include "render/ui/CPUProjectionCanvas.h"
#include "render/ui/GLCanvas.h"
#include "viewport/DetectorBadge.h"
#include "viewport/PaneCornerTexts.h"
#include "viewport/PaneModel.h"
#include "viewport/ui/DICOMCorners.h"
#include "viewport/ui/ExportGuideLayer.h"
#include "viewport/ui/IntensityWindowControl.h"
#include "viewport/ui/MeasurementCardContent.h"
#include "viewport/ui/MIPRegionStatistics.h"
#include "viewport/ui/PaneControls.h"
#include "viewport/ui/PaneDrawing.h"
#include "viewport/ui/PaneMagnifier.h"
#include "viewport/ui/PaneTile.h"
#include "viewport/ui/PaneWindowColumn.h"
#include "viewport/ui/RegionCallout.h"
#include "viewport/ui/SnapshotAnchor.h"
#include "viewport/ui/ViewportInputView.h"
#include "viewport/ui/WorkspaceCanvas.h"
#include "volume/Volume.h"
#include "workspace/PaneRendering.h"
#include "workspace/Workspace.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>

namespace {

QFont captionFont()
{
    return workstationFont(workstationCaption);
}

QColor rgb(const PlaneRGB &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

// size: the pane's, where its window column is that the labels keep off.
MarkStyle markStyle(const Workspace &workspace, Pane pane, const PaneFacts &facts, bool textVisible, QSizeF size)
{
    const StationConfiguration station = StationPreferences::current();
    MarkStyle style;
    // A projection is treated as the MIP pane whichever slot it sits in; otherwise the marks are
    // viewed by the pane's role, while their handles belong to the slot itself.
    style.viewPane = facts.showsProjection ? Pane::mip : facts.role;
    style.handlePane = facts.showsProjection ? Pane::mip : pane;
    if (const auto slab = workspace.slabs->find(pane); slab != workspace.slabs->end())
        style.slab = slab->second.thickness;
    style.selectedIDs = workspace.marks().selectedIDs();
    if (const auto &drag = workspace.marks().measurementDrag())
        style.draggedID = drag->mark.id;
    style.textVisible = textVisible;
    style.lineWidth = station.lineWidth;
    style.labels = LabelStyle{station, measurementLabelMeasurer(), {}};
    if (const auto column = windowColumnArea(size, facts))
        style.labels.keepClear.push_back(*column);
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
        // An empty scene paints nothing, which leaves the layers below in view.
        if (!scene)
            return;
        QPainter painter(this);
        drawOverlay(painter, *scene);
    }
};

Viewport::Viewport(PaneModel &model, Pane pane, bool selectedSlot, bool showsSwapHandle,
                   std::optional<Camera> batchCamera, const EngineOutcome *engine, QWidget *parent)
    : QWidget(parent), model_(model), pane_(pane), selectedSlot_(selectedSlot), showsSwapHandle_(showsSwapHandle),
      batchCamera_(batchCamera), engine_(engine)
{
    // Qt does not clear the background for an opaque widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
    makeImageLayers();
    makeControls();
    // Following comes before the first refresh, because redraw returns at once for a pane that
    // follows no workspace.
    follow(model_.workspace());
    refresh();
}

// The layers from the image up to the canvas failure text, back to front.
void Viewport::makeImageLayers()
{
    // The canvas comes after the pane's first frame: the window draws through
    // OpenGL already, so that the canvas does not make it anew.
    GLCanvas::prepareHost(*this);
    engineFailure_ = new QLabel(this);
    // Plain text keeps a message that holds angle brackets from being read as markup.
    engineFailure_->setTextFormat(Qt::PlainText);
    engineFailure_->setWordWrap(true);
    engineFailure_->setAlignment(Qt::AlignCenter);
    engineFailure_->setContentsMargins(12, 12, 12, 12);
    engineFailure_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    engineFailure_->setAttribute(Qt::WA_TransparentForMouseEvents);
    engineFailure_->hide();

    overlay_ = new Overlay(this);

    Workspace &workspace = model_.workspace();
    input_ = ViewportInputView::forWorkspace(&workspace, this);
    // The layer stays hidden until updateInput finds a volume and a camera; until then presses
    // reach the pane itself.
    input_->hide();

    exportGuide_ = new ExportGuideLayer(this);
    exportGuide_->hide();

    mipStatistics_ = new MIPRegionStatistics(&workspace, this);
    mipStatistics_->hide();

    failureText_ = new QLabel(this);
    failureText_->setTextFormat(Qt::PlainText);
    failureText_->setWordWrap(true);
    failureText_->setAlignment(Qt::AlignCenter);
    failureText_->setContentsMargins(12, 12, 12, 12);
    failureText_->setStyleSheet(QStringLiteral("color: white; background: black;"));
    failureText_->hide();
}

// The window column, the crosshair warning, the slab and cine buttons, the
// magnifier, the corner texts and the border, back to front.
void Viewport::makeControls()
{
    column_ = new PaneWindowColumn(this);

    crosshairWarning_ = new QLabel(QStringLiteral("Crosshair \u00b7 unregistered frame"), this);
    crosshairWarning_->setTextFormat(Qt::PlainText);
    crosshairWarning_->setFont(captionFont());
    crosshairWarning_->setContentsMargins(4, 4, 4, 4);
    crosshairWarning_->setAttribute(Qt::WA_TransparentForMouseEvents);
    crosshairWarning_->hide();

    makeSlabButton();
    magnifier_ = new PaneMagnifier(this);
    corners_ = new DICOMCorners(this);

    cineButton_ = new PaneTile(QSize(24, 22), 4, 0.65, this);
    cineButton_->setToolTip(QStringLiteral("Play or pause rotation"));
    connect(cineButton_, &QAbstractButton::clicked, this, [this] {
        // The button can still be clicked between the end of the workspace and the queued hiding
        // of the pane, hence the check.
        if (follows())
            PaneControls::togglePlayback(model_.workspace(), pane_);
    });

    // The pane border along the inside of its edge.
    border_ = new PaneBorderOverlay(PaneBorderOverlay::Line::solid, std::nullopt, this);
    border_->setAttribute(Qt::WA_NoSystemBackground);
    // Key images find the pane by it, and leave out its buttons and border.
    anchor_ = new SnapshotAnchor(&model_.workspace(), pane_, this);
    for (QWidget *chrome : std::initializer_list<QWidget *>{slabButton_, cineButton_, border_})
        SnapshotAnchor::markAsChrome(chrome);
}

void Viewport::makeSlabButton()
{
    slabButton_ = new PaneTile(QSize(24, 24), 3, 0.62, this);
    slabButton_->setContent(PaneTile::Content::asset, QStringLiteral("tool-slab"), QSizeF(21, 18));
    slabTip_ = new StationaryToolbarTip(slabButton_, QString::fromUtf8(slabTipText));
    connect(slabButton_, &QAbstractButton::clicked, this, [this] {
        if (!follows())
            return;
        PaneControls::openSlabOptions(model_.workspace(), pane_);
        openSlabOptions();
    });
}

void Viewport::follow(Workspace &workspace)
{
    followed_ = &workspace;
    // The notes and the preferences outlive the workspace; its end is where
    // the pane stops following all three.
    connect(&workspace, &QObject::destroyed, this, &Viewport::stopFollowing);
    // A write of the window table announces its new value, then the write,
    // then an image change.
    following_.push_back(connect(&workspace, &Workspace::windowsWillChange, this,
                                 [this] { windowWrite_ = WindowWrite::announced; }));
    // This moves the window write one step on: an announced write becomes storing, and a change
    // that was not announced resets to none. So windowsWillChange, willChange, imageChanged ends
    // as a window change, whereas willChange, imageChanged ends as a change of everything.
    following_.push_back(connect(&workspace, &Workspace::willChange, this, [this] {
        windowWrite_ = windowWrite_ == WindowWrite::announced ? WindowWrite::storing : WindowWrite::none;
    }));
    following_.push_back(connect(&workspace, &Workspace::imageChanged, this, [this] { redraw(imageChange()); }));
    const std::pair<void (Workspace::*)(), PaneChange> aspects[] = {{&Workspace::viewChanged, PaneChange::camera},
                                                                    {&Workspace::gridChanged, PaneChange::everything},
                                                                    {&Workspace::overlayChanged, PaneChange::marks}};
    for (const auto &[signal, change] : aspects)
        following_.push_back(connect(&workspace, signal, this, [this, change = change] {
            // Another kind of change in between breaks the sequence, so a later image change is
            // not mistaken for a mere window write.
            windowWrite_ = WindowWrite::none;
            redraw(change);
        }));
    for (auto signal : {&PatientNotes::entriesChanged, &PatientNotes::liveMaximaChanged,
                        &PatientNotes::functionalSelectionChanged})
        following_.push_back(
            connect(workspace.marks().patientNotes.get(), signal, this, [this] { redraw(PaneChange::marks); }));
    // The connections are collected in following_ so that the destructor and stopFollowing can cut
    // them together. The one to destroyed above is kept out of the list.
    following_.push_back(
        connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this, &Viewport::refresh));
}

PaneChange Viewport::imageChange()
{
    // The state is used up by reading it, so one announcement accounts for one image change; the
    // next falls back to everything unless it is announced too.
    const bool window = windowWrite_ == WindowWrite::storing;
    windowWrite_ = WindowWrite::none;
    return window ? PaneChange::window : PaneChange::everything;
}

Viewport::~Viewport()
{
    // Hiding the layers as the pane goes ends their gestures, and that
    // writes to the workspace: the pane no longer follows it by then.
    for (const QMetaObject::Connection &connection : following_)
        disconnect(connection);
    // The canvas is a child and outlives this destructor's body; its failure signal must not reach
    // a pane that is half gone.
    if (gpuCanvas_)
        disconnect(gpuCanvas_, nullptr, this, nullptr);
    if (slabPopup_)
        slabPopup_->deleteLater();
}

void Viewport::stopFollowing()
{
    // QObject emits destroyed from its own destructor, when the Workspace part no longer exists,
    // so nothing from here on may read the workspace.
    followed_ = nullptr;
    for (const QMetaObject::Connection &connection : following_)
        disconnect(connection);
    following_.clear();
    if (gpuCanvas_)
        disconnect(gpuCanvas_, nullptr, this, nullptr);
    // The popup's destroyed notice was among the connections just cut, so closing it does not
    // start another redraw.
    if (slabPopup_)
        slabPopup_->close();
    // Hidden once the event loop is back: the end may come from inside one
    // of the pane's own gestures, which hiding would cut short.
    QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
    update();
}

void Viewport::setEnvironment(const Environment &environment)
{
    environment_ = environment;
    refresh();
}

void Viewport::setSelectedSlot(bool selected)
{
    if (selectedSlot_ == selected)
        return;
    selectedSlot_ = selected;
    refresh();
}

void Viewport::setShowsSwapHandle(bool shows)
{
    if (showsSwapHandle_ == shows)
        return;
    showsSwapHandle_ = shows;
    refresh();
}

void Viewport::setScanBadge(QWidget *badge)
{
    corners_->setScanBadge(badge);
    redraw(PaneChange::texts);
}

// The source is asked again at every redraw with the pane's current size, and its answer replaces
// the batch camera given at construction.
void Viewport::setBatchCameraSource(std::function<Camera(QSizeF)> source)
{
    batchCameraSource_ = std::move(source);
    refresh();
}

PaneFacts Viewport::facts() const
{
    // Without a workspace the facts name just the pane and keep their defaults otherwise, so
    // callers can still ask for a title or paint the placeholder.
    if (!follows()) {
        PaneFacts none;
        none.pane = pane_;
        return none;
    }
    return paneFacts(model_.workspace(), pane_, batchCamera_.has_value());
}

QString Viewport::paneTitle() const
{
    return ::paneTitle(facts());
}

std::optional<Camera> Viewport::paneCamera() const
{
    if (!follows())
        return std::nullopt;
    // A batch camera wins over the model's and is returned whatever the size. The model's camera
    // needs at least one point each way, so a pane not yet laid out has none.
    if (batchCamera_)
        return batchCamera_;
    if (width() < 1 || height() < 1)
        return std::nullopt;
    return model_.camera(pane_, QSizeF(size()));
}

std::vector<StatisticsCard> Viewport::statisticsCards() const
{
    const auto camera = paneCamera();
    if (!follows() || !environment_.textVisible || !camera)
        return {};
    Workspace &workspace = model_.workspace();
    const PaneFacts facts = this->facts();
    PaneCardScene scene;
    scene.camera = *camera;
    scene.facts = facts;
    scene.showsSwapHandle = showsSwapHandle_;
    // The magnifier counts as shown when the measurement being dragged belongs to this pane, not
    // when a drag runs in another one.
    scene.magnifierShown = workspace.marks().measurementDrag() && workspace.marks().measurementDrag()->pane == pane_;
    // The cards use the same mark style as the overlay, so both work with the same slab, label
    // settings and areas to keep clear.
    const MarkStyle style = markStyle(workspace, pane_, facts, environment_.textVisible, camera->size);
    scene.slab = style.slab;
    if (const auto volume = cardVolume(workspace, facts.role)) {
        scene.hasVolume = true;
        scene.volumeModality = volume->modality;
        scene.volumeIsEmission = volume->isEmission();
    }
    scene.marks = workspace.marks().visibleMeasurements(pane_, workspace.marks().patientNotes.get());
    scene.labels = style.labels;
    scene.cardFontScale = MeasurementCardContent::fontScale();
    // The areas come from the corner texts as they stand now. That is why redraw sets the geometry
    // of the corners, and redrawLayers updates their texts, before the cards are asked for.
    scene.texts = textAreas(facts, *camera);
    for (QWidget *badge : {corners_->badge(), corners_->scanBadge()})
        if (badge && !badge->isHidden())
            scene.texts.push_back(QRectF(badge->geometry()));
    scene.selected = workspace.marks().selectedIDs();
    return ::statisticsCards(scene);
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
    redraw(PaneChange::everything);
}

void Viewport::redraw(PaneChange change)
{
    if (!follows())
        return;
    // The batch camera is renewed before the facts are read, because the facts depend on whether
    // there is one.
    if (batchCameraSource_)
        batchCamera_ = batchCameraSource_(QSizeF(size()));
    const PaneFacts facts = this->facts();
    const auto camera = paneCamera();
    // A change that altered the pane's facts reaches every layer; one that
    // moved its camera, every layer the camera draws.
    const bool factsChanged = drawnFacts_ != facts;
    // On the first redraw both cameras may be absent and so compare equal; the missing facts make
    // it count as a camera change all the same.
    const bool cameraChanged = !drawnFacts_ || drawnCamera_ != camera;
    drawnFacts_ = facts;
    drawnCamera_ = camera;
    // The cards keep clear of the corner texts as laid out at this size, and
    // the texts of the orientation letters.
    corners_->setGeometry(rect());
    corners_->setKeepClear(camera ? letterBoxes(facts, *camera) : std::vector<QRectF>());
    redrawLayers(layersToRedraw(change, factsChanged, cameraChanged), facts, camera);
    // Layout follows the layers, since the updates may have created canvases, cards or badges that
    // still need their geometry and their place in the stack.
    layoutChildren();
    setAccessibleName(::paneTitle(facts));
    setAccessibleDescription(accessibilityValue(facts));
    update();
}

bool Viewport::rebuilds(PaneLayers layers, PaneLayer layer)
{
    if (!layers.contains(layer))
        return false;
    // Each layer is a single bit, and the count of its trailing zeros is its index: a layer of
    // value 4, binary 100, counts in slot 2. A value of zero would index past the array, so a
    // layer must have its bit set.
    ++redraws_[std::size_t(std::countr_zero(unsigned(layer)))];
    return true;
}

int Viewport::redrawCount(PaneLayer layer) const
{
    return redraws_[std::size_t(std::countr_zero(unsigned(layer)))];
}

void Viewport::redrawLayers(PaneLayers layers, const PaneFacts &facts, const std::optional<Camera> &camera)
{
    using L = PaneLayer;
    // The corners first: the cards keep clear of their texts.
    if (rebuilds(layers, L::corners))
        updateCorners(facts, camera);
    const bool withCards = layers.contains(L::overlay) || layers.contains(L::input) || layers.contains(L::callouts);
    // The overlay, the input layer and the callouts receive one and the same list, so leaders, hit
    // areas and cards agree on where the cards lie. It is worked out once, and only if one of the
    // three is redrawn.
    const std::vector<StatisticsCard> cards = withCards ? statisticsCards() : std::vector<StatisticsCard>();
    // The image goes before the overlay, whose magnifier reads the imageKind_ that updateImage
    // sets.
    if (rebuilds(layers, L::image))
        updateImage(facts, camera);
    if (rebuilds(layers, L::overlay))
        updateOverlay(facts, camera, cards);
    if (rebuilds(layers, L::input))
        updateInput(facts, camera, cards);
    if (rebuilds(layers, L::exportGuide))
        updateExportGuide(facts, camera);
    if (rebuilds(layers, L::callouts))
        updateCallouts(facts, cards);
    if (rebuilds(layers, L::projectionStatistics))
        updateProjectionStatistics(facts, camera);
    if (rebuilds(layers, L::column))
        updateColumn(facts);
    if (rebuilds(layers, L::controls))
        updateControls(facts);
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
    // A pane that shows neither role alone is described by both volumes, anatomy first; a missing
    // one is skipped, so no stray separator is left.
    for (const auto &volume : {workspace.anatomy(), workspace.nuclear()})
        if (volume)
            names.append(volume->name);
    return names.join(QStringLiteral(" / "));
}

void Viewport::updateImage(const PaneFacts &facts, const std::optional<Camera> &camera)
{
    // Making the GPU engine and a pane's first canvas takes a while, and the
    // window would stay black meanwhile: the pane shows its placeholder
    // first, and makes its image once that is on the screen.
    imagePending_ = !paintedOnce_ && facts.hasVolume && camera;
    // The update leads to paintEvent, which sets paintedOnce_ and queues another redraw. That
    // second pass gets beyond this return and makes the image.
    if (imagePending_) {
        update();
        return;
    }
    Workspace &workspace = model_.workspace();
    const EngineOutcome &engine = engine_ ? *engine_ : GLEngine::shared();
    PaneImageInputs inputs;
    inputs.hasVolume = facts.hasVolume;
    inputs.hasCamera = camera.has_value();
    inputs.showsProjection = facts.showsProjection;
    if (inputs.hasVolume && inputs.hasCamera && inputs.showsProjection)
        inputs.computeEngine = StationPreferences::current().computeEngine;
    // An engine outcome given to the constructor takes the place of the shared one, both for
    // choosing the kind of image and for the canvas.
    inputs.renderer = engine.renderer();
    inputs.engineAvailable = engine.engine() != nullptr;
    const PaneImageKind kind = imageKind(inputs);
    // The failure text came from the canvas being deleted, so it goes with it; a later canvas
    // starts without an old message.
    if (kind != PaneImageKind::gpu && gpuCanvas_) {
        delete gpuCanvas_;
        failure_.clear();
    }
    if (kind != PaneImageKind::cpu && cpuCanvas_)
        delete cpuCanvas_;
    engineFailure_->setVisible(kind == PaneImageKind::engineFailure);
    imageKind_ = kind;

    switch (kind) {
    case PaneImageKind::gpu:
        if (!gpuCanvas_) {
            gpuCanvas_ = new GLCanvas(*engine.engine(), this);
            gpuCanvas_->setAttribute(Qt::WA_TransparentForMouseEvents);
            connect(gpuCanvas_, &GLCanvas::failureChanged, this, &Viewport::setFailure);
            // At the pane's size before it is shown: shown at another size
            // first, it would make a framebuffer and draw a frame for each.
            gpuCanvas_->setGeometry(rect());
            // A new child starts on top of its siblings; lowered, the image lies beneath the
            // overlay, the input layer and the controls.
            gpuCanvas_->lower();
            gpuCanvas_->show();
        }
        // An existing canvas is kept and just given the new state. The pane's camera counts in
        // widget points, so it is converted first: at a pixel ratio of 2, a pane 400 points wide
        // is drawn 800 pixels wide.
        present(*gpuCanvas_, workspace, pane_, inDevicePixels(*camera, devicePixelRatioF()));
        break;
    case PaneImageKind::cpu:
        if (!cpuCanvas_) {
            cpuCanvas_ = new CPUProjectionCanvas(this);
            cpuCanvas_->setAttribute(Qt::WA_TransparentForMouseEvents);
            cpuCanvas_->lower();
            cpuCanvas_->show();
        }
        cpuCanvas_->setRequest(cpuProjectionRequest(workspace, pane_, inDevicePixels(*camera, devicePixelRatioF())));
        break;
    case PaneImageKind::engineFailure:
        engineFailure_->setText(engine.failure() ? engine.failure()->message : QString());
        break;
    case PaneImageKind::none:
        break;
    }
    failureText_->setText(failure_);
    // A failure text covers the image with its black background, so it is shown just for a GPU
    // canvas that has reported one. A missing engine has its own label.
    failureText_->setVisible(kind == PaneImageKind::gpu && !failure_.isEmpty());
}

void Viewport::updateOverlay(const PaneFacts &facts, const std::optional<Camera> &camera,
                             const std::vector<StatisticsCard> &cards)
{
    Workspace &workspace = model_.workspace();
    const bool shown = environment_.textVisible && facts.hasVolume && camera;
    overlay_->setVisible(shown);
    // The loupe is put away before the early return, or it would stay up when the overlay is
    // hidden. For a visible overlay showDrag at the end decides anew.
    magnifier_->hideLoupe();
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
    scene.cards = cards;
    scene.marks = workspace.marks().visibleMeasurements(pane_, workspace.marks().patientNotes.get());
    scene.marksStyle = markStyle(workspace, pane_, facts, environment_.textVisible, camera->size);
    // Maximum markers belong to the emission volume, so an anatomy pane gets neither that volume
    // nor its points.
    if (facts.role != Pane::anatomy && workspace.nuclear()) {
        scene.emission = workspace.nuclear();
        scene.maximumPoints = workspace.marks().patientNotes->maximumPoints(workspace.nuclear()->id);
    }
    scene.showsProjection = facts.showsProjection;
    scene.showsLetters = !facts.showsDetectorView;
    // letterBoxes repeats this condition. The two must stay the same, or the boxes kept clear
    // would not lie where the letters are drawn.
    scene.leadingWindowBar = showsWindowBar(facts) && !facts.planarDynamic;
    scene.redLetters = facts.pane == Pane::emission || (facts.showsProjection && facts.mipShowsEmissionOnly);
    overlay_->scene = scene;
    overlay_->update();
    // The letters may have moved with the new scene, so the gaps in the export guide are worked
    // out again.
    keepGuideOffTexts();

    magnifier_->showDrag(imageKind_, workspace, pane_, engine_ ? *engine_ : GLEngine::shared(), camera,
                         scene.marksStyle);
}

void Viewport::updateInput(const PaneFacts &facts, const std::optional<Camera> &camera,
                           const std::vector<StatisticsCard> &cards)
{
    // Without an image the pane's own background takes the clicks.
    const bool shown = facts.hasVolume && camera;
    input_->setVisible(shown);
    if (!shown)
        return;
    PaneInputController::Inputs inputs;
    inputs.textVisible = environment_.textVisible;
    inputs.pane = pane_;
    inputs.camera = camera;
    inputs.callouts = cards;
    if (batchCamera_ && environment_.textVisible) {
        // The callback is kept by the input layer beyond this redraw, so it holds a guarded
        // pointer and copies instead of the pane. A drag thus starts from the camera of the last
        // input update, and comes to nothing once the workspace is gone.
        QPointer<Workspace> workspace(&model_.workspace());
        const Pane pane = pane_;
        const Camera paneCamera = *camera;
        inputs.beginBatchDrag = [workspace, pane, paneCamera](QPointF point) -> PaneInputController::BatchDrag {
            if (!workspace)
                return {};
            return PaneControls::beginBatchDrag(*workspace, pane, paneCamera, point);
        };
    }
    input_->setInputs(std::move(inputs));
}

void Viewport::updateExportGuide(const PaneFacts &facts, const std::optional<Camera> &camera)
{
    Workspace &workspace = model_.workspace();
    ExportGuideLayer::Scene scene;
    if (facts.hasVolume && camera && workspace.tabs().batchPlan) {
        scene.plan = workspace.tabs().batchPlan.get();
        scene.guide = ExportTab::guide(*workspace.tabs().batchPlan, pane_, batchCamera_.has_value(), environment_.textVisible);
        scene.camera = *camera;
        scene.accent = environment_.accent;
    }
    exportGuide_->setVisible(scene.guide != ExportTab::Guide::none);
    // The scene is handed over even when it is empty, so a hidden layer does not keep the raw plan
    // pointer of an earlier redraw.
    exportGuide_->setScene(std::move(scene));
}

// Callouts are matched to cards by the id of their mark, so a card that stays keeps its widget and
// the values it has computed. If the old marks are A and B and the new ones A and C, A's callout
// is reused, C gets a new one and B's is deleted.
void Viewport::updateCallouts(const PaneFacts &facts, const std::vector<StatisticsCard> &cards)
{
    Workspace &workspace = model_.workspace();
    const auto volume = cardVolume(workspace, facts.role);
    std::vector<std::pair<QUuid, QPointer<RegionCallout>>> kept;
    for (const StatisticsCard &card : cards) {
        // A mark without a region, or a pane without a card volume, gets no callout; one that its
        // mark had before is left over and is deleted below.
        const auto region = card.mark.region();
        if (!region || !volume)
            continue;
        const QUuid id = card.mark.id;
        QPointer<RegionCallout> callout;
        for (auto &entry : callouts_)
            if (entry.first == id && entry.second) {
                callout = entry.second;
                // A claimed entry is emptied, so the final loop deletes just those that no card
                // asked for.
                entry.second = nullptr;
                break;
            }
        if (!callout) {
            callout = new RegionCallout(this);
            // Clicks and drags on cards belong to the input layer below.
            callout->setAttribute(Qt::WA_TransparentForMouseEvents);
            callout->show();
        }
        RegionCallout::Inputs inputs;
        inputs.card = card;
        inputs.region = *region;
        inputs.volume = volume;
        inputs.threshold = workspace.marks().threshold();
        const auto &selected = workspace.marks().selectedIDs();
        inputs.selected = std::find(selected.begin(), selected.end(), id) != selected.end();
        inputs.usesStoredValues = usesStoredValues(card.mark, *volume, workspace.nuclear().get());
        callout->setInputs(std::move(inputs));
        callout->setWhatsThis(calloutHint(card));
        const QRectF frame = card.frame();
        // Position and size are rounded separately, and the size is held to at least one point: a
        // width of 0.4 rounds to 0 and becomes 1.
        callout->setGeometry(QRect(qRound(frame.x()), qRound(frame.y()), std::max(1, qRound(frame.width())),
                                   std::max(1, qRound(frame.height()))));
        kept.emplace_back(id, callout);
    }
    for (auto &entry : callouts_)
        if (entry.second)
            entry.second->deleteLater();
    callouts_ = std::move(kept);
}

void Viewport::updateProjectionStatistics(const PaneFacts &facts, const std::optional<Camera> &camera)
{
    Workspace &workspace = model_.workspace();
    const auto &emission = workspace.nuclear();
    const bool shown = environment_.textVisible && facts.hasVolume && camera && facts.showsProjection &&
                       facts.role != Pane::anatomy && emission;
    mipStatistics_->setVisible(shown);
    MIPRegionStatistics::Inputs inputs;
    inputs.pane = pane_;
    // When nothing is to be shown, the inputs carry the pane alone. They are still handed over
    // below, which replaces the entries and the volume of the last redraw.
    if (shown) {
        inputs.entries = workspace.marks().patientNotes->regionEntries(emission->id);
        inputs.volume = emission;
        inputs.camera = *camera;
        // The header is counted for the place being shown: the centre of the batch camera if there
        // is one, otherwise the current slice location.
        const Vec3 location = batchCamera_ ? batchCamera_->center : model_.sliceLocation(pane_);
        inputs.headerRows = int(emission->clinicalMetadata(location).patientLines().size());
        if (const auto &selection = workspace.marks().patientNotes->functionalSelection())
            inputs.selected = selection->id;
    }
    mipStatistics_->setInputs(std::move(inputs));
    for (MIPCallout *callout : mipStatistics_->callouts())
        callout->setVisible(shown);
}

std::vector<IntensityWindowControl *> Viewport::windowBars() const
{
    return column_->windowBars();
}

PaneTile *Viewport::exportOrientationButton() const
{
    return exportButton_;
}

std::vector<RegionCallout *> Viewport::regionCallouts() const
{
    std::vector<RegionCallout *> callouts;
    // Entries whose widget has gone in the meantime are left out, so callers get no null pointers.
    for (const auto &entry : callouts_)
        if (entry.second)
            callouts.push_back(entry.second);
    return callouts;
}

void Viewport::updateColumn(const PaneFacts &facts)
{
    column_->refresh(model_.workspace(), pane_, facts, environment_.ctWindows, environment_.textVisible);
}

void Viewport::updateControls(const PaneFacts &facts)
{
    Workspace &workspace = model_.workspace();
    const QString title = ::paneTitle(facts);

    // The warning needs reference lines switched on and a cursor set in another frame of
    // reference; with the lines off there is no crosshair to explain.
    crosshairWarning_->setVisible(environment_.textVisible && workspace.referenceLines()
                                  && model_.cursorFromOtherFrame(pane_));
    crosshairWarning_->setStyleSheet(
        QStringLiteral("color: %1; background: rgba(0, 0, 0, 178);").arg(environment_.accent.name()));

    slabButton_->setVisible(showsSlabButton(facts, environment_.textVisible));
    slabButton_->setEnabled(facts.hasVolume);
    slabButton_->setAccessibleName(QStringLiteral("Slab Thickness in ") + title);
    // A pane without an entry in the slab table is described as a single slice.
    const auto slab = workspace.slabs->find(pane_);
    slabButton_->setAccessibleDescription(slab != workspace.slabs->end() ? slab->second.label()
                                                                          : SlabSettings::single().label());
    // The tip shows only while the popover is closed.
    slabTip_->setEnabled(!slabPopup_);

    cineButton_->setVisible(showsCineButton(facts, environment_.textVisible));
    const bool playing = workspace.views().isPlaying(pane_);
    cineButton_->setContent(PaneTile::Content::symbol, playing ? QStringLiteral("pause.fill")
                                                               : QStringLiteral("play.fill"));
    cineButton_->setAccessibleName(QStringLiteral("Cine in ") + title);
    cineButton_->setAccessibleDescription(playing ? QStringLiteral("Playing") : QStringLiteral("Paused"));

    // The width passed along is one device pixel in widget points, 0.5 at a pixel ratio of 2, so a
    // hairline border stays one pixel thin on dense screens.
    const bool focused = workspace.focusedPane() == pane_;
    const auto border = paneBorder(facts, environment_.textVisible, selectedSlot_, focused, 1 / devicePixelRatioF());
    if (border)
        border_->setStroke(PaneBorderOverlay::Stroke{
            border->planeColoured ? rgb(planeColour(pane_)) : environment_.accent, border->width});
    else
        border_->setStroke(std::nullopt);
}

void Viewport::updateCorners(const PaneFacts &facts, const std::optional<Camera> &camera)
{
    PaneCornerState state;
    std::optional<CornerTexts> texts;
    if (environment_.textVisible) {
        state = paneCornerState(model_, pane_, facts, batchCamera_, camera);
        texts = cornerTexts(state);
    }
    corners_->setVisible(texts.has_value());
    if (!texts)
        return;
    corners_->setTexts(*texts);
    // This dereferences the state's volume, so cornerTexts must give texts only for a state that
    // has one.
    updateChip(facts, *state.volume);
}

// The corner layer has one badge slot, shared by the export button, the detector label and the
// plane chip. The pointers of the kinds not shown are cleared, because each update function builds
// its widget and sets it as the badge only when its pointer is empty; without that, switching back
// would leave the wrong badge in place.
void Viewport::updateChip(const PaneFacts &facts, const Volume &volume)
{
    const PaneChip chipKind = paneChip(facts, volume.detectorView.has_value());
    if (chipKind == PaneChip::exportOrientation) {
        chip_ = nullptr;
        detectorBadge_ = nullptr;
        updateExportButton(facts);
        return;
    }
    if (chipKind == PaneChip::frameLabel && volume.detectorView) {
        chip_ = nullptr;
        exportButton_ = nullptr;
        updateDetectorBadge(volume);
        return;
    }
    detectorBadge_ = nullptr;
    if (chipKind != PaneChip::planeChip) {
        // A projection outside the export tab has no chip.
        chip_ = nullptr;
        exportButton_ = nullptr;
        corners_->setBadge(nullptr);
        return;
    }
    exportButton_ = nullptr;
    updatePlaneChip(facts);
}

// A planar image shown as a volume: its detector label, and the elapsed time
// of the shown frame of a dynamic series.
void Viewport::updateDetectorBadge(const Volume &volume)
{
    Workspace &workspace = model_.workspace();
    const QStringList lines =
        DetectorBadge::text(*volume.detectorView, workspace.planarSeries, int(workspace.referenceFrame()));
    // The cast gives null for a cleared pointer as well, so the first call and a return from
    // another chip both build the label.
    auto *label = qobject_cast<QLabel *>(detectorBadge_.data());
    if (!label) {
        label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setFont(captionFont());
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->setStyleSheet(QStringLiteral("color: white; background: rgba(0, 0, 0, 166); padding: 2px 4px;"));
        detectorBadge_ = label;
        corners_->setBadge(label);
    }
    label->setText(lines.join(QLatin1Char('\n')));
    // The number of lines can change from frame to frame, so the label is fitted to its text after
    // each update.
    label->adjustSize();
}

void Viewport::updatePlaneChip(const PaneFacts &facts)
{
    if (!chip_) {
        // The chip is made without a parent and handed to the corner layer; its clicks still act
        // on this pane, and just while it follows a workspace.
        chip_ = new PaneTile(QSize(26, 22), 4, 0.72);
        connect(chip_, &QAbstractButton::clicked, this, [this] {
            if (follows())
                PaneControls::cyclePlane(model_.workspace().views(), pane_);
        });
        corners_->setBadge(chip_);
    }
    const QString plane = rawValue(facts.plane);
    // The oblique tab's chip names the plane; elsewhere it is a button.
    SnapshotAnchor::markAsChrome(chip_, !facts.isObliqueSession);
    if (facts.isObliqueSession) {
        chip_->setEnabled(false);
        // The chip fits the pane's name with 6 points to spare on either side: a name 40 points
        // wide gives a chip of 52.
        chip_->setFixedSize(QFontMetrics(captionFont()).horizontalAdvance(rawValue(pane_).toUpper()) + 12, 22);
        chip_->setTextFont(captionFont());
        chip_->setContent(PaneTile::Content::text, rawValue(pane_).toUpper());
        chip_->setForeground(rgb(planeColour(pane_)));
        chip_->setBorder(QColor(), 0);
        return;
    }
    QFont font = workstationFont(workstationBody);
    font.setPixelSize(12);
    // One chip serves both forms, so everything the oblique form changed is set back here: enabled
    // state, size, font, colour and border.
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
    // Qt guesses whether a tooltip is rich text; escaping keeps the plane's name from being taken
    // for markup.
    chip_->setToolTip((QStringLiteral("Current plane: ") + plane + QStringLiteral(". Cycle axial, sagittal, coronal."))
                          .toHtmlEscaped());
}

void Viewport::updateExportButton(const PaneFacts &facts)
{
    if (!exportButton_) {
        exportButton_ = new PaneTile(QSize(26, 22), 3, 0.7);
        SnapshotAnchor::markAsChrome(exportButton_);
        connect(exportButton_, &QAbstractButton::clicked, this,
                [this] {
                    if (follows())
                        PaneControls::chooseExportTarget(model_.workspace(), pane_);
                });
        corners_->setBadge(exportButton_);
    }
    const QString label = pane_ == Pane::mip ? QStringLiteral("MIP") : rawValue(pane_).left(1);
    const QFont font = captionFont();
    const QFontMetrics metrics(font);
    // The button takes its size from the label, with 4 points around it: text 20 points wide gives
    // 28. MIP is written out, while the other panes show their first letter.
    exportButton_->setFixedSize(metrics.horizontalAdvance(label) + 8, metrics.height() + 8);
    exportButton_->setTextFont(font);
    exportButton_->setContent(PaneTile::Content::text, label);
    // The accent colour marks the pane chosen for export, so this has to run again when the choice
    // changes.
    exportButton_->setForeground(PaneControls::isExportTarget(model_.workspace(), pane_) ? environment_.accent
                                                                                          : QColor(Qt::white));
    exportButton_->setBorder(QColor(), 0);
    exportButton_->setAccessibleName(QStringLiteral("Export ") + ::paneTitle(facts) + QStringLiteral(" orientation"));
}

std::vector<QRectF> Viewport::letterBoxes(const PaneFacts &facts, const Camera &camera) const
{
    std::vector<QRectF> boxes;
    // The boxes are computed from the facts and the camera rather than from the overlay's scene,
    // which at this point of a redraw is still the previous one.
    if (environment_.textVisible && facts.hasVolume && !facts.showsDetectorView) {
        const bool leadingBar = showsWindowBar(facts) && !facts.planarDynamic;
        for (const QPointF &center : orientationLetters(camera, camera.size, leadingBar).centers)
            boxes.push_back(orientationLetterBox(center));
    }
    return boxes;
}

std::vector<QRectF> Viewport::textAreas(const PaneFacts &facts, const Camera &camera) const
{
    std::vector<QRectF> areas = letterBoxes(facts, camera);
    // Hidden corners may still hold the texts of an earlier redraw, so their areas count only
    // while they are shown.
    if (!corners_->isHidden()) {
        const std::vector<QRectF> lines = corners_->textAreas();
        areas.insert(areas.end(), lines.begin(), lines.end());
    }
    return areas;
}

void Viewport::keepGuideOffTexts()
{
    // The guide is drawn above the corner texts and orientation letters; where
    // they are, it leaves a gap, or its lines would show between their strokes.
    std::vector<QRectF> areas;
    if (!corners_->isHidden())
        areas = corners_->textAreas();
    // Here the scene being drawn is the source, so the gaps fit the letters on the screen.
    // updateOverlay and layoutChildren both call this, since either can move texts or letters.
    if (!overlay_->isHidden() && overlay_->scene && overlay_->scene->showsLetters) {
        const OverlayScene &scene = *overlay_->scene;
        for (const QPointF &center : orientationLetters(scene.camera, scene.size, scene.leadingWindowBar).centers)
            areas.push_back(orientationLetterBox(center));
    }
    exportGuide_->setClearAreas(std::move(areas));
}

void Viewport::layoutChildren()
{
    const QRect whole = rect();
    for (QWidget *layer : std::initializer_list<QWidget *>{gpuCanvas_, cpuCanvas_, engineFailure_, overlay_, input_,
                                                           exportGuide_, mipStatistics_, failureText_, corners_,
                                                           border_})
        if (layer)
            layer->setGeometry(whole);

    // The order counts: the column is placed first, its bars then tell the corner texts where to
    // keep off, and the guide takes its gaps from the texts as they lie after that.
    column_->place(size(), facts());
    corners_->setWindowBars(column_->barAreas());
    keepGuideOffTexts();

    crosshairWarning_->adjustSize();
    // The swap handle takes 30 more points on the right. In a pane 400 points wide, a warning of
    // 150 starts at 214 with the handle and at 244 without it.
    const int trailing = 6 + (showsSwapHandle_ ? 30 : 0);
    crosshairWarning_->move(width() - trailing - crosshairWarning_->width(),
                            height() - 6 - crosshairWarning_->height());

    slabButton_->move(6, height() - 6 - slabButton_->height());
    cineButton_->move(int(width() - cineButtonTrailingInset(showsSwapHandle_) - cineButton_->width()),
                      height() - 6 - cineButton_->height());

    // Back to front, as the pane stacks them.
    engineFailure_->raise();
    // Each raise puts a widget on top of those before it, so the order of the calls is the order
    // of the stack. A new layer has to be entered at its depth here, because its place at creation
    // does not last.
    overlay_->raise();
    input_->raise();
    exportGuide_->raise();
    // A card made in this redraw begins as the topmost child; this brings it down to its place,
    // above the export guide and below the corner texts and buttons.
    for (const auto &entry : callouts_)
        if (entry.second)
            entry.second->raise();
    mipStatistics_->raise();
    for (MIPCallout *callout : mipStatistics_->callouts())
        callout->raise();
    for (QWidget *layer : std::initializer_list<QWidget *>{failureText_, column_, crosshairWarning_, slabButton_,
                                                           magnifier_, corners_})
        layer->raise();
    // The badges beside the corner texts take clicks above the input layer.
    for (QWidget *badge : {corners_->badge(), corners_->scanBadge()})
        if (badge)
            badge->raise();
    cineButton_->raise();
    border_->raise();
    // Above all, so no layer hides the pane from the capture; it takes no clicks.
    anchor_->raise();
}

void Viewport::openSlabOptions()
{
    // One popover at a time: a second click while it exists does nothing.
    if (slabPopup_ || !follows())
        return;
    Workspace &workspace = model_.workspace();
    const Pane pane = pane_;
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    // The slab options of the pane, inset 12 points.
    layout->addWidget(PaneControls::slabPopover(workspace, pane, popup));
    // The pointer is set before the refresh at the end, which reads it to switch off the button's
    // tip; the refresh on the popup's destruction switches it on again.
    slabPopup_ = popup;
    // A popover still open when the pane goes dies with it: that last
    // notice is not followed.
    following_.push_back(connect(popup, &QObject::destroyed, this, [this] { refresh(); }));
    PopoverFrame::place(*popup, *slabButton_, PopoverPlacement::Edge::top);
    popup->show();
    refresh();
}

void Viewport::recordViewportSize()
{
    const QSizeF current(size());
    // An unchanged size is not written again, so repeated show events leave the workspace's table
    // alone.
    if (recordedSize_ == current || !follows())
        return;
    recordedSize_ = current;
    model_.workspace().views().viewportSizes[pane_] = current;
}

void Viewport::showEvent(QShowEvent *)
{
    recordViewportSize();
    refresh();
}

void Viewport::resizeEvent(QResizeEvent *)
{
    // A hidden pane may pass through sizes that nobody sees, so these are not recorded; showEvent
    // records the size once the pane appears.
    if (isVisible())
        recordViewportSize();
    refresh();
}

void Viewport::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!paintedOnce_) {
        // This is set before the queued redraw runs, so updateImage no longer postpones the image
        // in that pass.
        paintedOnce_ = true;
        // The image after this frame has reached the screen.
        if (imagePending_)
            QTimer::singleShot(0, this, [this] {
                // Another redraw may have made the image before the timer fires; the second check
                // avoids doing the work twice.
                if (imagePending_)
                    redraw(PaneChange::everything);
            });
    }
    const PaneFacts facts = this->facts();
    // With an image under way or in place, the black fill is enough. A pane that no longer follows
    // a workspace stops here too, and stays black until it is hidden.
    if ((facts.hasVolume && !imagePending_) || !follows())
        return;
    // The waiting placeholder: a symbol above the caption, both grey.
    const QColor grey(142, 142, 147);
    const QImage symbol = SymbolImage::image(facts.showsProjection ? QStringLiteral("cube.transparent")
                                                                   : QStringLiteral("square.dashed"),
                                             QSizeF(28, 28), grey, devicePixelRatioF());
    painter.setFont(captionFont());
    const QFontMetricsF metrics(painter.font());
    const QString text = imagePending_ ? QStringLiteral("Preparing image\u2026") : QStringLiteral("Awaiting image series");
    const double textHeight = metrics.height();
    // Symbol, gap and caption are centred as one block. At a height of 400 with text 14 high the
    // block is 52, so the symbol starts at 174 and the caption 38 lower, at 212.
    const double total = 28 + 10 + textHeight;
    const double top = (height() - total) / 2;
    if (!symbol.isNull())
        painter.drawImage(QRectF((width() - 28) / 2.0, top, 28, 28), symbol);
    painter.setPen(grey);
    painter.drawText(QRectF(0, top + 38, width(), textHeight), Qt::AlignHCenter | Qt::TextSingleLine, text);
}

void Viewport::mousePressEvent(QMouseEvent *event)
{
    // The input layer covers the pane while there is an image and a camera, so these handlers
    // serve the empty pane, which can still be focused or maximized.
    if (event->button() == Qt::LeftButton && follows())
        model_.workspace().focus(pane_);
}

void Viewport::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && follows())
        model_.toggleMaximized(pane_);
}
