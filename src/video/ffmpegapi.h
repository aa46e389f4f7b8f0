// FFmpeg's entry points, reached through a table filled when a movie first
// needs FFmpeg instead of through the dynamic linker at start-up. Loading its
// libraries (and the hundred-odd libraries they pull in) costs every program
// start tens of milliseconds, and most runs only ever write a picture or an
// uncompressed movie, which never touch FFmpeg.
//
// The headers are still included for FFmpeg's types, constants and inline
// helpers; every call of a real function goes through Ff(). Internal to the
// video library (and its tests); the programs use only FfmpegApi(),
// FfmpegLoadError() and FfmpegVersionLine(), to say what they found.
#pragma once

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// One list per library, in the order they are loaded (each needs the ones
// before it). A function added here is resolved by name when the table loads.
#define MANDEL_FFMPEG_AVUTIL(F)                                                                    \
    F(av_frame_alloc)                                                                              \
    F(av_frame_free)                                                                               \
    F(av_frame_get_buffer)                                                                         \
    F(av_frame_make_writable)                                                                      \
    F(av_free)                                                                                     \
    F(av_freep)                                                                                    \
    F(av_malloc)                                                                                   \
    F(av_log_default_callback)                                                                     \
    F(av_log_get_level)                                                                            \
    F(av_log_set_callback)                                                                         \
    F(av_log_set_level)                                                                            \
    F(av_opt_find)                                                                                 \
    F(av_opt_next)                                                                                 \
    F(av_opt_set)                                                                                  \
    F(av_opt_set_double)                                                                           \
    F(av_strerror)                                                                                 \
    F(avutil_version)

#define MANDEL_FFMPEG_SWSCALE(F)                                                                   \
    F(sws_freeContext)                                                                             \
    F(sws_getCoefficients)                                                                         \
    F(sws_getContext)                                                                              \
    F(sws_scale)                                                                                   \
    F(sws_setColorspaceDetails)                                                                    \
    F(swscale_version)

#define MANDEL_FFMPEG_AVCODEC(F)                                                                   \
    F(av_codec_is_encoder)                                                                         \
    F(av_codec_iterate)                                                                            \
    F(av_packet_alloc)                                                                             \
    F(av_packet_free)                                                                              \
    F(av_packet_rescale_ts)                                                                        \
    F(av_packet_unref)                                                                             \
    F(avcodec_alloc_context3)                                                                      \
    F(avcodec_descriptor_get)                                                                      \
    F(avcodec_find_best_pix_fmt_of_list)                                                           \
    F(avcodec_free_context)                                                                        \
    F(avcodec_get_hw_config)                                                                       \
    F(avcodec_is_open)                                                                             \
    F(avcodec_open2)                                                                               \
    F(avcodec_parameters_from_context)                                                             \
    F(avcodec_receive_packet)                                                                      \
    F(avcodec_send_frame)                                                                          \
    F(avcodec_version)

#define MANDEL_FFMPEG_AVFORMAT(F)                                                                  \
    F(av_codec_get_id)                                                                             \
    F(av_codec_get_tag)                                                                            \
    F(av_guess_format)                                                                             \
    F(av_interleaved_write_frame)                                                                  \
    F(av_write_trailer)                                                                            \
    F(avformat_alloc_output_context2)                                                              \
    F(avformat_free_context)                                                                       \
    F(avformat_new_stream)                                                                         \
    F(avformat_write_header)                                                                       \
    F(avio_alloc_context)                                                                          \
    F(avio_context_free)                                                                           \
    F(avio_flush)                                                                                  \
    F(avformat_version)

struct TFfmpegApi {
#define MANDEL_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
    MANDEL_FFMPEG_AVUTIL(MANDEL_FFMPEG_MEMBER)
    MANDEL_FFMPEG_SWSCALE(MANDEL_FFMPEG_MEMBER)
    MANDEL_FFMPEG_AVCODEC(MANDEL_FFMPEG_MEMBER)
    MANDEL_FFMPEG_AVFORMAT(MANDEL_FFMPEG_MEMBER)
#undef MANDEL_FFMPEG_MEMBER
};

// The table, loaded on the first call (from any thread); null when a library
// or one of its functions is missing. The libraries stay loaded for the rest
// of the process.
const TFfmpegApi* FfmpegApi();
// Why FfmpegApi() is null: the loader's words, naming the library (and the
// function) it could not find; empty when FFmpeg is loaded.
QString FfmpegLoadError();
// One line for a program's --version (it loads the table): "FFmpeg
// libavutil 59.8.100, libswscale 8.1.100, ...", or why FFmpeg is not loaded.
QString FfmpegVersionLine();
// The table for code that cannot go on without FFmpeg: throws EAviWriterError
// naming what could not be loaded instead of giving a null table.
const TFfmpegApi& Ff();
