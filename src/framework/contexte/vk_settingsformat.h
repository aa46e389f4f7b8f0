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
//
// Lines the reader does not understand (comments, junk, values of a type it
// does not know, bytes that are not UTF-8, sections whose names no key can
// hold) are written back as they were, so that saving never loses what
// another version of the program or a person put there. Values are written
// sorted by name; a kept line stays in its section and goes before the value
// it preceded (a kept line that names a value goes where that value would),
// or at the section's end; the lines of an unusable section stay together
// after the section they followed. A value the program writes replaces a kept
// line of the same name. Blank lines are layout, and line breaks are written
// as "\n".
QSettings::Format vkSettingsFormat();

// The two halves of the format, public for the tests.
bool vkReadSettings(QIODevice& device, QSettings::SettingsMap& map);
bool vkWriteSettings(QIODevice& device, const QSettings::SettingsMap& map);

// The kept lines travel from the reader to the writer in the map under this
// key; the program neither reads nor writes it.
QString vkKeptLinesKey();
