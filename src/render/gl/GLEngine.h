#pragma once

// The one GPU engine of the process: its own OpenGL context in the global
// share group (on an offscreen surface), the three programs compiled from the
// shader text "VolumeShader.txt", the colour tables of all palettes in one
// storage buffer, and the GPU copies of volumes (a 3-D texture per volume, a
// depth table per unevenly spaced volume), made on first use and shared by
// every pane of every window.
//
// Textures, buffers and programs belong to the share group; vertex arrays and
// framebuffers belong to one context, so each pane keeps its own. Everything
// here runs on the main thread, where Qt keeps its OpenGL contexts, except in
// an engine made for a thread of its own (long offscreen runs), which runs
// wholly on that thread.

#include "base/ImportError.h"
#include "render/gl/GPUObjects.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class ParameterBuffer;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFunctions_4_3_Core;
class QSurface;
struct Volume;

class EngineOutcome;

class GLEngine final
{
public:
    // Creation failures, in the order creation meets them.
    static constexpr const char *deviceUnavailableMessage = "Metal device or shader resource unavailable";
    static constexpr const char *colorTablesMessage = "Unable to load nuclear medicine color tables";
    static constexpr const char *mipShaderMessage = "MIP shader unavailable";
    static constexpr const char *allocationMessage = "Metal allocation failed";
    static constexpr const char *shaderEncodingMessage =
        "The file “VolumeShader.txt” couldn’t be opened using text encoding Unicode (UTF-8).";

    // What the engine is made from. The application reads its own resources;
    // tests pass a missing shader, a broken one or a short colour table.
    struct Resources {
        std::optional<QByteArray> shader;        // the text of "VolumeShader.txt"; none when missing
        std::optional<QByteArray> paletteTables; // the colour tables; none when missing
        // The renderer the engine reports instead of its context's own
        // (tests stand for other machines with it); none for the context's.
        std::optional<QString> renderer;

        static Resources application();
    };

    // Makes an engine; throws ImportError with the first failure. Main thread.
    static std::unique_ptr<GLEngine> create(const Resources &resources);
    // The same for a thread of its own: the engine's context and objects
    // belong to the calling thread, which alone uses and destroys the engine.
    // An offscreen surface may be a window, so it is made (created) on the
    // main thread beforehand and released there after the engine.
    static std::unique_ptr<GLEngine> create(const Resources &resources,
                                               std::shared_ptr<QOffscreenSurface> surface);

    // The process's engine, made from the application's resources on first
    // access and kept (or its failure kept) until the process ends; a failure
    // is never retried. Main thread only.
    static const EngineOutcome &shared();
    // The process's engine when it has been made; never makes it. Main thread.
    static const EngineOutcome *sharedIfMade();

    GLEngine(const GLEngine &) = delete;
    GLEngine &operator=(const GLEngine &) = delete;
    ~GLEngine();

    // --- GPU copies of volumes ----------------------------------------------
    // Each is made and filled at most once per live volume and lives exactly as
    // long as the volume: a released volume's copies are deleted on the main
    // thread's next turn of its event loop, wherever the volume went. None
    // when the driver refuses the allocation (a failed attempt is not
    // remembered).

    // The volume's texture (R32F, x fastest); the placeholder for no volume.
    std::optional<GPUTexture> texture(const std::shared_ptr<const Volume> &volume);
    // The volume's slice positions as floats; noDepths for no volume or an
    // evenly spaced one.
    std::optional<GPUBuffer> depthTable(const std::shared_ptr<const Volume> &volume);
    // The texture that stands for the anatomy: the metal-artifact-corrected
    // volume's when a correction is shown, else the anatomy volume's. The
    // correction is computed on the CPU, so its volume is uploaded like any other.
    std::optional<GPUTexture> anatomyTexture(const std::shared_ptr<const Volume> &anatomy,
                                             const std::shared_ptr<const Volume> &correction);

    // The volume's texture when this engine already holds one; never uploads.
    std::optional<GPUTexture> heldTexture(const std::shared_ptr<const Volume> &volume) const;
    // Uses a texture of another engine of the share group as this engine's
    // copy of the volume, so that a volume already on the GPU is not uploaded
    // twice. This engine never deletes it: the lender keeps it while the
    // volume lives, and the borrower must go before the volume does.
    void borrowTexture(const std::shared_ptr<const Volume> &volume, GPUTexture texture);

    // Volumes whose GPU copies are still held: live ones, and released ones
    // until the main thread's event loop has turned.
    std::size_t cachedTextureCount() const { return textures_.size(); }
    std::size_t cachedDepthTableCount() const { return depthTables_.size(); }

    // --- Fixed objects -------------------------------------------------------
    GPUTexture placeholder() const { return placeholder_; }
    GPUBuffer noDepths() const { return noDepths_; }
    GPUBuffer palettes() const { return palettes_; }
    GLName plainProgram() const { return plainProgram_; }     // vertexMain + fragmentMain
    // The same for slices and slabs alone, with the channels they draw. A
    // software rasteriser spends time on branches no pixel takes, so a slice
    // drawn without the projection's ray march and the channel that is off
    // costs it less; the bytes drawn are the same.
    enum class SliceChannels { both, anatomy, emission };
    GLName sliceProgram(SliceChannels channels) const { return slicePrograms_[std::size_t(channels)]; }
    GLName projectionProgram() const { return projectionProgram_; } // projectMIP
    GLName displayProgram() const { return displayProgram_; } // vertexMain + displayMIP

    // --- The context ---------------------------------------------------------
    // The OpenGL renderer (GL_RENDERER), which tells a software rasteriser
    // from a GPU (see projectionEngine).
    const QString &renderer() const { return renderer_; }
    QOpenGLContext &context() const { return *context_; }
    QOffscreenSurface &surface() const { return *surface_; }
    // Entry points of the share group; valid while any of its contexts is current.
    QOpenGLFunctions_4_3_Core &gl() const { return *gl_; }
    // A fresh serial for an object the engine or a pane makes.
    std::uint64_t nextSerial() { return ++lastSerial_; }

    // The vertex array and parameter buffer of offscreen rendering, which
    // draws on the engine's own context; made on first use, with that
    // context current.
    GLName offscreenVertexArray();
    ParameterBuffer &offscreenParameters() { return *offscreenParameters_; }

private:
    GLEngine();

    void openContext(std::shared_ptr<QOffscreenSurface> surface);
    void loadPalettes(const std::optional<QByteArray> &tables);
    void buildPrograms(const QByteArray &shader);
    void makeEmptyObjects();

    template <typename Object>
    struct CacheEntry {
        std::weak_ptr<const Volume> volume;
        Object object;
    };
    void sweepReleasedVolumes();
    // Deletes the volume's copies soon after it is released.
    void followRelease(const std::shared_ptr<const Volume> &volume);
    std::optional<GPUTexture> uploadTexture(const Volume &volume);
    std::optional<GPUBuffer> uploadDepths(const Volume &volume);

    std::unordered_map<const Volume *, CacheEntry<GPUTexture>> textures_;
    std::unordered_map<const Volume *, CacheEntry<GPUTexture>> borrowed_;
    std::unordered_map<const Volume *, CacheEntry<GPUBuffer>> depthTables_;
    std::unique_ptr<QOpenGLContext> context_;
    std::shared_ptr<QOffscreenSurface> surface_;
    QOpenGLFunctions_4_3_Core *gl_ = nullptr; // owned by the context
    GLName plainProgram_ = 0;
    std::array<GLName, 3> slicePrograms_{};
    GLName projectionProgram_ = 0;
    GLName displayProgram_ = 0;
    GPUBuffer palettes_;
    GPUBuffer noDepths_;
    GPUTexture placeholder_;
    std::uint64_t lastSerial_ = 0;
    QString renderer_;
    std::unique_ptr<ParameterBuffer> offscreenParameters_;
    GLName offscreenVertexArray_ = 0;
    // Where released volumes ask for a sweep, from any thread.
    class Releases;
    std::shared_ptr<Releases> releases_;
};

// The outcome of making an engine: the engine, or the error that stopped it.
class EngineOutcome
{
public:
    explicit EngineOutcome(std::unique_ptr<GLEngine> engine) : engine_(std::move(engine)) {}
    explicit EngineOutcome(ImportError failure) : failure_(std::move(failure)) {}

    GLEngine *engine() const { return engine_.get(); }
    const std::optional<ImportError> &failure() const { return failure_; }
    // The engine's OpenGL renderer; empty without an engine.
    QString renderer() const { return engine_ ? engine_->renderer() : QString(); }
    // The engine, or its failure thrown.
    GLEngine &get() const;

private:
    std::unique_ptr<GLEngine> engine_;
    std::optional<ImportError> failure_;
};

// Makes an engine on the first get() and hands the same outcome to every later
// call, success or failure alike.
class EngineOnce
{
public:
    using Maker = std::function<std::unique_ptr<GLEngine>()>;
    explicit EngineOnce(Maker make) : make_(std::move(make)) {}

    const EngineOutcome &get();
    // The outcome when get() has made it, else none. The thread of get() only.
    const EngineOutcome *made() const { return outcome_ ? &*outcome_ : nullptr; }

private:
    Maker make_;
    std::once_flag once_;
    std::optional<EngineOutcome> outcome_;
};

// Makes the engine's context current for the scope unless a context of its
// share group already is (or, with `ownContext`, unless the engine's own
// context is), and restores the previous context and surface afterwards.
class EngineContextScope
{
public:
    enum class Needs { shareGroup, ownContext };
    explicit EngineContextScope(const GLEngine &engine, Needs needs = Needs::shareGroup);
    ~EngineContextScope();
    EngineContextScope(const EngineContextScope &) = delete;
    EngineContextScope &operator=(const EngineContextScope &) = delete;

    // False when no suitable context could be made current.
    explicit operator bool() const { return current_; }

private:
    QOpenGLContext *previous_ = nullptr;
    QSurface *previousSurface_ = nullptr;
    bool switched_ = false;
    bool current_ = false;
};
