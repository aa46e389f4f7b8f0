// The typed settings file: whatever is read writes and reads back the same.
#include "fuzz_common.h"
#include "vk_settingsformat.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication<QGuiApplication>();
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    if (!vkReadSettings(in, map)) {
        return 0;
    }
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    if (!vkWriteSettings(out, map)) {
        __builtin_trap();
    }
    out.close();
    QBuffer again(&written);
    again.open(QIODevice::ReadOnly);
    QSettings::SettingsMap reread;
    if (!vkReadSettings(again, reread) || reread != map) {
        __builtin_trap();
    }
    return 0;
}
