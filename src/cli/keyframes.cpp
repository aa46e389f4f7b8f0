/*
 * Plans a keyframe series from the render options, stores it as a JSON manifest in a folder, reads
 * it back and tells which keyframes are already on disk. PlanKeyframes starts at the typed width
 * and multiplies it by the factor until a keyframe's view holds the home view. ToJson and FromJson
 * turn the series into the manifest and back. EstablishManifest writes the manifest once, or
 * compares an existing one with ToJson. ReadManifest and KeyframeComplete let later runs pick up
 * the work. Widths travel as text, so every process parses the same digits.
 */
#include "keyframes.h"

#include "dsnumbers.h"
#include "mandel_version.h"
#include "renderoptions.h"
#include "tiledstill.h"
#include "vk_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// PlanKeyframes writes the name at index o.Compute into the manifest, so the order here must
// follow the numbering of that setting.
const char* const kComputeNames[] = {"auto", "integer", "double", "extended", "perturbation"};

// Widths are written with this many significant digits: exact for every
// keyframe of a series by 2 or 10 from a short width until the product needs
// more; beyond, the text is still what every process renders from.
constexpr int kWidthDigits = 20;

// Keyframes of series that would hold more than this are refused: the
// deepest view by the least factor gives about 320,000.
constexpr int kMostKeyframes = 1000000;

// Throws std::runtime_error in particular; ReadManifest catches that type to put the manifest's
// path in front of the message.
[[noreturn]] void Fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// Returns the parsed value, or throws with the field's name and the offending text.
TBigFloat ParseNumberText(const QString& text, const char* what) {
    const auto value = ParseBig(text);
    if (!value) {
        Fail(QStringLiteral("the keyframe manifest's %1 \"%2\" is not a number")
                 .arg(QLatin1String(what), text));
    }
    return *value;
}

// Base-2 logarithm of a width, taken through ToFloatExp rather than a double; widths are compared
// by it in doublings.
double Log2Of(const TBigFloat& value) {
    return value.ToFloatExp().Log2();
}

} // namespace

// The pad width depends on the whole series: max(5, digits of Count()-1). With 100000 keyframes
// the last index is 99999, so names have 5 digits; with 100001 they have 6. An empty series still
// gets 5. FromJson therefore checks names only after every keyframe is in.
QString TKeyframeSeries::FileName(int index) const {
    const int digits =
        std::max(5, static_cast<int>(QString::number(std::max(Count() - 1, 0)).size()));
    return QStringLiteral("keyframe-%1.png").arg(index, digits, 10, QLatin1Char('0'));
}

// Drops the four characters of ".png" from the picture's name and puts ".npy" in their place.
QString TKeyframeSeries::MapName(int index) const {
    QString name = FileName(index);
    name.chop(4);
    return name + QStringLiteral(".npy");
}

// Builds the options a still would get from the texts, so a keyframe's view does not depend on the
// caller's state.
TDSView TKeyframeSeries::View(int index) const {
    RenderOptions o;
    o.Width = PictureWidth;
    o.Height = PictureHeight;
    // With the texts: the centre is read in the bits each keyframe's depth
    // needs, as a typed one is.
    o.CenterXText = CenterX;
    o.CenterYText = CenterY;
    // at() throws std::out_of_range for an index outside the series.
    o.WidthText = Keyframes.at(static_cast<size_t>(index)).Width;
    // A centre or width that does not parse throws here, naming the field.
    o.CenterX = ParseNumberText(o.CenterXText, "CenterX");
    o.CenterY = ParseNumberText(o.CenterYText, "CenterY");
    o.ViewWidth = ParseNumberText(o.WidthText, "Width");
    // The same view a still of these options gets, whatever came before.
    return OptionsView(HomeView(PictureWidth, PictureHeight), o);
}

// Bounds are compared inclusively, so a view whose edges equal the inner view's still holds it.
bool ViewHolds(const TDSView& view, const TDSView& inner) {
    return view.XMin() <= inner.XMin() && view.XMax() >= inner.XMax() &&
           view.YMin() <= inner.YMin() && view.YMax() >= inner.YMax();
}

// Example: deepest 10000, log2 home width 2, log2 deepest width -98, so 100 doublings. A keyframe
// at log2 width -48 is 50 doublings in: ceil(10000 * 0.5) = 5000. A keyframe wider than home gets
// 0 doublings and falls to the floor of 255. When deepest is below 255, the floor equals deepest
// and every keyframe gets deepest.
int AutoKeyframeMaxIter(int deepest, double log2DeepestWidth, double log2Width,
                        double log2HomeWidth) {
    const int least = std::min(deepest, 255);
    const double deepestDoublings = log2HomeWidth - log2DeepestWidth;
    // Written as a negation so that a NaN also lands here. A deepest view no narrower than home
    // gives every keyframe the full MaxIter.
    if (!(deepestDoublings > 0)) {
        return deepest;
    }
    const double doublings = std::max(0.0, log2HomeWidth - log2Width);
    const double n = std::ceil(double(deepest) * std::min(1.0, doublings / deepestDoublings));
    return std::max(least, static_cast<int>(n));
}

// Copies the settings that identify the series, then appends keyframes, widening each by the
// factor. It throws UsageError past kMostKeyframes.
TKeyframeSeries PlanKeyframes(const RenderOptions& o) {
    TKeyframeSeries s;
    s.CenterX = o.CenterXText;
    s.CenterY = o.CenterYText;
    s.Width = o.WidthText;
    s.Factor = o.KeyframeFactor;
    s.PictureWidth = o.Width;
    s.PictureHeight = o.Height;
    s.MaxIter = o.MaxIter;
    s.AutoMaxIter = o.AutoMaxIter;
    s.Compute = QLatin1String(kComputeNames[o.Compute]);
    s.PlainPerturbation = o.PlainPerturbation;
    s.Palette = EnumName(static_cast<TdsPalette>(o.Palette));
    s.Smooth = o.Smooth;
    s.PaletteOffset = o.PaletteOffset;
    s.PaletteDensity = o.PaletteDensity;
    s.IterationMaps = o.KeyframeIterations;
    s.Version = QLatin1String(MANDEL_VERSION);

    const TDSView home = HomeView(o.Width, o.Height);
    const double log2Home = Log2Of(home.Width());
    // Enough bits that a product by the factor stays exact well past the
    // digits written.
    TBigFloat width = *o.ViewWidth;
    // At least 256 bits, so repeated products keep their digits far beyond the kWidthDigits
    // written.
    width.SetBits(std::max<long>(width.Bits(), 256));
    const double log2Deepest = Log2Of(*o.ViewWidth);
    for (;;) {
        // Checked before appending, so a series never holds more than kMostKeyframes keyframes.
        if (s.Count() >= kMostKeyframes) {
            throw UsageError{QStringLiteral("--keyframes: more than %1 keyframes from width %2 "
                                            "by %3: choose a larger --keyframe-factor")
                                 .arg(kMostKeyframes)
                                 .arg(o.WidthText)
                                 .arg(o.KeyframeFactor)};
        }
        TKeyframe k;
        // Keyframe 0 is the view exactly as typed.
        k.Width =
            s.Keyframes.empty() ? o.WidthText : FormatBig(width, kWidthDigits, QLatin1Char('.'));
        // The written text is parsed again. The MaxIter and the stop test then use exactly the
        // value every reader of the manifest will get, not the in-memory product.
        const TBigFloat typed = ParseNumberText(k.Width, "Width");
        k.MaxIter = o.AutoMaxIter
                        ? AutoKeyframeMaxIter(o.MaxIter, log2Deepest, Log2Of(typed), log2Home)
                        : o.MaxIter;
        s.Keyframes.push_back(k);
        // Only views near the whole set's size can hold it: the deep ones
        // need not be built.
        if (Log2Of(typed) >= log2Home - 1 && ViewHolds(s.View(s.Count() - 1), home)) {
            break;
        }
        // The unrounded in-memory width is multiplied, so rounding in the written text does not
        // pile up from one keyframe to the next.
        width = width.Times(double(o.KeyframeFactor));
    }
    return s;
}

// The size goes out as "WxH" text, which FromJson splits again. Count repeats the array's length
// so a reader can check it. CompareManifest tests this object for equality, so every field here
// takes part in the match.
QJsonObject TKeyframeSeries::ToJson() const {
    QJsonObject j;
    j["Program"] = QStringLiteral("mandelbrot-render");
    j["Version"] = Version;
    j["CenterX"] = CenterX;
    j["CenterY"] = CenterY;
    j["Width"] = Width;
    j["Factor"] = Factor;
    j["Size"] = QStringLiteral("%1x%2").arg(PictureWidth).arg(PictureHeight);
    j["MaxIter"] = MaxIter;
    j["AutoMaxIter"] = AutoMaxIter;
    j["Compute"] = Compute;
    j["PlainPerturbation"] = PlainPerturbation;
    j["Palette"] = Palette;
    j["Smooth"] = Smooth;
    j["PaletteOffset"] = PaletteOffset;
    j["PaletteDensity"] = PaletteDensity;
    j["IterationMaps"] = IterationMaps;
    j["Count"] = Count();
    QJsonArray frames;
    for (int i = 0; i < Count(); ++i) {
        QJsonObject f;
        f["File"] = FileName(i);
        f["Width"] = Keyframes[static_cast<size_t>(i)].Width;
        f["MaxIter"] = Keyframes[static_cast<size_t>(i)].MaxIter;
        frames.append(f);
    }
    j["Keyframes"] = frames;
    return j;
}

TKeyframeSeries TKeyframeSeries::FromJson(const QJsonObject& j) {
    // Each required key must be present with exactly this JSON type, or reading fails and names
    // the key.
    const auto need = [&](const char* key, QJsonValue::Type type) {
        const QJsonValue v = j.value(QLatin1String(key));
        if (v.type() != type) {
            Fail(QStringLiteral("the keyframe manifest has no valid \"%1\"")
                     .arg(QLatin1String(key)));
        }
        return v;
    };
    TKeyframeSeries s;
    s.Version = need("Version", QJsonValue::String).toString();
    s.CenterX = need("CenterX", QJsonValue::String).toString();
    s.CenterY = need("CenterY", QJsonValue::String).toString();
    s.Width = need("Width", QJsonValue::String).toString();
    s.Factor = need("Factor", QJsonValue::Double).toInt();
    // "640x480" splits into two parts. Any other number of parts leaves okW false, and the check
    // below rejects it.
    const QStringList size = need("Size", QJsonValue::String).toString().split(QLatin1Char('x'));
    bool okW = false, okH = false;
    if (size.size() == 2) {
        s.PictureWidth = size[0].toInt(&okW);
        s.PictureHeight = size[1].toInt(&okH);
    }
    if (!okW || !okH || s.PictureWidth < 2 || s.PictureHeight < 2 ||
        s.PictureWidth > kMaxRenderViewSide || s.PictureHeight > kMaxRenderViewSide) {
        Fail(QStringLiteral("the keyframe manifest's \"Size\" is not a picture size"));
    }
    if (s.Factor < 2 || s.Factor > kMaxKeyframeFactor) {
        Fail(QStringLiteral("the keyframe manifest's \"Factor\" is outside 2 to %1")
                 .arg(kMaxKeyframeFactor));
    }
    s.MaxIter = need("MaxIter", QJsonValue::Double).toInt();
    s.AutoMaxIter = need("AutoMaxIter", QJsonValue::Bool).toBool();
    s.Compute = need("Compute", QJsonValue::String).toString();
    s.PlainPerturbation = need("PlainPerturbation", QJsonValue::Bool).toBool();
    s.Palette = need("Palette", QJsonValue::String).toString();
    s.Smooth = need("Smooth", QJsonValue::Bool).toBool();
    s.PaletteOffset = need("PaletteOffset", QJsonValue::Double).toDouble();
    s.PaletteDensity = need("PaletteDensity", QJsonValue::Double).toDouble();
    s.IterationMaps = need("IterationMaps", QJsonValue::Bool).toBool();
    const QJsonArray frames = need("Keyframes", QJsonValue::Array).toArray();
    const int count = need("Count", QJsonValue::Double).toInt();
    // An empty array is refused, so a series read back always has a keyframe 0.
    if (frames.isEmpty() || count != frames.size()) {
        Fail(QStringLiteral("the keyframe manifest's \"Count\" does not match its keyframes"));
    }
    for (const QJsonValue& f : frames) {
        TKeyframe k;
        k.Width = f.toObject().value(QLatin1String("Width")).toString();
        k.MaxIter = f.toObject().value(QLatin1String("MaxIter")).toInt();
        // Each keyframe needs a width that parses and a MaxIter of at least 1. The failure names
        // the keyframe's index, which is the count pushed so far.
        if (!ParseBig(k.Width) || k.MaxIter < 1) {
            Fail(QStringLiteral("the keyframe manifest's keyframe %1 has no valid width and "
                                "MaxIter")
                     .arg(s.Count()));
        }
        s.Keyframes.push_back(k);
    }
    // File names are checked in a second pass, because FileName's padding depends on the final
    // Count.
    for (int i = 0; i < s.Count(); ++i) {
        if (frames[i].toObject().value(QLatin1String("File")).toString() != s.FileName(i)) {
            Fail(QStringLiteral("the keyframe manifest names keyframe %1 otherwise than %2")
                     .arg(i)
                     .arg(s.FileName(i)));
        }
    }
    return s;
}

namespace {

QByteArray ManifestBytes(const TKeyframeSeries& series) {
    // Indented text; a reader compares the parsed object, not these bytes.
    return QJsonDocument(series.ToJson()).toJson(QJsonDocument::Indented);
}

QJsonObject ReadManifestJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    }
    // A manifest is a few hundred bytes a keyframe.
    if (f.size() > qint64(kMostKeyframes) * 512) {
        Fail(QStringLiteral("%1 is too large to be a keyframe manifest").arg(path));
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        Fail(QStringLiteral("%1 is no keyframe manifest: %2").arg(path, error.errorString()));
    }
    return doc.object();
}

// The first value in which the manifests differ, as words.
QString Difference(const QJsonObject& there, const QJsonObject& mine) {
    // Keys are checked in this order, so the reported difference is the first in this list, not
    // the first in the file.
    static const char* const order[] = {"Program",
                                        "Version",
                                        "CenterX",
                                        "CenterY",
                                        "Width",
                                        "Factor",
                                        "Size",
                                        "MaxIter",
                                        "AutoMaxIter",
                                        "Compute",
                                        "PlainPerturbation",
                                        "Palette",
                                        "Smooth",
                                        "PaletteOffset",
                                        "PaletteDensity",
                                        "IterationMaps",
                                        "Count",
                                        "Keyframes"};
    // A string is quoted, a missing key reads "none", and arrays or objects read "others". Other
    // scalars are written as a one-element compact JSON array with the brackets cut off: 2 becomes
    // "[2]", then "2".
    const auto text = [](const QJsonValue& v) {
        if (v.isString()) {
            return QStringLiteral("\"%1\"").arg(v.toString());
        }
        if (v.isUndefined()) {
            return QStringLiteral("none");
        }
        if (v.isArray() || v.isObject()) {
            return QStringLiteral("others");
        }
        return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    };
    for (const char* key : order) {
        const QJsonValue a = there.value(QLatin1String(key));
        const QJsonValue b = mine.value(QLatin1String(key));
        if (a != b) {
            return QStringLiteral("its %1 is %2, this run's %3")
                .arg(QLatin1String(key), text(a), text(b));
        }
    }
    // Reached when every listed key matches, yet the objects differ, for example by an extra key.
    return QStringLiteral("it holds other values");
}

void CompareManifest(const QString& path, const TKeyframeSeries& series) {
    const QJsonObject there = ReadManifestJson(path);
    const QJsonObject mine = series.ToJson();
    // Whole-object equality, Program and Version included, so a manifest written by another
    // version is refused too.
    if (there != mine) {
        Fail(QStringLiteral("%1 describes another keyframe series (%2): render with the options "
                            "that series was started with, or into another folder")
                 .arg(path, Difference(there, mine)));
    }
}

} // namespace

void EstablishManifest(const QString& dir, const TKeyframeSeries& series) {
    const QFileInfo folder(dir);
    if (folder.exists() && !folder.isDir()) {
        Fail(QStringLiteral("%1 is not a folder").arg(dir));
    }
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(dir)) {
        Fail(QStringLiteral("cannot create the folder %1").arg(dir));
    }
    const QString path = QDir(dir).filePath(QLatin1String(kManifestName));
    if (QFileInfo::exists(path)) {
        // An existing manifest is never rewritten, only compared.
        CompareManifest(path, series);
        return;
    }
    // The temporary file sits in the target folder, so renaming or linking it stays on one file
    // system.
    QTemporaryFile temp(QDir(dir).filePath(QStringLiteral(".manifest-XXXXXX.json")));
    const QByteArray bytes = ManifestBytes(series);
    // Flushed before it is linked or renamed, so no process sees a manifest that is only partly
    // written.
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush()) {
        Fail(QStringLiteral("cannot write the keyframe manifest in %1: %2")
                 .arg(dir, temp.errorString()));
    }
    // Renamed into place, unless another process has written one meanwhile.
    const auto renameInto = [&] {
        temp.close();
        if (!temp.rename(path)) {
            if (QFileInfo::exists(path)) {
                CompareManifest(path, series);
                return;
            }
            Fail(QStringLiteral("cannot write the keyframe manifest %1: %2")
                     .arg(path, temp.errorString()));
        }
        // After the rename, the temporary object names the manifest itself. Auto-removal is turned
        // off so that destroying it leaves the manifest.
        temp.setAutoRemove(false);
    };
#ifndef Q_OS_WIN
    // A temporary file is its owner's alone; the manifest is as readable as
    // any file the user makes, like the keyframes beside it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Linked into place only where no manifest is: of two processes that
    // start together, the second finds the first one's and compares.
    if (::fchmod(temp.handle(), 0666 & ~mask) != 0 || ::fsync(temp.handle()) != 0 ||
        ::link(QFile::encodeName(temp.fileName()).constData(),
               QFile::encodeName(path).constData()) != 0) {
        // errno is saved before any further call can change it.
        const int error = errno;
        if (error == EEXIST) {
            CompareManifest(path, series);
            return;
        }
        // A file system without hard links: renamed instead.
        if (error != EPERM && error != ENOTSUP && error != EXDEV) {
            Fail(QStringLiteral("cannot write the keyframe manifest %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
        renameInto();
    }
#else
    renameInto();
#endif
}

TKeyframeSeries ReadManifest(const QString& dir) {
    const QString path = QDir(dir).filePath(QLatin1String(kManifestName));
    if (!QFileInfo::exists(path)) {
        Fail(QStringLiteral("%1 holds no keyframe series: %2 is missing (render the keyframes "
                            "with --keyframes first)")
                 .arg(dir, QLatin1String(kManifestName)));
    }
    try {
        // Any failure while parsing is thrown again with the manifest's path in front.
        return TKeyframeSeries::FromJson(ReadManifestJson(path));
    } catch (const std::runtime_error& e) {
        Fail(QStringLiteral("%1: %2").arg(path, QString::fromStdString(e.what())));
    }
}

// The map's size is checked before the PNG is decoded, the cheaper test first.
bool KeyframeComplete(const QString& dir, const TKeyframeSeries& series, int index) {
    const QDir folder(dir);
    if (series.IterationMaps) {
        // The header (a multiple of 64 bytes) and one int32 a pixel.
        const QFileInfo map(folder.filePath(series.MapName(index)));
        // A byte count, not a pixel count: 640x480 gives 1,228,800 bytes. The file must then be at
        // least 1,228,864 bytes, and what lies beyond the data must be a multiple of 64.
        const qint64 pixels = qint64(series.PictureWidth) * series.PictureHeight * 4;
        if (!map.isFile() || map.size() < pixels + 64 || (map.size() - pixels) % 64 != 0) {
            return false;
        }
    }
    // The whole PNG is decoded, so a truncated file fails to read and counts as incomplete.
    QImageReader reader(folder.filePath(series.FileName(index)), "png");
    QImage picture;
    if (!reader.read(&picture)) {
        return false;
    }
    return picture.width() == series.PictureWidth && picture.height() == series.PictureHeight;
}
