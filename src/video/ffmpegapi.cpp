#include "ffmpegapi.h"

#include "avierror.h"

#include <QLibrary>
#include <QStringList>

namespace {

struct TLoadedApi {
    TFfmpegApi Api;
    bool Complete = false;
    QString Error;
};

// Opens the major version of a library the headers describe, by its file
// name, so that a failure names the file a user would have to install.
// A QLibrary that goes out of scope leaves its library loaded, which is what
// the table needs for the rest of the process.
bool Open(QLibrary& library, const char* name, int major, QString* error) {
#if defined(Q_OS_WIN)
    library.setFileName(QStringLiteral("%1-%2.dll").arg(QLatin1StringView(name)).arg(major));
#elif defined(Q_OS_MACOS)
    library.setFileName(QStringLiteral("lib%1.%2.dylib").arg(QLatin1StringView(name)).arg(major));
#else
    library.setFileName(QStringLiteral("lib%1.so.%2").arg(QLatin1StringView(name)).arg(major));
#endif
    if (library.load())
        return true;
    *error = library.errorString();
    return false;
}

template <typename TFunction>
bool Resolve(QLibrary& library, const char* symbol, TFunction* function, QString* error) {
    *function = reinterpret_cast<TFunction>(library.resolve(symbol));
    if (*function)
        return true;
    *error = library.errorString();
    return false;
}

TLoadedApi Load() {
    TLoadedApi loaded;
    TFfmpegApi& api = loaded.Api;
    QString* error = &loaded.Error;
#define MANDEL_FFMPEG_RESOLVE(name)                                                                \
    if (!Resolve(library, #name, &api.name, error))                                                \
        return loaded;

    {
        QLibrary library;
        if (!Open(library, "avutil", LIBAVUTIL_VERSION_MAJOR, error))
            return loaded;
        MANDEL_FFMPEG_AVUTIL(MANDEL_FFMPEG_RESOLVE)
    }
    {
        QLibrary library;
        if (!Open(library, "swscale", LIBSWSCALE_VERSION_MAJOR, error))
            return loaded;
        MANDEL_FFMPEG_SWSCALE(MANDEL_FFMPEG_RESOLVE)
    }
    {
        QLibrary library;
        if (!Open(library, "avcodec", LIBAVCODEC_VERSION_MAJOR, error))
            return loaded;
        MANDEL_FFMPEG_AVCODEC(MANDEL_FFMPEG_RESOLVE)
    }
    {
        QLibrary library;
        if (!Open(library, "avformat", LIBAVFORMAT_VERSION_MAJOR, error))
            return loaded;
        MANDEL_FFMPEG_AVFORMAT(MANDEL_FFMPEG_RESOLVE)
    }
#undef MANDEL_FFMPEG_RESOLVE

    // The video code reports failures itself; the encoders' notes ("removing
    // common factors from framerate") are no business of the user's.
    if (api.av_log_get_level() > AV_LOG_ERROR)
        api.av_log_set_level(AV_LOG_ERROR);
    loaded.Complete = true;
    return loaded;
}

const TLoadedApi& Loaded() {
    static const TLoadedApi loaded = Load();
    return loaded;
}

} // namespace

const TFfmpegApi* FfmpegApi() {
    const TLoadedApi& loaded = Loaded();
    return loaded.Complete ? &loaded.Api : nullptr;
}

QString FfmpegLoadError() {
    return Loaded().Error;
}

QString FfmpegVersionLine() {
    const TFfmpegApi* api = FfmpegApi();
    if (!api)
        return "FFmpeg not loaded (" + FfmpegLoadError() + "): movies can only be uncompressed";
    const auto text = [](const char* name, unsigned version) {
        return QStringLiteral("%1 %2.%3.%4")
            .arg(QLatin1StringView(name))
            .arg(AV_VERSION_MAJOR(version))
            .arg(AV_VERSION_MINOR(version))
            .arg(AV_VERSION_MICRO(version));
    };
    return "FFmpeg " + QStringList{text("libavutil", api->avutil_version()),
                                   text("libswscale", api->swscale_version()),
                                   text("libavcodec", api->avcodec_version()),
                                   text("libavformat", api->avformat_version())}
                           .join(QStringLiteral(", "));
}

const TFfmpegApi& Ff() {
    if (const TFfmpegApi* api = FfmpegApi())
        return *api;
    throw EAviWriterError("The FFmpeg libraries could not be loaded (" + FfmpegLoadError() + ')');
}
