// What is written about the renderer's options, made from their table: the
// --help text, the manual page's OPTIONS section and the bash completion.
#pragma once

#include <string>
#include <string_view>

// --help: every line at most kHelpColumns characters.
inline constexpr int kHelpColumns = 79;
std::string RenderHelpText();

// The line of the manual page's template that the options replace.
inline constexpr std::string_view kManualOptionsMarker = ".\\\" OPTIONS-FROM-THE-TABLE";
// The options as troff subsections (.SS, .TP).
std::string RenderManualOptions();
// The template with its marker line replaced by the options. Raises
// std::runtime_error when the template holds no such line, or more than one.
std::string RenderManualPage(std::string_view pageTemplate);

// A markup text (see RenderOption::Description) as troff text lines. Raises
// std::runtime_error for a --name that is no option, an unclosed *bold* or
// _italic_, and characters the page would not show as written.
std::string TroffFromMarkup(std::string_view text);

// The script bash-completion loads for mandelbrot-render.
std::string RenderBashCompletion();
