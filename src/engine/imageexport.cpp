#include "imageexport.h"

#include "dsmandel.h"
#include "vk_tools.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QtEndian>

namespace {
void Put16(char*& p, uint16_t v) {
    qToLittleEndian(v, p);
    p += 2;
}
void Put32(char*& p, uint32_t v) {
    qToLittleEndian(v, p);
    p += 4;
}

void Save(const QString& fileName, const QByteArray& data) {
    try {
        SaveFileDataOrThrow(fileName, data);
    } catch (const EToolsError& e) {
        throw EDSException(e.Message());
    }
}
} // namespace

QByteArray EncodeBmp32(const QImage& source) {
    const QImage image = source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_ARGB32);
    const uint32_t w = static_cast<uint32_t>(image.width());
    const uint32_t h = static_cast<uint32_t>(image.height());
    const uint32_t pixelBytes = 4 * w * h;
    QByteArray out(static_cast<qsizetype>(54 + pixelBytes), '\0');
    char* p = out.data();
    *p++ = 'B';
    *p++ = 'M';
    Put32(p, 54 + pixelBytes);
    Put32(p, 0);
    Put32(p, 54);
    Put32(p, 40);
    Put32(p, w);
    Put32(p, static_cast<uint32_t>(-static_cast<int32_t>(h)));
    Put16(p, 1);
    Put16(p, 32);
    Put32(p, 0);
    Put32(p, pixelBytes);
    p += 16; // resolutions and colour counts stay 0
    for (uint32_t y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < w; ++x) {
            Put32(p, row[x]); // 0xAARRGGBB little-endian: blue, green, red, alpha
        }
    }
    return out;
}

void SavePicture(const QImage& image, const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("bmp")) {
        Save(fileName, EncodeBmp32(image));
    } else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) {
        // A unique temporary file: a fixed name in a shared folder would let
        // two exports, or another user's link, collide.
        QTemporaryFile temp(TempFolder() + QStringLiteral("MbftmpXXXXXX.bmp"));
        // Unbuffered (through the device's own open): a full disk then
        // shows in the write, with its reason.
        if (!static_cast<QIODevice&>(temp).open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            throw EDSException(QStringLiteral("Cannot create a temporary file in \"%1\": %2")
                                   .arg(TempFolder(), temp.errorString()));
        }
        if (!WriteFully(temp, EncodeBmp32(image))) {
            throw EDSException(QStringLiteral("Cannot write the temporary file \"%1\": %2")
                                   .arg(temp.fileName(), temp.errorString()));
        }
        temp.close();
        try {
            BmpFileToJpeg(temp.fileName(), fileName);
        } catch (const EToolsError& e) {
            throw EDSException(e.Message());
        }
    } else if (ext == QLatin1String("png")) {
        // Encoded in memory first: the encoder does not notice a write the
        // disk cuts short.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) {
            throw EDSException(
                QStringLiteral("Cannot write \"%1\": %2").arg(fileName, writer.errorString()));
        }
        Save(fileName, png);
    } else {
        throw EDSException(QStringLiteral("Cannot save the picture as \"%1\": use the extension "
                                          ".bmp, .jpg, .jpeg or .png.")
                               .arg(fileName));
    }
}

void TDSMandel::SaveImage(const QString& fileName) {
    SavePicture(Image, fileName);
}
