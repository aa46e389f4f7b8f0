#pragma once

#include <QSettings>

// A QSettings file format that remembers whether each value was stored as an
// integer ("dword:") or as text ("sz:"), the way the Windows registry does.
// The store's type rules (an integer read of a text value gives the default)
// depend on it; the plain INI format would turn every value into text.
//
// Layout, one section per group:
//   [Settings/FrmMandelBrot]
//   Left=dword:120
//   MandelbrotFile=sz:/home/me/view.mbf
// Names are percent-encoded where they hold "%", "=", "[", "]", ";" or line
// breaks; texts escape "\" as "\\" and line breaks as "\n" and "\r".
QSettings::Format vkSettingsFormat();

// The two halves of the format, public for the tests.
bool vkReadSettings(QIODevice& device, QSettings::SettingsMap& map);
bool vkWriteSettings(QIODevice& device, const QSettings::SettingsMap& map);
