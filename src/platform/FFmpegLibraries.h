#pragma once

// FFmpeg's libraries, opened when the first movie is written rather than
// linked into every program: linked, they and the hundred-odd libraries they
// pull in (codecs, TLS, OpenCL, VA-API, …) are loaded and relocated at every
// start of the workstation, the benchmarks and each test process, although
// only movie writing uses them.
//
// The libraries are opened by the sonames of the headers the program was
// built with, so the functions found match the declarations used here. Every
// function the movie writer calls is looked up once; a library or function
// that is missing leaves the set unusable with a message naming it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <string>

class FFmpegLibraries
{
public:
    struct Sonames {
        std::string avutil;
        std::string swscale;
        std::string avcodec;
        std::string avformat;
    };
    // "libavcodec.so.59" and so on, from the build's headers.
    static Sonames builtSonames();

    // The process's libraries, opened by the built sonames on the first call
    // from any thread; later calls return the same set.
    static const FFmpegLibraries &shared();

    // Opens the given libraries now (they stay loaded for the process's life)
    // and looks up every function.
    explicit FFmpegLibraries(const Sonames &sonames);
    FFmpegLibraries(const FFmpegLibraries &) = delete;
    FFmpegLibraries &operator=(const FFmpegLibraries &) = delete;

    // True when every library and function was found.
    bool loaded() const { return failure_.isEmpty(); }
    // Why the set is unusable, naming the library (and function); empty when
    // it is usable.
    const QString &failure() const { return failure_; }

    // The functions, each null until found; all set when `loaded()`.
    decltype(&::av_log_set_level) av_log_set_level = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
    decltype(&::av_frame_make_writable) av_frame_make_writable = nullptr;
    decltype(&::av_opt_set) av_opt_set = nullptr;

    decltype(&::sws_getContext) sws_getContext = nullptr;
    decltype(&::sws_scale) sws_scale = nullptr;
    decltype(&::sws_freeContext) sws_freeContext = nullptr;

    decltype(&::avcodec_find_encoder_by_name) avcodec_find_encoder_by_name = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context = nullptr;
    decltype(&::avcodec_send_frame) avcodec_send_frame = nullptr;
    decltype(&::avcodec_receive_packet) avcodec_receive_packet = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::av_packet_rescale_ts) av_packet_rescale_ts = nullptr;

    decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
    decltype(&::avformat_free_context) avformat_free_context = nullptr;
    decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
    decltype(&::avformat_write_header) avformat_write_header = nullptr;
    decltype(&::av_interleaved_write_frame) av_interleaved_write_frame = nullptr;
    decltype(&::av_write_trailer) av_write_trailer = nullptr;
    decltype(&::avio_open) avio_open = nullptr;
    decltype(&::avio_closep) avio_closep = nullptr;

private:
    QString failure_;
};
