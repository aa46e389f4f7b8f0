// The renderer's options, each written once: the parser, --help, the manual
// page's OPTIONS section and the bash completion are all made from this
// table. Plain C++ without Qt, so that the build can run a small generator
// for the manual page and the completion script before anything else.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Where an option is listed, in this order, in --help and the manual page.
enum class RenderOptionGroup { View, Make, Movie, Keyframes, Messages };

// What the shell completes after an option that takes a value.
enum class RenderValueKind {
    None,      // a flag
    Text,      // a number, a size, a range: nothing to offer
    File,      // a file; Choices: its extensions ("png jpg"), none: any file
    Directory, // a folder
    Palette,   // a name of --list-palettes
    Codec,     // a code of --list-codecs
    Choice,    // one of Choices
};

struct RenderOption {
    const char* Name;  // the long name, without "--"
    char Short;        // the one-letter name, or 0
    const char* Value; // the value's placeholder ("FILE"); nullptr: a flag
    RenderOptionGroup Group;
    RenderValueKind Kind;
    const char* Choices; // words for Kind, separated by spaces; or nullptr
    // Plain text for --help, wrapped there to the terminal's 80 columns.
    const char* Help;
    // The manual page's paragraph; nullptr: Help. A light markup: *bold*,
    // _italic_ (each at word boundaries), and every --long-option is bold
    // by itself.
    const char* Description;

    bool TakesValue() const { return Value != nullptr; }
};

std::span<const RenderOption> RenderOptionTable();
// nullptr for a name that is no option's.
const RenderOption* FindRenderOption(std::string_view name);

// The headings of a group: in --help ("The view:") and as the manual page's
// subsection ("The view").
const char* RenderGroupHelpTitle(RenderOptionGroup group);
const char* RenderGroupManualTitle(RenderOptionGroup group);
