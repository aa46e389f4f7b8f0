// What is written about the renderer's options, made from their table.
#pragma once

#include <string>
#include <string_view>

// --help: every line at most kHelpColumns characters.
inline constexpr int kHelpColumns = 79;
std::string RenderHelpText();
