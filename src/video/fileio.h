// Writing movie files: every byte or an error the user can read. Internal.
#pragma once

#include <QFileDevice>
#include <QString>

namespace FileIo {

// Writes all bytes. A write the disk cuts short is retried for the rest, so
// that the second attempt reports the system's reason (disk full, file too large).
inline bool WriteAll(QFileDevice& file, const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The reason of the last failure in the system's words.
inline QString Reason(const QFileDevice& file) {
    if (file.error() == QFileDevice::NoError)
        return QStringLiteral("the disk may be full");
    return file.errorString();
}

} // namespace FileIo
