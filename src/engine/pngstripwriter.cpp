/*
 * Streams an 8-bit RGB PNG into a QSaveFile one row at a time through libpng. Open checks the
 * size, opens the save file, creates libpng's write and info structs and writes the header.
 * WriteRows packs each QRgb row into the shared Row buffer and passes it to libpng. Commit checks
 * the row count, ends the stream, frees libpng and commits the file. libpng errors jump back into
 * Guarded; Fail then frees libpng, cancels the file and throws.
 */
#include "pngstripwriter.h"

#include "dsexception.h"

#include <QSaveFile>

#include <png.h>

#include <csetjmp>
#include <vector>

struct TPngStripWriter::State {
    QSaveFile File;
    QString Name;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    int Width = 0;
    int Height = 0;
    int Rows = 0;
    // Set by OnPngWrite on a short write, so Why reports the file's own error rather than libpng's
    // generic message.
    bool WriteFailed = false;
    // libpng's own message of the last error.
    char Message[256] = {};
    // One packed row, three bytes a pixel, reused for every row.
    std::vector<png_byte> Row;

    void DestroyPng() {
        if (Png != nullptr) {
            png_destroy_write_struct(&Png, &Info);
            Png = nullptr;
            Info = nullptr;
        }
    }
    // libpng is released before the file is cancelled, so a later Abandon or Open finds nothing
    // left to free.
    [[noreturn]] void Fail(const QString& why) {
        DestroyPng();
        File.cancelWriting();
        throw EDSException(QStringLiteral("Cannot write the picture \"%1\": %2").arg(Name, why));
    }
    QString Why() const {
        if (WriteFailed) {
            return File.errorString();
        }
        return QString::fromLocal8Bit(Message);
    }
};

namespace {
// qstrncpy stops at 255 characters plus the terminator; png_longjmp then lands at the setjmp in
// the innermost Guarded call.
void OnPngError(png_structp png, png_const_charp message) {
    auto* s = static_cast<TPngStripWriter::State*>(png_get_error_ptr(png));
    qstrncpy(s->Message, message, sizeof s->Message);
    png_longjmp(png, 1);
}

// Warnings are ignored; only errors end a write.
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* s = static_cast<TPngStripWriter::State*>(png_get_io_ptr(png));
    if (s->File.write(reinterpret_cast<const char*>(data), static_cast<qint64>(length)) !=
        static_cast<qint64>(length)) {
        s->WriteFailed = true;
        // This reaches OnPngError and jumps back to Guarded with WriteFailed already set.
        png_error(png, "write failed");
    }
}

void OnPngFlush(png_structp) {}

// Each libpng call that may fail runs here: its errors come back as false
// instead of a jump through C++ frames.
template <class F> bool Guarded(TPngStripWriter::State& s, F f) {
    // setjmp returns nonzero only when OnPngError jumps back here.
    if (setjmp(png_jmpbuf(s.Png))) {
        return false;
    }
    f();
    return true;
}
} // namespace

TPngStripWriter::TPngStripWriter() : S(std::make_unique<State>()) {}

TPngStripWriter::~TPngStripWriter() {
    Abandon();
}

void TPngStripWriter::Open(const QString& fileName, int width, int height) {
    // A writer opened again first discards any picture it left unfinished.
    Abandon();
    State& s = *S;
    s.Name = fileName;
    s.Width = width;
    s.Height = height;
    s.Rows = 0;
    s.WriteFailed = false;
    s.Message[0] = 0;
    if (width < 1 || height < 1 || width > int(PNG_USER_WIDTH_MAX) ||
        height > int(PNG_USER_HEIGHT_MAX)) {
        throw EDSException(
            QStringLiteral("Cannot write the picture \"%1\": %2 x %3 pixels is no PNG size")
                .arg(fileName)
                .arg(width)
                .arg(height));
    }
    s.File.setFileName(fileName);
    if (!s.File.open(QIODevice::WriteOnly)) {
        const QString why = s.File.errorString();
        throw EDSException(
            QStringLiteral("Cannot write the picture \"%1\": %2").arg(fileName, why));
    }
    s.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
    if (s.Png != nullptr) {
        s.Info = png_create_info_struct(s.Png);
    }
    if (s.Png == nullptr || s.Info == nullptr) {
        s.Fail(QStringLiteral("out of memory"));
    }
    // For example, width 1000 gives a 3000-byte row buffer.
    s.Row.resize(static_cast<size_t>(width) * 3);
    const bool ok = Guarded(s, [&] {
        png_set_write_fn(s.Png, &s, OnPngWrite, OnPngFlush);
        // Large pictures: speed matters more than the last per cent of size.
        png_set_compression_level(s.Png, 3);
        png_set_filter(s.Png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
        png_set_IHDR(s.Png, s.Info, static_cast<png_uint_32>(width),
                     static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(s.Png, s.Info);
    });
    if (!ok) {
        s.Fail(s.Why());
    }
}

void TPngStripWriter::WriteRows(const QRgb* first, int count, qsizetype stride) {
    State& s = *S;
    if (s.Png == nullptr) {
        throw EDSException(QStringLiteral("No picture is open for writing."));
    }
    // With Height 100 and 95 rows written, count may be 0 to 5; a negative count also fails.
    if (count < 0 || count > s.Height - s.Rows) {
        s.Fail(QStringLiteral("more rows than the picture has"));
    }
    for (int r = 0; r < count; ++r) {
        // stride counts pixels, so row r begins r × stride QRgb values after first.
        const QRgb* in = first + r * stride;
        png_byte* out = s.Row.data();
        for (int x = 0; x < s.Width; ++x) {
            out[3 * x] = static_cast<png_byte>(qRed(in[x]));
            out[3 * x + 1] = static_cast<png_byte>(qGreen(in[x]));
            out[3 * x + 2] = static_cast<png_byte>(qBlue(in[x]));
        }
        if (!Guarded(s, [&] { png_write_row(s.Png, s.Row.data()); })) {
            s.Fail(s.Why());
        }
        // Only rows that libpng accepted are counted, so RowsWritten stays exact up to a failure.
        s.Rows += 1;
    }
}

int TPngStripWriter::RowsWritten() const {
    return S->Rows;
}

void TPngStripWriter::Commit() {
    State& s = *S;
    if (s.Png == nullptr) {
        throw EDSException(QStringLiteral("No picture is open for writing."));
    }
    // A short picture is refused and its temporary file removed, e.g. "95 of 100 rows were
    // written".
    if (s.Rows != s.Height) {
        s.Fail(QStringLiteral("%1 of %2 rows were written").arg(s.Rows).arg(s.Height));
    }
    if (!Guarded(s, [&] { png_write_end(s.Png, nullptr); })) {
        s.Fail(s.Why());
    }
    // Png becomes null here, so a later WriteRows or Commit throws "No picture is open", even if
    // the commit below fails.
    s.DestroyPng();
    if (!s.File.commit()) {
        const QString why = s.File.errorString();
        throw EDSException(QStringLiteral("Cannot write the picture \"%1\": %2").arg(s.Name, why));
    }
}

void TPngStripWriter::Abandon() {
    State& s = *S;
    s.DestroyPng();
    if (s.File.isOpen()) {
        s.File.cancelWriting();
        s.File.commit(); // a cancelled file is removed, never committed
    }
}
