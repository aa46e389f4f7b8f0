/*
 * Builds the dialog model for one encoder from its private option class, and checks chosen values
 * by letting FFmpeg parse them. The constructor walks the class twice: first it gathers the named
 * constants by unit, then it turns each editable video encoding option into a TCompressorOption
 * whose kind, values and default come from the option's type and its unit's constants. SetValue
 * tries a value on a scratch encoder context before recording it in FChosen, which keeps one entry
 * per name in the order of first choice. SetChosen runs a whole list through SetValue on a copy,
 * so a refusal leaves the model as it was.
 */
#include "compressoroptions.h"

#include "avierror.h"
#include "encoders.h"
#include "ffmpegapi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <QHash>
#include <QStringList>

namespace {

// Text options whose accepted values the encoder checks only when it opens;
// their known values let the dialog offer a list.
QStringList KnownTextValues(const QString& encoder, const QString& option) {
    // Only the two x264 encoders have known lists, and the profile list is offered for libx264
    // alone; any other encoder or option gets an empty list, which leaves the text free.
    if (encoder == "libx264" || encoder == "libx264rgb") {
        if (option == "preset")
            return {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                    "medium",    "slow",      "slower",   "veryslow", "placebo"};
        if (option == "tune")
            return {"film", "animation", "grain",      "stillimage",
                    "psnr", "ssim",      "fastdecode", "zerolatency"};
        if (option == "profile" && encoder == "libx264")
            return {"baseline", "main", "high", "high10", "high422", "high444"};
    }
    return {};
}

// Uses 'g' with ten significant digits, so 2.5 gives "2.5" and 1000000 gives "1000000", not
// exponent form.
QString NumberText(double value) {
    return QString::number(value, 'g', 10);
}

} // namespace

TCompressorOptions::TCompressorOptions(const AVCodec* codec, const QString& excluded)
    : FCodec(codec), FEncoder(codec ? QString::fromUtf8(codec->name) : QString()) {
    // Without a codec or a private class the model has no options, so IsEmpty is true. FEncoder is
    // still set whenever a codec was given.
    if (!codec || !codec->priv_class)
        return;
    const AVClass* const* cls = &codec->priv_class;
    // An option must carry both flags, encoding and video, to be offered.
    const int wanted = AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM;

    // Named constants may be listed anywhere in the class, shared by a unit.
    QHash<QString, QList<QPair<qint64, TCompressorOptionValue>>> constants;
    // The constants are collected in a separate first pass, so an option listed before its unit's
    // constants still finds all of them.
    for (const AVOption* o = nullptr; (o = Ff().av_opt_next(cls, o));)
        if (o->type == AV_OPT_TYPE_CONST && o->unit)
            constants[QString::fromUtf8(o->unit)].append(
                {o->default_val.i64,
                 {QString::fromUtf8(o->name), QString::fromUtf8(o->help ? o->help : "")}});

    for (const AVOption* o = nullptr; (o = Ff().av_opt_next(cls, o));) {
        if (o->type == AV_OPT_TYPE_CONST || (o->flags & wanted) != wanted ||
            (o->flags & (AV_OPT_FLAG_DEPRECATED | AV_OPT_FLAG_READONLY)))
            continue;
        TCompressorOption option;
        option.Name = QString::fromUtf8(o->name);
        // Leaves out the option the writer fills from its own quality setting, so the dialog
        // cannot set it a second time.
        if (option.Name == excluded)
            continue;
        option.Help = QString::fromUtf8(o->help ? o->help : "");
        option.Minimum = o->min;
        option.Maximum = o->max;
        const auto named = o->unit ? constants.value(QString::fromUtf8(o->unit))
                                   : QList<QPair<qint64, TCompressorOptionValue>>();
        switch (o->type) {
        case AV_OPT_TYPE_BOOL:
            option.Kind = okBool;
            // A bool whose minimum is negative accepts -1, which is offered as "auto". The default
            // maps -1 to "auto", any positive value to "true" and 0 to "false".
            if (o->min < 0)
                option.Values.append(TCompressorOptionValue{"auto", ""});
            option.Values.append(TCompressorOptionValue{"false", ""});
            option.Values.append(TCompressorOptionValue{"true", ""});
            option.Default = o->default_val.i64 < 0   ? "auto"
                             : o->default_val.i64 > 0 ? "true"
                                                      : "false";
            break;
        case AV_OPT_TYPE_FLAGS:
            option.Kind = okFlags;
            for (const auto& entry : named)
                option.Values.append(entry.second);
            // The default of a flags option stays a raw number, not a combination of value names.
            option.Default = QString::number(o->default_val.i64);
            break;
        case AV_OPT_TYPE_INT:
        case AV_OPT_TYPE_INT64:
        case AV_OPT_TYPE_UINT64:
            // An integer option with named constants becomes a choice. Its default becomes the
            // first constant with the same value: with constants a=1 and b=2 and a default of 2,
            // Default is "b". When no constant matches, the number stays, which okChoice also
            // accepts.
            option.Kind = named.isEmpty() ? okInteger : okChoice;
            option.Default = QString::number(o->default_val.i64);
            for (bool found = false; const auto& entry : named) {
                option.Values.append(entry.second);
                if (!found && entry.first == o->default_val.i64) {
                    option.Default = entry.second.Name;
                    found = true;
                }
            }
            break;
        case AV_OPT_TYPE_DOUBLE:
        case AV_OPT_TYPE_FLOAT:
            option.Kind = okFloat;
            option.Default = NumberText(o->default_val.dbl);
            break;
        case AV_OPT_TYPE_STRING:
            option.Kind = okText;
            // A missing default string becomes an empty text.
            option.Default = QString::fromUtf8(o->default_val.str ? o->default_val.str : "");
            for (const QString& value : KnownTextValues(FEncoder, option.Name))
                option.Values.append(TCompressorOptionValue{value, ""});
            break;
        default:
            // The continue skips the append below, so these options never reach FOptions.
            continue; // sizes, formats, binary blobs: nothing a dialog should edit
        }
        FOptions.append(option);
    }
}

const TCompressorOption* TCompressorOptions::Find(const QString& name) const {
    for (const TCompressorOption& option : FOptions)
        if (option.Name == name)
            return &option;
    return nullptr;
}

// Returns the chosen value first, then the option's default, and an empty string for a name the
// encoder does not have.
QString TCompressorOptions::Value(const QString& name) const {
    for (const auto& [key, value] : FChosen)
        if (key == name)
            return value;
    const TCompressorOption* option = Find(name);
    return option ? option->Default : QString();
}

bool TCompressorOptions::IsChosen(const QString& name) const {
    for (const auto& entry : FChosen)
        if (entry.first == name)
            return true;
    return false;
}

void TCompressorOptions::SetValue(const QString& name, const QString& value) {
    // A default-constructed model has no options, so this check always throws before FCodec is
    // used.
    const TCompressorOption* option = Find(name);
    if (!option)
        throw EAviWriterError(
            QString("The compressor %1 has no option \"%2\"").arg(FEncoder, name));

    // The encoder's own parser decides: set the value on a scratch context.
    AVCodecContext* scratch = Ff().avcodec_alloc_context3(FCodec);
    if (!scratch)
        throw EAviWriterError(QString("Not enough memory to check the option \"%1\"").arg(name));
    int result;
    {
        // Silences FFmpeg's log while the value is parsed.
        Encoders::TQuietLog quiet; // a refusal is an answer here, not a fault to log
        result = Ff().av_opt_set(scratch->priv_data, name.toUtf8().constData(),
                                 value.toUtf8().constData(), 0);
    }
    // The context is freed before the result is checked, so a refusal does not leak it.
    Ff().avcodec_free_context(&scratch);
    if (result < 0)
        throw EAviWriterError(
            QString("The value \"%1\" is not valid for the option \"%2\" of the compressor %3")
                .arg(value, name, FEncoder));

    // Choosing a name again replaces its value in place, so Chosen keeps the order of first
    // choice; a new name goes to the end.
    for (auto& entry : FChosen)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    FChosen.append({name, value});
}

void TCompressorOptions::ResetValue(const QString& name) {
    // Removes every entry with that name; an option that was never chosen is left alone.
    FChosen.removeIf([&](const auto& entry) { return entry.first == name; });
}

void TCompressorOptions::SetChosen(const TSettings& settings) {
    // Works on a copy, so FChosen changes only after every pair is accepted. A name that appears
    // twice in settings keeps its first position and takes the last value.
    TCompressorOptions checked(*this);
    checked.FChosen.clear();
    for (const auto& [name, value] : settings)
        checked.SetValue(name, value);
    FChosen = checked.FChosen;
}
