/*
 * Turns a series of images into an MP4 file through FFmpeg functions reached by way of a library
 * table. The Encoder holds the FFmpeg objects and does the work: an image is drawn onto a canvas,
 * converted to the codec's pixel format, encoded, and its packets are written to the file.
 * MovieSink wraps it with a single-threaded pool, so append and finish are queued and report
 * through futures. Construction happens on the caller's thread, and abandon and destruction wait
 * for the pool first, so the FFmpeg objects are not used by two threads at once.
 */
#include "platform/MovieSink.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "platform/FFmpegLibraries.h"
#include "platform/FileSystem.h"

#include <QElapsedTimer>
#include <QPromise>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace moviesink_detail {

QString unavailableMessage()
{
    return QStringLiteral("H.264 encoding is unavailable for this frame size.");
}
QString startMessage() { return QStringLiteral("Cannot start the movie encoder."); }
QString stoppedMessage() { return QStringLiteral("Movie encoder stopped."); }
QString allocateMessage() { return QStringLiteral("Cannot allocate the cine frame."); }
QString drawMessage() { return QStringLiteral("Cannot draw the cine frame."); }
QString appendMessage() { return QStringLiteral("Cannot append the encoded frame."); }
QString finalizeMessage() { return QStringLiteral("Movie could not be finalized."); }

} // namespace moviesink_detail

using namespace moviesink_detail;

// Has no lock of its own. Only the state and the busy time are atomic, since the owner may read
// them while the worker encodes; everything else relies on MovieSink running one call at a time.
class MovieSink::Encoder
{
public:
    // A movie starts in writing and moves to one of the other three. From failed it can still go
    // to abandoned, while finished and abandoned are final.
    enum class State { writing, finished, failed, abandoned };

    // A constructor that throws gets no destructor call, so the failure paths after the first
    // allocation call release() themselves. The file is opened late, after the codec, frame and
    // scaler are ready, so an unsupported size leaves no file behind.
    Encoder(const QString &path, int width, int height, int fps, const FFmpegLibraries &ff)
        : ff_(ff), path_(path), width_(width), height_(height), fps_(fps)
    {
        // Without the libraries nothing is created: the message names the
        // library or function that is missing.
        if (!ff_.loaded())
            throw ImportError(ff_.failure());
        if (fps < 1 || width < 1 || height < 1)
            throw ImportError(startMessage());
        const QByteArray encoded = FileSystem::encodedPath(path);
        if (ff_.avformat_alloc_output_context2(&format_, nullptr, "mp4", encoded.constData()) < 0 || !format_)
            throw ImportError(startMessage());

        // Asked for by name: another H.264 encoder in the libraries is not used instead, as the
        // options set later are libx264's.
        const AVCodec *codec = ff_.avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            release();
            throw ImportError(unavailableMessage());
        }
        codec_ = ff_.avcodec_alloc_context3(codec);
        stream_ = ff_.avformat_new_stream(format_, nullptr);
        frame_ = ff_.av_frame_alloc();
        packet_ = ff_.av_packet_alloc();
        if (!codec_ || !stream_ || !frame_ || !packet_) {
            release();
            throw ImportError(startMessage());
        }
        // Size, format, flags and options must be set before avcodec_open2, which reads them.
        configureCodec();
        // The frame size is put to the encoder here. In 4:2:0 each colour sample covers two by two
        // pixels, so libx264 refuses a width such as 641.
        if (ff_.avcodec_open2(codec_, codec, nullptr) < 0) {
            release();
            throw ImportError(unavailableMessage());
        }
        // Copied only after opening, because the encoder fills in its header data then and the MP4
        // header needs it.
        if (ff_.avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) {
            release();
            throw ImportError(startMessage());
        }
        // This is a request: avformat_write_header may choose another time base, which is why
        // drain() rescales each packet.
        stream_->time_base = codec_->time_base;
        stream_->avg_frame_rate = codec_->framerate;

        describeFrame();
        // Source and target have the same size, so only the pixel format changes.
        scaler_ = ff_.sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                 nullptr, nullptr, nullptr);
        // av_frame_get_buffer sizes the buffer from the frame's format, width and height, so
        // describeFrame() must come first.
        if (ff_.av_frame_get_buffer(frame_, 0) < 0 || !scaler_) {
            release();
            throw ImportError(startMessage());
        }
        // Four bytes per pixel: 640 × 480 takes 1,228,800 bytes. The product is formed in size_t
        // so that it does not overflow int.
        canvas_.assign(std::size_t(width) * std::size_t(height) * 4, 0);

        const int opened = ff_.avio_open(&format_->pb, encoded.constData(), AVIO_FLAG_WRITE);
        if (opened < 0) {
            release();
            throw ImportError(QStringLiteral("The file \u201C%1\u201D could not be created (%2).")
                                  .arg(FileSystem::displayName(path), FileSystem::reason(AVUNERROR(opened))));
        }
        // The file exists by now, so a failure here also removes it, after release() has closed
        // it.
        if (ff_.avformat_write_header(format_, nullptr) < 0) {
            release();
            ::unlink(encoded.constData());
            throw ImportError(startMessage());
        }
        state_ = State::writing;
    }

    ~Encoder() { abandon(); }

    int width() const { return width_; }
    int height() const { return height_; }
    int fps() const { return fps_; }
    bool writing() const { return state_.load() == State::writing; }
    double busySeconds() const { return double(busyNanos_.load()) / 1e9; }

    // The stop is checked before the try block, so a cancelled frame leaves the state at writing.
    // An ImportError inside the block sets failed, and later calls are then refused. Time is added
    // only for frames that succeed.
    void append(const MovieImage &image, std::int64_t frame, const std::stop_token &stop)
    {
        if (state_.load() != State::writing)
            throw ImportError(stoppedMessage());
        throwIfStopped(stop);
        QElapsedTimer clock;
        clock.start();
        try {
            draw(image);
            // The encoder may still hold a reference to the buffer of the previous frame. This
            // gives the frame a buffer of its own where needed, so the conversion does not
            // overwrite a picture still in use.
            if (ff_.av_frame_make_writable(frame_) < 0)
                throw ImportError(allocateMessage());
            const std::uint8_t *source[1] = {canvas_.data()};
            const int sourceStride[1] = {width_ * 4};
            // sws_scale returns the number of rows it wrote; anything but the full height counts
            // as a failure.
            if (ff_.sws_scale(scaler_, source, sourceStride, 0, height_, frame_->data, frame_->linesize) != height_)
                throw ImportError(drawMessage());
            // Counted in ticks of 1 / fps: at 25 frames per second, frame 50 is shown at 2
            // seconds.
            frame_->pts = frame;
            if (ff_.avcodec_send_frame(codec_, frame_) < 0)
                throw ImportError(appendMessage());
            // Taking out the ready packets after each frame keeps the encoder able to accept the
            // next one.
            drain(appendMessage());
            ++frames_;
        } catch (const ImportError &) {
            state_ = State::failed;
            throw;
        }
        busyNanos_ += clock.nsecsElapsed();
    }

    void finish(std::int64_t frameCount)
    {
        if (state_.load() != State::writing)
            throw ImportError(stoppedMessage());
        try {
            // A file without a single frame has no video to play.
            if (frameCount < 1 || frames_ < 1)
                throw ImportError(finalizeMessage());
            // A null frame tells the encoder that no more input follows, so drain() then gets the
            // frames it held back, until end of file. The trailer must wait for these packets
            // because it holds the index over them.
            if (ff_.avcodec_send_frame(codec_, nullptr) < 0)
                throw ImportError(finalizeMessage());
            drain(finalizeMessage());
            if (ff_.av_write_trailer(format_) < 0)
                throw ImportError(finalizeMessage());
            // Closing flushes buffered output, so a failure here still fails the movie. It also
            // clears the pointer, so release() does not close it again.
            if (ff_.avio_closep(&format_->pb) < 0)
                throw ImportError(finalizeMessage());
        } catch (const ImportError &) {
            state_ = State::failed;
            throw;
        }
        state_ = State::finished;
        release();
    }

    void abandon()
    {
        if (state_.load() == State::finished || state_.load() == State::abandoned)
            return;
        // Read before release(), which closes the file and frees the context that tells whether it
        // was opened.
        const bool created = format_ && format_->pb;
        state_ = State::abandoned;
        release();
        if (created)
            ::unlink(FileSystem::encodedPath(path_).constData());
    }

private:
    // Clears the canvas first, so parts the image does not cover stay black and nothing of the
    // previous frame shows through. An image without width or height gives an entirely black
    // frame.
    void draw(const MovieImage &image)
    {
        std::fill(canvas_.begin(), canvas_.end(), std::uint8_t(0));
        if (image.width <= 0 || image.height <= 0)
            return;
        const std::size_t stride = image.stride ? image.stride : std::size_t(image.width) * 4;
        // The last row needs only its pixels, not a full stride: width 3, height 2 and stride 16
        // need 16 + 12 = 28 bytes.
        if (image.pixels.size() < stride * std::size_t(image.height - 1) + std::size_t(image.width) * 4)
            throw ImportError(drawMessage());
        // Bottom rows together; what does not fit is lost at the top and right.
        const int rows = std::min(image.height, height_);
        const std::size_t rowBytes = std::size_t(std::min(image.width, width_)) * 4;
        for (int r = 0; r < rows; ++r) {
            // Counted up from the bottom of both. With 100 image rows on an 80-row canvas, r = 0
            // copies image row 99 to canvas row 79 and r = 79 copies row 20 to row 0, so the top
            // 20 image rows are dropped.
            const int canvasRow = height_ - 1 - r;
            const int imageRow = image.height - 1 - r;
            std::memcpy(canvas_.data() + std::size_t(canvasRow) * std::size_t(width_) * 4,
                        image.pixels.data() + std::size_t(imageRow) * stride, rowBytes);
        }
    }

    // Writes the packets the encoder has ready. It stops at EAGAIN, when more input is needed, or
    // at end of file after a flush. The caller passes the message, so append and finish each
    // report their own failure.
    void drain(const QString &failure)
    {
        for (;;) {
            const int received = ff_.avcodec_receive_packet(codec_, packet_);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0)
                throw ImportError(failure);
            // One tick each, or the last frame would last nothing.
            packet_->duration = 1;
            packet_->stream_index = stream_->index;
            // If the muxer chose 1/12800 for a movie at 25 frames per second, a tick is 512 units:
            // time 3 becomes 1536 and duration 1 becomes 512.
            ff_.av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            const int written = ff_.av_interleaved_write_frame(format_, packet_);
            // Done before the result is checked, so the packet is cleared on both paths.
            ff_.av_packet_unref(packet_);
            if (written < 0)
                throw ImportError(failure);
        }
    }

    // H.264 in YUV 4:2:0 at the movie's size and rate, no B-frames.
    void configureCodec()
    {
        codec_->width = width_;
        codec_->height = height_;
        codec_->pix_fmt = AV_PIX_FMT_YUV420P;
        codec_->time_base = AVRational{1, fps_};
        codec_->framerate = AVRational{fps_, 1};
        codec_->max_b_frames = 0;
        // The encoder picks its own thread count, as FFmpeg's command does:
        // the library's default of one thread makes a movie take several
        // times as long on a machine with cores to spare.
        codec_->thread_count = 0;
        // What swscale's defaults produce, said in the stream so that players
        // convert back alike.
        codec_->color_range = AVCOL_RANGE_MPEG;
        codec_->colorspace = AVCOL_SPC_SMPTE170M;
        codec_->color_primaries = AVCOL_PRI_SMPTE170M;
        codec_->color_trc = AVCOL_TRC_SMPTE170M;
        // Formats with this flag, MP4 among them, keep the codec's headers once in the container
        // instead of in the stream.
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ff_.av_opt_set(codec_->priv_data, "preset", "medium", 0);
        ff_.av_opt_set(codec_->priv_data, "crf", "18", 0);
    }

    // The frame the canvas is converted into, described like the stream.
    void describeFrame()
    {
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = width_;
        frame_->height = height_;
        frame_->color_range = codec_->color_range;
        frame_->colorspace = codec_->colorspace;
        frame_->color_primaries = codec_->color_primaries;
        frame_->color_trc = codec_->color_trc;
    }

    // May run more than once, for example in finish() and again on a later failure path, so each
    // pointer is null afterwards. The stream belongs to the format context and is freed with it;
    // sws_freeContext does not clear its argument, so that is done by hand.
    void release()
    {
        if (format_) {
            if (format_->pb)
                ff_.avio_closep(&format_->pb);
            ff_.avformat_free_context(format_);
            format_ = nullptr;
            stream_ = nullptr;
        }
        ff_.avcodec_free_context(&codec_);
        ff_.av_frame_free(&frame_);
        ff_.av_packet_free(&packet_);
        ff_.sws_freeContext(scaler_);
        scaler_ = nullptr;
        canvas_ = {};
    }

    // Held by reference, so the libraries must outlive the encoder.
    const FFmpegLibraries &ff_;
    QString path_;
    int width_;
    int height_;
    int fps_;
    // Starts as failed and becomes writing only as the constructor's last step.
    std::atomic<State> state_{State::failed};
    // Frames actually encoded; finish() checks this as well as the caller's count.
    std::int64_t frames_ = 0;
    std::atomic<std::int64_t> busyNanos_{0};
    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVStream *stream_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    SwsContext *scaler_ = nullptr;
    std::vector<std::uint8_t> canvas_;
};

namespace moviesink_detail {

// Queues the work and returns a future for it. QPromise can only be moved, so the job shares it
// through a pointer. What the work throws is stored for whoever waits on the future, and finish()
// runs on both paths so that waiting ends either way.
template <typename Work>
QFuture<void> onWorker(QThreadPool &worker, Work work)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    worker.start([promise, work = std::move(work)]() mutable {
        try {
            work();
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace moviesink_detail

MovieSink::MovieSink(const QString &path, int width, int height, int fps)
    : MovieSink(path, width, height, fps, FFmpegLibraries::shared())
{
}

MovieSink::MovieSink(const QString &path, int width, int height, int fps, const FFmpegLibraries &libraries)
    : encoder_(std::make_unique<Encoder>(path, width, height, fps, libraries))
{
    // One thread: the calls run in the order they were made.
    worker_.setMaxThreadCount(1);
    // A negative timeout keeps the thread alive between frames instead of starting a new one after
    // a pause.
    worker_.setExpiryTimeout(-1);
}

MovieSink::~MovieSink()
{
    // Queued jobs hold a plain pointer to the encoder, so they must all have run before it is
    // destroyed.
    worker_.waitForDone();
    encoder_.reset();
}

int MovieSink::width() const { return encoder_->width(); }
int MovieSink::height() const { return encoder_->height(); }
int MovieSink::fps() const { return encoder_->fps(); }

QFuture<void> MovieSink::append(MovieImage image, std::int64_t frame, std::stop_token stop)
{
    Encoder *encoder = encoder_.get();
    return onWorker(worker_, [encoder, image = std::move(image), frame, stop = std::move(stop)] {
        encoder->append(image, frame, stop);
    });
}

QFuture<void> MovieSink::finish(std::int64_t frameCount)
{
    Encoder *encoder = encoder_.get();
    return onWorker(worker_, [encoder, frameCount] { encoder->finish(frameCount); });
}

void MovieSink::abandon()
{
    // Frames already queued are still worked through first; a caller in a hurry requests the stop
    // it passed to append.
    worker_.waitForDone();
    encoder_->abandon();
}

bool MovieSink::writing() const
{
    return encoder_->writing();
}

double MovieSink::busySeconds() const
{
    return encoder_->busySeconds();
}
