/*
 * Loads four FFmpeg libraries at run time and looks up the functions the program calls in them.
 * The constructor works through one library after another, and the first failure is kept in
 * failure_, which turns the later opens and lookups into no-ops. The message therefore names the
 * first thing that was missing. shared() does this once for the process, with library names taken
 * from the headers' version numbers.
 */
#include "platform/FFmpegLibraries.h"

#include <libavutil/macros.h>

#include <dlfcn.h>

namespace {

QString ffmpegLibraryName(const std::string &soname)
{
    return QString::fromStdString(soname);
}

// Opens one library; null with the failure set when it cannot be loaded.
void *openFFmpegLibrary(const std::string &soname, QString &failure)
{
    if (!failure.isEmpty())
        return nullptr;
    // Each set keeps its libraries for the process's life: FFmpeg's encoder
    // threads and registrations must never see them unloaded.
    void *handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW binds the library's functions while loading, so a null handle can also mean an
    // unresolved symbol or a missing dependency, not just a missing file.
    if (!handle) {
        // dlerror() clears the error it returns, so it is called once and its result kept; it may
        // be null.
        const char *reason = ::dlerror();
        failure = QStringLiteral("The movie encoder library \u201C%1\u201D could not be loaded (%2).")
                      .arg(ffmpegLibraryName(soname),
                           reason ? QString::fromLocal8Bit(reason) : QStringLiteral("not found"));
    }
    return handle;
}

template <typename Function>
void findFFmpegFunction(void *library, const std::string &soname, const char *name, Function &function,
                        QString &failure)
{
    if (!failure.isEmpty())
        return;
    // The type comes from the pointer being filled, and dlsym checks only the name. The declared
    // signature must therefore match the library's own, or calls through the pointer are
    // undefined.
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function)
        failure = QStringLiteral("The movie encoder library \u201C%1\u201D has no function \u201C%2\u201D.")
                      .arg(ffmpegLibraryName(soname), QString::fromLatin1(name));
}

} // namespace

FFmpegLibraries::Sonames FFmpegLibraries::builtSonames()
{
    // AV_STRINGIFY expands the version macro before quoting it, and adjacent literals join: major
    // version 59 gives "libavcodec.so.59". The major version must be that of the headers, as
    // structure layouts may differ between major versions. The entries are positional.
    return Sonames{
        "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
        "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
        "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    };
}

const FFmpegLibraries &FFmpegLibraries::shared()
{
    // Never destroyed: the libraries stay loaded until the process ends.
    static const FFmpegLibraries *const libraries = new FFmpegLibraries(builtSonames());
    // A failed load is kept as well: later calls return the same set and do not try again.
    return *libraries;
}

FFmpegLibraries::FFmpegLibraries(const Sonames &sonames)
{
// One name serves as both the symbol text and the variable to fill. The library argument is both
// the local handle and the field of sonames, so the handles below must be named like those fields.
#define TARNWELL_FFMPEG_FIND(library, name) findFFmpegFunction(library, sonames.library, #name, name, failure_)

    // The other three depend on avutil. Opening it first reports its absence under its own name,
    // not as a load error of a library that needs it.
    if (void *avutil = openFFmpegLibrary(sonames.avutil, failure_)) {
        TARNWELL_FFMPEG_FIND(avutil, av_log_set_level);
        TARNWELL_FFMPEG_FIND(avutil, av_frame_alloc);
        TARNWELL_FFMPEG_FIND(avutil, av_frame_free);
        TARNWELL_FFMPEG_FIND(avutil, av_frame_get_buffer);
        TARNWELL_FFMPEG_FIND(avutil, av_frame_make_writable);
        TARNWELL_FFMPEG_FIND(avutil, av_opt_set);
    }
    if (void *swscale = openFFmpegLibrary(sonames.swscale, failure_)) {
        TARNWELL_FFMPEG_FIND(swscale, sws_getContext);
        TARNWELL_FFMPEG_FIND(swscale, sws_scale);
        TARNWELL_FFMPEG_FIND(swscale, sws_freeContext);
    }
    if (void *avcodec = openFFmpegLibrary(sonames.avcodec, failure_)) {
        TARNWELL_FFMPEG_FIND(avcodec, avcodec_find_encoder_by_name);
        TARNWELL_FFMPEG_FIND(avcodec, avcodec_alloc_context3);
        TARNWELL_FFMPEG_FIND(avcodec, avcodec_free_context);
        TARNWELL_FFMPEG_FIND(avcodec, avcodec_open2);
        TARNWELL_FFMPEG_FIND(avcodec, avcodec_parameters_from_context);
        TARNWELL_FFMPEG_FIND(avcodec, avcodec_send_frame);
        TARNWELL_FFMPEG_FIND(avcodec, avcodec_receive_packet);
        // The packet functions belong to libavcodec despite their av_ prefix; a lookup through the
        // avutil handle would not find them.
        TARNWELL_FFMPEG_FIND(avcodec, av_packet_alloc);
        TARNWELL_FFMPEG_FIND(avcodec, av_packet_free);
        TARNWELL_FFMPEG_FIND(avcodec, av_packet_unref);
        TARNWELL_FFMPEG_FIND(avcodec, av_packet_rescale_ts);
    }
    // If a lookup above failed, this open returns null at once and the block is skipped, leaving
    // the earlier message in place.
    if (void *avformat = openFFmpegLibrary(sonames.avformat, failure_)) {
        TARNWELL_FFMPEG_FIND(avformat, avformat_alloc_output_context2);
        TARNWELL_FFMPEG_FIND(avformat, avformat_free_context);
        TARNWELL_FFMPEG_FIND(avformat, avformat_new_stream);
        TARNWELL_FFMPEG_FIND(avformat, avformat_write_header);
        TARNWELL_FFMPEG_FIND(avformat, av_interleaved_write_frame);
        TARNWELL_FFMPEG_FIND(avformat, av_write_trailer);
        TARNWELL_FFMPEG_FIND(avformat, avio_open);
        TARNWELL_FFMPEG_FIND(avformat, avio_closep);
    }
#undef TARNWELL_FFMPEG_FIND

    // FFmpeg's chatter would fill the terminal; its failures reach the user
    // through the movie writer's own messages.
    if (loaded())
        av_log_set_level(AV_LOG_FATAL);
}
