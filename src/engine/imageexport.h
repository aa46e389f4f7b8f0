#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The 32-bit top-down BMP of a picture: 54-byte header, rows from the top,
// 4 bytes per pixel in blue, green, red, alpha order.
QByteArray EncodeBmp32(const QImage& image);

// The baseline JPEG of a picture at quality 90, alpha dropped; fileName only
// names the file in the message should the encoder fail.
QByteArray EncodeJpeg(const QImage& image, const QString& fileName);

// Writes the picture in the format of the file name's extension (case
// ignored): .bmp, .jpg/.jpeg (quality 90) or .png, encoded in memory.
// Any other extension, and any failure to write, raises EDSException; an
// earlier file of that name is only replaced by a complete new one.
void SavePicture(const QImage& image, const QString& fileName);
