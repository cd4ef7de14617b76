#pragma once

// The two-pass projection of a pane on screen. A compute pass (projectMIP)
// writes the anatomy and emission maxima of every pixel into a projection
// image; a display pass (displayMIP) colours that image with the window,
// palette and fusion weight. The image is computed again only when the
// geometry changes, so window, palette, fusion and inversion changes cost one
// display pass; while a projection rotates with the anatomy drawn at the
// interactive quality, the image has at most 640 pixels on its longer side.

#include "render/GPUParameters.h"
#include "render/gl/GPUObjects.h"

#include <array>
#include <optional>
#include <vector>

class GLEngine;
class ParameterBuffer;
struct DrawTarget;

class ProjectionCache
{
public:
    // What the projection image depends on. The bound objects are compared by
    // serial, never by OpenGL name or volume address, so a reused name or
    // address never brings an old projection back.
    struct Geometry {
        std::uint64_t activity = 0; // emission texture
        std::uint64_t anatomy = 0;  // anatomy texture (the placeholder's when none)
        std::uint64_t depths = 0;   // depth table (noDepths' when none)
        std::array<float, 2> channels{}; // flags.x, flags.y
        GPUParameters::Lanes center{};
        GPUParameters::Lanes right{};
        GPUParameters::Lanes down{};
        GPUParameters::Lanes ray{};
        std::array<float, 2> step{}; // blend.z, slab.y

        // Serials equal and every lane equal as floats (a NaN lane never is).
        friend bool operator==(const Geometry &a, const Geometry &b);
    };

    explicit ProjectionCache(GLEngine &engine) : engine_(engine) {}
    ~ProjectionCache();
    ProjectionCache(const ProjectionCache &) = delete;
    ProjectionCache &operator=(const ProjectionCache &) = delete;

    // The geometry the image was last computed for; none when it holds nothing valid.
    const std::optional<Geometry> &last() const { return last_; }
    // The RG32F projection image, none before the first frame or after a refusal.
    const std::optional<GPUTexture> &image() const { return image_; }
    int imageWidth() const { return width_; }
    int imageHeight() const { return height_; }
    // Compute passes encoded so far.
    int computePasses() const { return computePasses_; }

    // The image's two channels (anatomy maximum, emission maximum) per pixel,
    // rows top first; empty without an image. Waits for the GPU.
    std::vector<std::array<float, 2>> readImage() const;

private:
    friend bool encodeProjection(GLEngine &, const DrawTarget &, ParameterBuffer &, const GPUParameters &,
                                 GPUTexture, std::optional<GPUTexture>, std::optional<GPUBuffer>, bool,
                                 ProjectionCache &);
    void replaceImage(int width, int height);

    GLEngine &engine_;
    std::optional<Geometry> last_;
    std::optional<GPUTexture> image_;
    int width_ = 0;
    int height_ = 0;
    int computePasses_ = 0;
};

// Encodes one projection frame into the target: the compute pass when the
// geometry differs from the cached one, then the display pass. False when the
// frame must be drawn another way (no target, no image, no parameter buffer);
// a compute pass already encoded stays cached.
bool encodeProjection(GLEngine &engine, const DrawTarget &target, ParameterBuffer &buffer,
                      const GPUParameters &parameters, GPUTexture emission, std::optional<GPUTexture> anatomy,
                      std::optional<GPUBuffer> depths, bool rotating, ProjectionCache &cache);

// The size of the projection image for a target: reduced to 640 pixels on the
// longer side while rotating with the anatomy drawn and ultra-high precision
// off; never below 1 pixel.
std::array<int, 2> projectionImageSize(int targetWidth, int targetHeight, bool rotating,
                                       const GPUParameters &parameters);
