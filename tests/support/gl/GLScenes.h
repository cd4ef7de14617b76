#pragma once

// Small scenes and targets for the tests that draw with OpenGL: volumes built
// from a function of the voxel index, axis-aligned cameras, and a framebuffer
// of the engine's context to draw into and read back.

#include "pane/Camera.h"
#include "render/PaneRenderState.h"
#include "render/gl/PlainPass.h"
#include "volume/Volume.h"

#include <QCoreApplication>
#include <QFuture>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class GLEngine;

namespace gltest {

// The future's result, running the main thread's events while it is pending:
// work drawn on the main thread a part per turn finishes only then.
template <typename T>
T resultWithEvents(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return future.result();
}

using VoxelFunction = std::function<float(int x, int y, int z)>;

struct VolumeSpec {
    std::array<std::int64_t, 3> size{4, 4, 4};
    Vec3 spacing{1, 1, 1};
    Vec3 origin{};
    Mat3 axes = Mat3::identity();
    QString modality = QStringLiteral("CT");
    std::vector<float> depths{};
    bool inverted = false;
    QString description{}; // names an MR series kind ("ADC")
};

std::shared_ptr<Volume> makeVolume(const VolumeSpec &spec, const VoxelFunction &voxel);

// A volume one slice deeper than the driver's 3-D textures can be: the
// engine's allocation is refused.
std::shared_ptr<Volume> refusedVolume(GLEngine &engine, const QString &modality = QStringLiteral("CT"));

// A camera looking along +z (axial), +y (coronal: right = +x, down = -z) or
// +x (sagittal: right = +y, down = -z), centred on a point, `scale` mm per
// pixel, width × height pixels.
Camera axialCamera(Vec3 center, int width, int height, float scale);
Camera coronalCamera(Vec3 center, int width, int height, float scale);

// A camera looking along `normal` with `right` made perpendicular to it.
Camera obliqueCamera(Vec3 center, Vec3 normal, Vec3 roughRight, int width, int height, float scale);

// A pane state with the given volumes in a role.
PaneRenderState paneState(std::shared_ptr<Volume> anatomy, std::shared_ptr<Volume> emission, Pane role,
                          bool projection);

// One pixel of a BGRA image as red, green, blue.
struct RGB {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(RGB, RGB) = default;
};

// A colour texture and framebuffer on the engine's context, with a vertex
// array of that context: what a canvas has, without a window.
class FramebufferTarget
{
public:
    FramebufferTarget(GLEngine &engine, int width, int height);
    ~FramebufferTarget();
    DrawTarget target() const { return {framebuffer_, width_, height_, vertexArray_}; }
    // BGRA bytes, rows top first.
    std::vector<std::uint8_t> read() const;
    RGB pixel(int x, int y) const; // y from the top

private:
    GLEngine &engine_;
    int width_;
    int height_;
    unsigned texture_ = 0;
    unsigned framebuffer_ = 0;
    unsigned vertexArray_ = 0;
};

RGB pixelOf(const std::uint8_t *bgra, int width, int x, int y);

} // namespace gltest
