/*
 * Owns the OpenGL context, the programs, the colour tables and the per-volume textures and depth
 * tables. create() opens the context, loads the tables, links the programs and makes the empty
 * objects; a failing step throws ImportError and no engine results. texture() and depthTable()
 * find a volume by address, confirm it through a weak pointer and upload on a miss. An upload also
 * registers a release hook, which queues a sweep that deletes the objects of expired volumes.
 * Uploads and sweeps run under an EngineContextScope, which puts back the context it displaced.
 */
#include "render/gl/GLEngine.h"

#include "preferences/Palette.h"
#include "render/gl/ParameterBuffer.h"
#include "volume/Volume.h"

#include <QCoreApplication>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>

#include <mutex>

#include <limits>

namespace {

// One stage of the shader text: the text is compiled once per entry point
// with the entry's name defined, so that each stage sees only its own
// declarations, and a main() that calls the entry point.
struct Stage {
    GLenum type;
    const char *define;
    // Written into the generated main() as a call without arguments.
    const char *entry;
    std::array<const char *, 2> variant{}; // further names defined, if any
};

constexpr Stage vertexStage{GL_VERTEX_SHADER, "VERTEX_MAIN", "vertexMain"};
constexpr Stage fragmentStage{GL_FRAGMENT_SHADER, "FRAGMENT_MAIN", "fragmentMain"};
// Slices and slabs alone: with both channels, or with only one of them.
constexpr Stage sliceStage{GL_FRAGMENT_SHADER, "FRAGMENT_MAIN", "fragmentMain", {"SLICES_ONLY"}};
constexpr Stage anatomySliceStage{GL_FRAGMENT_SHADER, "FRAGMENT_MAIN", "fragmentMain", {"SLICES_ONLY", "ANATOMY_ONLY"}};
constexpr Stage emissionSliceStage{GL_FRAGMENT_SHADER, "FRAGMENT_MAIN", "fragmentMain",
                                   {"SLICES_ONLY", "EMISSION_ONLY"}};
constexpr Stage projectStage{GL_COMPUTE_SHADER, "PROJECT_MIP", "projectMIP"};
constexpr Stage displayStage{GL_FRAGMENT_SHADER, "DISPLAY_MIP", "displayMIP"};

// Programs and shaders have separate log queries, and program picks the pair. An empty result lets
// the callers put their own message in its place.
QString infoLog(QOpenGLFunctions_4_3_Core &gl, GLuint object, bool program)
{
    GLint length = 0;
    if (program)
        gl.glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        gl.glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the terminating null, so 1 also means an empty log.
    if (length <= 1)
        return {};
    QByteArray log(length, '\0');
    if (program)
        gl.glGetProgramInfoLog(object, length, nullptr, log.data());
    else
        gl.glGetShaderInfoLog(object, length, nullptr, log.data());
    return QString::fromUtf8(log.constData()).trimmed();
}

// Throws the compiler's log when the stage does not compile.
GLuint compileStage(QOpenGLFunctions_4_3_Core &gl, const QByteArray &text, const Stage &stage)
{
    // "#line 1" makes the compiler's line numbers those of the text itself.
    QByteArray defines = QByteArray("#define ") + stage.define + "\n";
    for (const char *name : stage.variant)
        if (name)
            defines += QByteArray("#define ") + name + "\n";
    // GLSL wants #version before anything else, so the defines follow it and the text must not
    // carry a #version of its own. For projectStage the text ends up between "#define PROJECT_MIP"
    // and "void main() { projectMIP(); }".
    const QByteArray source = "#version 430 core\n" + defines + "#line 1\n" + text + "\nvoid main() { " +
                              stage.entry + "(); }\n";
    const GLuint shader = gl.glCreateShader(stage.type);
    const char *sources[] = {source.constData()};
    const GLint lengths[] = {GLint(source.size())};
    gl.glShaderSource(shader, 1, sources, lengths);
    gl.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        // The log belongs to the shader object, so it is read before the shader is deleted.
        QString log = infoLog(gl, shader, false);
        gl.glDeleteShader(shader);
        if (log.isEmpty())
            log = QStringLiteral("The shader entry point %1 did not compile.").arg(QLatin1String(stage.entry));
        throw ImportError(log);
    }
    return shader;
}

// Throws the first compile log or the link log.
GLuint linkProgram(QOpenGLFunctions_4_3_Core &gl, const QByteArray &text,
                   std::initializer_list<Stage> stages)
{
    // Collects the shaders made so far, so that a later stage that fails to compile does not leave
    // the earlier ones behind.
    std::vector<GLuint> shaders;
    auto deleteShaders = [&] {
        for (const GLuint shader : shaders)
            gl.glDeleteShader(shader);
    };
    try {
        for (const Stage &stage : stages)
            shaders.push_back(compileStage(gl, text, stage));
    } catch (...) {
        deleteShaders();
        throw;
    }
    const GLuint program = gl.glCreateProgram();
    for (const GLuint shader : shaders)
        gl.glAttachShader(program, shader);
    gl.glLinkProgram(program);
    // The shaders go whether or not the link succeeded: a linked program keeps its own executable
    // and needs them no more.
    for (const GLuint shader : shaders)
        gl.glDetachShader(program, shader);
    deleteShaders();
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        QString log = infoLog(gl, program, true);
        gl.glDeleteProgram(program);
        if (log.isEmpty())
            log = QStringLiteral("The shader program did not link.");
        throw ImportError(log);
    }
    return program;
}

// A text that only mentions projectMIP in a comment or a call does not define it.
bool definesProjectMIP(const QByteArray &text)
{
    // Accepts "void projectMIP()" and "void projectMIP( void )" with any spacing; a call such as
    // "projectMIP();" has no return type in front and does not match.
    static const QRegularExpression definition(QStringLiteral(R"(\bvoid\s+projectMIP\s*\(\s*(void\s*)?\))"));
    return definition.match(QString::fromUtf8(text)).hasMatch();
}

// Clears errors left by earlier calls, so that the next check sees only ours.
void drainErrors(QOpenGLFunctions_4_3_Core &gl)
{
    // The bound of 16 keeps the loop finite should glGetError never come back clean, as can happen
    // without a usable context.
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Reads on after the first error, because GL may hold several flags at once. The answer covers
// everything since the last drainErrors(), so that call has to come before the work being checked.
bool failed(QOpenGLFunctions_4_3_Core &gl)
{
    bool any = false;
    for (int i = 0; i < 16; ++i) {
        if (gl.glGetError() == GL_NO_ERROR)
            break;
        any = true;
    }
    return any;
}

// Creates a storage buffer filled from bytes, or returns nullopt with no buffer left allocated. A
// count of zero is refused, so a caller without data needs another buffer to bind. The storage
// buffer binding is left at 0.
std::optional<GPUBuffer> makeStorageBuffer(QOpenGLFunctions_4_3_Core &gl, const void *bytes,
                                           std::int64_t byteCount, std::uint64_t serial)
{
    // GLsizeiptr is as wide as a pointer, so on a 32-bit build the cast below could otherwise cut
    // a 64-bit count short.
    if (byteCount <= 0 || byteCount > std::numeric_limits<GLsizeiptr>::max())
        return std::nullopt;
    drainErrors(gl);
    GLuint name = 0;
    gl.glGenBuffers(1, &name);
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, name);
    gl.glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(byteCount), bytes, GL_STATIC_DRAW);
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    if (failed(gl)) {
        gl.glDeleteBuffers(1, &name);
        return std::nullopt;
    }
    return GPUBuffer{name, byteCount, serial};
}

} // namespace

// A source that cannot be read leaves its field unset instead of failing here; create() and
// loadPalettes() turn the gap into their own messages.
GLEngine::Resources GLEngine::Resources::application()
{
    Resources resources;
    QFile shader(QStringLiteral(":/VolumeShader.txt"));
    if (shader.open(QIODevice::ReadOnly))
        resources.shader = shader.readAll();
    if (const QByteArray *tables = paletteLookupTables())
        resources.paletteTables = *tables;
    return resources;
}

// A volume may be released on any thread, and its textures can only be
// deleted on the main thread with a context current: the release posts a
// sweep to an object living there. The lock keeps that object alive while a
// release posts to it, and the engine retires it before it goes.
class GLEngine::Releases
{
public:
    // The receiver lives in the thread that constructs the engine, and that is where the queued
    // sweeps run.
    explicit Releases(GLEngine &engine) : receiver_(std::make_unique<QObject>()), engine_(&engine) {}

    // Holds the lock until the call is queued, so retire() cannot destroy the receiver in between.
    // After retire() it does nothing.
    void post()
    {
        const std::lock_guard lock(lock_);
        if (!receiver_)
            return;
        GLEngine *engine = engine_;
        QMetaObject::invokeMethod(
            receiver_.get(),
            [engine] {
                // Any context of the share group will do for deleting. If none can be made
                // current, the entries stay until a later sweep finds them.
                EngineContextScope scope(*engine);
                if (scope)
                    engine->sweepReleasedVolumes();
            },
            Qt::QueuedConnection);
    }

    // Main thread: no sweep runs after this.
    void retire()
    {
        const std::lock_guard lock(lock_);
        // Destroying the receiver also discards calls already queued for it, so the engine pointer
        // they captured is not used once the engine is gone.
        receiver_.reset();
    }

private:
    std::mutex lock_;
    std::unique_ptr<QObject> receiver_;
    GLEngine *engine_;
};

GLEngine::GLEngine()
    : offscreenParameters_(std::make_unique<ParameterBuffer>(*this)), releases_(std::make_shared<Releases>(*this))
{
}

void GLEngine::followRelease(const std::shared_ptr<const Volume> &volume)
{
    // The hook holds only a weak pointer: a volume that outlives the engine does not keep Releases
    // alive, and its release then posts nothing.
    volume->whenReleased([releases = std::weak_ptr<Releases>(releases_)] {
        if (const auto alive = releases.lock())
            alive->post();
    });
}

std::unique_ptr<GLEngine> GLEngine::create(const Resources &resources)
{
    return create(resources, nullptr);
}

std::unique_ptr<GLEngine> GLEngine::create(const Resources &resources,
                                                 std::shared_ptr<QOffscreenSurface> surface)
{
    // Owned from the start, so a throw in any later step runs the destructor, which skips whatever
    // was not made yet.
    std::unique_ptr<GLEngine> engine(new GLEngine);
    engine->openContext(std::move(surface));
    // Replaces the renderer name that openContext() read from the driver.
    if (resources.renderer)
        engine->renderer_ = *resources.renderer;
    if (!resources.shader)
        throw ImportError(QString::fromUtf8(deviceUnavailableMessage));
    EngineContextScope scope(*engine, EngineContextScope::Needs::ownContext);
    if (!scope)
        throw ImportError(QString::fromUtf8(deviceUnavailableMessage));
    // The colour tables come before the shader text: a short table is reported
    // even when the shader would not compile.
    engine->loadPalettes(resources.paletteTables);
    engine->buildPrograms(*resources.shader);
    engine->makeEmptyObjects();
    return engine;
}

void GLEngine::openContext(std::shared_ptr<QOffscreenSurface> surface)
{
    const auto unavailable = [] { return ImportError(QString::fromUtf8(deviceUnavailableMessage)); };
    // Without the global share context the panes' contexts could not see the
    // engine's textures (the application sets it up before its QGuiApplication).
    QOpenGLContext *share = QOpenGLContext::globalShareContext();
    if (!share)
        throw unavailable();
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    context_ = std::make_unique<QOpenGLContext>();
    context_->setShareContext(share);
    context_->setFormat(format);
    // create() may yield a lower version than requested, or OpenGL ES, so the result is checked.
    // The pair compares the major number first: 4.2 and 3.3 fail, 4.6 passes.
    if (!context_->create() || context_->isOpenGLES() || context_->format().version() < qMakePair(4, 3))
        throw unavailable();
    // A surface passed in has to be created already; here it is only checked for validity.
    if (surface) {
        surface_ = std::move(surface);
    } else {
        surface_ = std::make_shared<QOffscreenSurface>();
        // Uses the format the context really got, not the one requested, because makeCurrent()
        // needs the two to be compatible.
        surface_->setFormat(context_->format());
        surface_->create();
    }
    if (!surface_->isValid())
        throw unavailable();
    gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_4_3_Core>(context_.get());
    // The functions can only be resolved with the context current, so the scope comes before
    // initializeOpenGLFunctions() and the first GL call.
    EngineContextScope scope(*this, EngineContextScope::Needs::ownContext);
    if (!gl_ || !scope || !gl_->initializeOpenGLFunctions())
        throw unavailable();
    if (const GLubyte *name = gl_->glGetString(GL_RENDERER))
        renderer_ = QString::fromUtf8(reinterpret_cast<const char *>(name));
}

void GLEngine::loadPalettes(const std::optional<QByteArray> &tables)
{
    // The size has to match to the byte: a longer table is refused just like a shorter one.
    if (!tables || tables->size() != qsizetype(paletteTablesByteCount))
        throw ImportError(QString::fromUtf8(colorTablesMessage));
    auto buffer = makeStorageBuffer(*gl_, tables->constData(), tables->size(), nextSerial());
    if (!buffer)
        throw ImportError(QString::fromUtf8(colorTablesMessage));
    palettes_ = *buffer;
}

void GLEngine::buildPrograms(const QByteArray &shader)
{
    // Decoding serves as the check: malformed bytes set hasError(), and the text is refused before
    // a compiler sees it.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(shader);
    if (decoder.hasError())
        throw ImportError(QString::fromUtf8(shaderEncodingMessage));
    const QByteArray source = text.toUtf8();
    // Each name is stored as soon as its program links, so when a later one throws, the destructor
    // deletes those already made.
    plainProgram_ = linkProgram(*gl_, source, {vertexStage, fragmentStage});
    // The enumerator's value is the index. The destructor deletes entries 0, 1 and 2 by number, so
    // a further channel choice has to be added there too.
    slicePrograms_[std::size_t(SliceChannels::both)] = linkProgram(*gl_, source, {vertexStage, sliceStage});
    slicePrograms_[std::size_t(SliceChannels::anatomy)] = linkProgram(*gl_, source, {vertexStage, anatomySliceStage});
    slicePrograms_[std::size_t(SliceChannels::emission)] =
        linkProgram(*gl_, source, {vertexStage, emissionSliceStage});
    // Checked before that stage compiles, whose main() would otherwise fail
    // with a compiler message that hides the cause.
    if (!definesProjectMIP(source))
        throw ImportError(QString::fromUtf8(mipShaderMessage));
    projectionProgram_ = linkProgram(*gl_, source, {projectStage});
    displayProgram_ = linkProgram(*gl_, source, {vertexStage, displayStage});
}

// Makes the objects that texture() and depthTable() return when there is no volume, so that a pass
// has something to bind in that case as well.
void GLEngine::makeEmptyObjects()
{
    QOpenGLFunctions_4_3_Core &gl = *gl_;
    drainErrors(gl);
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_3D, name);
    gl.glTexStorage3D(GL_TEXTURE_3D, 1, GL_R32F, 1, 1, 1);
    // A defined voxel, although no pass reads it: a channel without a volume is off.
    const float zero = 0;
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 1, 1, 1, GL_RED, GL_FLOAT, &zero);
    gl.glBindTexture(GL_TEXTURE_3D, 0);
    if (failed(gl)) {
        gl.glDeleteTextures(1, &name);
        throw ImportError(QString::fromUtf8(allocationMessage));
    }
    // Stored only after the error check, so placeholder_ never names the texture deleted above.
    placeholder_ = GPUTexture{name, nextSerial()};
    // One float rather than none, since makeStorageBuffer() refuses an empty buffer.
    const float none = 0;
    auto depths = makeStorageBuffer(gl, &none, sizeof none, nextSerial());
    if (!depths)
        throw ImportError(QString::fromUtf8(allocationMessage));
    noDepths_ = *depths;
}

GLEngine::~GLEngine()
{
    // Comes before the early returns, so that no queued sweep can reach an engine that is being
    // destroyed, whatever state its context is in.
    releases_->retire();
    if (!context_ || !gl_)
        return;
    // Vertex arrays are not shared between contexts, so deleting offscreenVertexArray_ takes the
    // engine's own context and not merely one that shares with it.
    EngineContextScope scope(*this, EngineContextScope::Needs::ownContext);
    if (!scope)
        return;
    QOpenGLFunctions_4_3_Core &gl = *gl_;
    // Released here rather than with the other members, while the context is still current.
    offscreenParameters_.reset();
    if (offscreenVertexArray_)
        gl.glDeleteVertexArrays(1, &offscreenVertexArray_);
    // borrowed_ is left out: those names came in through borrowTexture(), and the engine does not
    // delete them.
    for (auto &[volume, entry] : textures_)
        gl.glDeleteTextures(1, &entry.object.name);
    for (auto &[volume, entry] : depthTables_)
        gl.glDeleteBuffers(1, &entry.object.name);
    // A zero name marks a program that was never linked, as when create() threw partway.
    for (GLuint program : {plainProgram_, slicePrograms_[0], slicePrograms_[1], slicePrograms_[2], projectionProgram_,
                           displayProgram_})
        if (program)
            gl.glDeleteProgram(program);
    for (GLuint buffer : {palettes_.name, noDepths_.name})
        if (buffer)
            gl.glDeleteBuffers(1, &buffer);
    if (placeholder_.name)
        gl.glDeleteTextures(1, &placeholder_.name);
}

namespace {

EngineOnce &sharedEngineOnce()
{
    // Never destroyed: the engine lives until the process ends, and deleting
    // its objects after the application object is gone would need a context
    // that no longer exists.
    static EngineOnce *once = new EngineOnce([] { return GLEngine::create(GLEngine::Resources::application()); });
    return *once;
}

} // namespace

// The first call builds the engine; later calls return the same outcome, a failure included.
const EngineOutcome &GLEngine::shared()
{
    return sharedEngineOnce().get();
}

const EngineOutcome *GLEngine::sharedIfMade()
{
    return sharedEngineOnce().made();
}

// Made on first use, in whichever context is current. Since vertex arrays are not shared, that has
// to be the engine's own context.
GLName GLEngine::offscreenVertexArray()
{
    if (!offscreenVertexArray_)
        gl_->glGenVertexArrays(1, &offscreenVertexArray_);
    return offscreenVertexArray_;
}

// --- Volume copies ------------------------------------------------------------

void GLEngine::sweepReleasedVolumes()
{
    // A borrowed texture loses only its entry, while the two maps below own their objects and
    // delete the GL name before the entry goes. The caller must have a context of the share group
    // current.
    std::erase_if(borrowed_, [](const auto &entry) { return entry.second.volume.expired(); });
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.volume.expired()) {
            gl_->glDeleteTextures(1, &it->second.object.name);
            // erase() returns the following entry, so the iterator is advanced by hand only in the
            // other branch.
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = depthTables_.begin(); it != depthTables_.end();) {
        if (it->second.volume.expired()) {
            gl_->glDeleteBuffers(1, &it->second.object.name);
            it = depthTables_.erase(it);
        } else {
            ++it;
        }
    }
}

// Copies the voxels into a new one-channel float texture. A bad size or a GL error gives nullopt
// and leaves no texture behind. The caller must have a context of the share group current.
std::optional<GPUTexture> GLEngine::uploadTexture(const Volume &volume)
{
    QOpenGLFunctions_4_3_Core &gl = *gl_;
    GLint largest = 0;
    gl.glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
    // The limit holds for each side on its own: where it is 2048, a 64 × 64 × 2049 volume is
    // refused although it is small. It also keeps the GLsizei casts below within range.
    for (const std::int64_t side : volume.size)
        if (side < 1 || side > largest)
            return std::nullopt;
    // glTexSubImage3D takes the sizes on trust: for 512 × 512 × 100 it reads 26,214,400 floats
    // from the pointer, and a shorter array would be read past its end.
    if (volume.voxels.size() != std::size_t(volume.voxelCount()))
        return std::nullopt;
    const auto [width, height, depth] = volume.size;

    drainErrors(gl);
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_3D, name);
    // Immutable storage and one copy of all voxels: on llvmpipe far faster than
    // glTexImage3D, which converts and copies again.
    gl.glTexStorage3D(GL_TEXTURE_3D, 1, GL_R32F, GLsizei(width), GLsizei(height), GLsizei(depth));
    // Storage is where a lack of memory shows up, so it is checked before the voxels are copied
    // into a texture that may have none.
    if (failed(gl)) {
        gl.glBindTexture(GL_TEXTURE_3D, 0);
        gl.glDeleteTextures(1, &name);
        return std::nullopt;
    }
    // The current context may be a pane's, with unpack state set by other code. A bound unpack
    // buffer would turn the voxel pointer into an offset, and a leftover row length or skip would
    // make GL read the wrong voxels.
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    gl.glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, GLsizei(width), GLsizei(height), GLsizei(depth),
                       GL_RED, GL_FLOAT, volume.voxels.data());
    // The shaders read single voxels (texelFetch); the filters only keep the
    // texture complete.
    gl.glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glBindTexture(GL_TEXTURE_3D, 0);
    if (failed(gl)) {
        gl.glDeleteTextures(1, &name);
        return std::nullopt;
    }
    // Another context of the share group may draw with it next: the upload has
    // to be complete before that context binds it.
    gl.glFinish();
    return GPUTexture{name, nextSerial()};
}

std::optional<GPUBuffer> GLEngine::uploadDepths(const Volume &volume)
{
    const std::int64_t byteCount = std::int64_t(volume.depths.size() * sizeof(float));
    auto buffer = makeStorageBuffer(*gl_, volume.depths.data(), byteCount, nextSerial());
    // Waits for the same reason as uploadTexture(): another context may bind the buffer next.
    if (buffer)
        gl_->glFinish();
    return buffer;
}

// Looks up without uploading, so it needs no context. A null volume gives nullopt here, where
// texture() gives the placeholder.
std::optional<GPUTexture> GLEngine::heldTexture(const std::shared_ptr<const Volume> &volume) const
{
    if (!volume)
        return std::nullopt;
    // The address alone proves nothing, as a new volume may sit where a released one was. lock()
    // gives null for a released volume, which cannot equal the non-null one asked for. Borrowed
    // textures win over uploaded ones, as in texture().
    for (const auto *held : {&borrowed_, &textures_})
        if (auto found = held->find(volume.get()); found != held->end() && found->second.volume.lock() == volume)
            return found->second.object;
    return std::nullopt;
}

// The lender keeps ownership, so the name has to stay valid for as long as the volume can be
// looked up. A second call for the same volume replaces its entry.
void GLEngine::borrowTexture(const std::shared_ptr<const Volume> &volume, GPUTexture texture)
{
    if (volume)
        borrowed_[volume.get()] = {volume, texture};
}

// A hit returns without touching the context; only a miss opens a scope and uploads. A failed
// upload is not remembered, so the next call tries again.
std::optional<GPUTexture> GLEngine::texture(const std::shared_ptr<const Volume> &volume)
{
    if (!volume)
        return placeholder_;
    if (auto found = borrowed_.find(volume.get());
        found != borrowed_.end() && found->second.volume.lock() == volume)
        return found->second.object;
    if (auto found = textures_.find(volume.get());
        found != textures_.end() && found->second.volume.lock() == volume)
        return found->second.object;
    EngineContextScope scope(*this);
    if (!scope)
        return std::nullopt;
    // Released volumes give their memory back before a new one asks for more;
    // this also drops an entry whose address the new volume now occupies.
    sweepReleasedVolumes();
    auto made = uploadTexture(*volume);
    if (made) {
        textures_[volume.get()] = {volume, *made};
        followRelease(volume);
    }
    return made;
}

std::optional<GPUBuffer> GLEngine::depthTable(const std::shared_ptr<const Volume> &volume)
{
    // A volume without depths would come to zero bytes, which makeStorageBuffer() refuses, so it
    // shares the one-float buffer with the null volume.
    if (!volume || volume->depths.empty())
        return noDepths_;
    if (auto found = depthTables_.find(volume.get());
        found != depthTables_.end() && found->second.volume.lock() == volume)
        return found->second.object;
    EngineContextScope scope(*this);
    if (!scope)
        return std::nullopt;
    sweepReleasedVolumes();
    auto made = uploadDepths(*volume);
    if (made) {
        depthTables_[volume.get()] = {volume, *made};
        // Registered here as well as in texture(), because a volume may have a depth table without
        // an uploaded texture, for example when its texture is borrowed.
        followRelease(volume);
    }
    return made;
}

std::optional<GPUTexture> GLEngine::anatomyTexture(const std::shared_ptr<const Volume> &anatomy,
                                                      const std::shared_ptr<const Volume> &correction)
{
    // The correction is cached under its own address, so switching between it and the anatomy
    // uploads nothing again while both volumes live.
    return texture(correction ? correction : anatomy);
}

// --- Outcome and once-guard -----------------------------------------------------

GLEngine &EngineOutcome::get() const
{
    // Without an engine the stored error is thrown, as a fresh copy each time, so later callers
    // get the same message as the first.
    if (!engine_)
        throw *failure_;
    return *engine_;
}

const EngineOutcome &EngineOnce::get()
{
    std::call_once(once_, [this] {
        // OpenGL contexts belong to the thread of the application object.
        Q_ASSERT(!QCoreApplication::instance() ||
                 QThread::currentThread() == QCoreApplication::instance()->thread());
        // Caught inside the guarded call, because an exception that leaves it would make call_once
        // run the function again at the next get(). An ImportError is thus final, while any other
        // exception passes through and allows another attempt.
        try {
            outcome_.emplace(make_());
        } catch (const ImportError &error) {
            outcome_.emplace(error);
        }
    });
    return *outcome_;
}

// --- Context scope ----------------------------------------------------------------

EngineContextScope::EngineContextScope(const GLEngine &engine, Needs needs)
{
    // Switches only when the current context will not do. With shareGroup a pane's context is kept
    // during its paint, as it sees the same textures and buffers; with ownContext only the
    // engine's own is accepted.
    QOpenGLContext *current = QOpenGLContext::currentContext();
    QOpenGLContext *own = &engine.context();
    const bool suitable = current == own ||
                          (needs == Needs::shareGroup && current && QOpenGLContext::areSharing(current, own));
    if (suitable) {
        current_ = true;
        return;
    }
    previous_ = current;
    // The surface is kept along with the context, since makeCurrent() needs both to restore the
    // earlier state.
    previousSurface_ = current ? current->surface() : nullptr;
    // Set even if makeCurrent() then fails, because the failed attempt may have left the old
    // context no longer current, and the destructor has to restore it.
    switched_ = true;
    current_ = own->makeCurrent(&engine.surface());
}

EngineContextScope::~EngineContextScope()
{
    if (!switched_)
        return;
    // If no context was current before, the engine's is released, so the caller again has none.
    // Nested scopes have to end in reverse order for this to hold.
    if (previous_ && previousSurface_)
        previous_->makeCurrent(previousSurface_);
    else if (QOpenGLContext *current = QOpenGLContext::currentContext())
        current->doneCurrent();
}
