#pragma once

// Shared set-up of the fuzz targets: one Qt application for the whole run,
// on the offscreen platform, created on the first input.

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

template <typename App> App& FuzzApplication() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static App* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new App(argc, argv);
    }();
    return *app;
}

inline QString FuzzLatin1(const uint8_t* data, size_t size) {
    return QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Puts the input into the file that a parser of files reads. One file serves
// every input and is overwritten in place, never emptied first: freeing its
// block makes some disks discard it, which takes longer than all the rest of
// an input.
inline bool FuzzWriteFile(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    const auto length = static_cast<qint64>(size);
    return file.open(QIODevice::ReadWrite) &&
           file.write(reinterpret_cast<const char*>(data), length) == length && file.resize(length);
}
