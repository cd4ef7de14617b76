#pragma once

// Writes one H.264 movie into an MPEG-4 file, a frame at a time, from BGR0
// images (the renderers' layout). Frames are drawn onto a black canvas of the
// movie's size with the image's bottom row on the canvas's bottom row and its
// left column at x 0, converted to yuv420p with swscale's defaults (BT.601,
// limited range, tagged so in the stream) and encoded by libx264 (preset
// "medium", CRF 18, no B-frames). Frame i is presented at i / fps and lasts
// exactly one tick of the 1 / fps time base, so n frames last n / fps.
//
// `append` and `finish` run on the sink's own worker, strictly one after the
// other in the order they were called, and hand back a future that rethrows
// the failure (ImportError, or Cancelled when the stop came before the frame
// was encoded). After a failure the sink writes nothing more: its owner
// abandons it. Destroying a sink that is still writing abandons it.

#include "base/SharedBytes.h"

#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <memory>
#include <stop_token>

class FFmpegLibraries;

// width × height pixels, rows top first, 4 bytes each in memory order blue,
// green, red and an ignored byte; `stride` bytes from one row to the next
// (0: width × 4).
struct MovieImage {
    int width = 0;
    int height = 0;
    SharedBytes pixels;
    std::size_t stride = 0;
};

class MovieSink
{
public:
    // Creates the file at `path` (its folder must exist) for a movie of
    // width × height pixels at `fps` frames per second. Throws ImportError:
    // the system's error when the file cannot be created, "H.264 encoding is
    // unavailable for this frame size." when no encoder takes the size (odd
    // sizes, no libx264), "Cannot start the movie encoder." otherwise,
    // including a frame rate below 1.
    MovieSink(const QString &path, int width, int height, int fps);
    // The same with the given FFmpeg libraries (the process's own by default,
    // opened on the first movie). Throws ImportError with the libraries'
    // failure when one of them or a function of theirs is missing.
    MovieSink(const QString &path, int width, int height, int fps, const FFmpegLibraries &libraries);
    ~MovieSink();
    MovieSink(const MovieSink &) = delete;
    MovieSink &operator=(const MovieSink &) = delete;

    int width() const;
    int height() const;
    int fps() const;

    // Encodes `image` as frame number `frame` (0, 1, 2, … without gaps),
    // unless a stop was requested before its turn came.
    QFuture<void> append(MovieImage image, std::int64_t frame, std::stop_token stop = {});
    // Drains the encoder and writes the file's index. A movie of no frames
    // fails with "Movie could not be finalized." (it would have no video).
    QFuture<void> finish(std::int64_t frameCount);
    // Waits for the worker, stops without an index and deletes the file.
    // Nothing happens once the movie has been finished.
    void abandon();
    // True from creation until the movie is finished, abandoned or has failed.
    bool writing() const;
    // Seconds the worker has spent converting and encoding so far.
    double busySeconds() const;

    class Encoder;

private:
    std::unique_ptr<Encoder> encoder_;
    QThreadPool worker_;
};
