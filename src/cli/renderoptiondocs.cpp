#include "renderoptiondocs.h"

#include "renderoptiontable.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace {

constexpr RenderOptionGroup kGroups[] = {RenderOptionGroup::View, RenderOptionGroup::Make,
                                         RenderOptionGroup::Movie, RenderOptionGroup::Keyframes,
                                         RenderOptionGroup::Messages};

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        size_t end = i;
        while (end < text.size() && !IsSpace(text[end])) {
            ++end;
        }
        if (end > i) {
            words.push_back(text.substr(i, end - i));
        }
        i = end;
    }
    return words;
}

// Appends the words of `text` to `out`, whose last line holds `column`
// characters so far, as lines of at most `width` characters; a line after
// the first starts with `indent` spaces. A word is never split.
void Fill(std::string& out, std::string_view text, size_t column, size_t indent, size_t width) {
    bool lineHasWord = false;
    for (const std::string_view word : Words(text)) {
        if (lineHasWord && column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineHasWord = false;
        }
        if (lineHasWord) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineHasWord = true;
    }
    out += '\n';
}

// --- --help ---

// Where an option's help starts; a longer option name has it on a line of
// its own.
constexpr size_t kHelpTextColumn = 26;

std::string HelpName(const RenderOption& option) {
    std::string name = "  ";
    if (option.Short) {
        name += '-';
        name += option.Short;
        name += ", ";
    }
    name += "--";
    name += option.Name;
    if (option.TakesValue()) {
        name += ' ';
        name += option.Value;
    }
    return name;
}

constexpr const char* kHelpIntro =
    "Computes a picture of the Mandelbrot set with the explorer's engine, without a window. "
    "With a recording, plays it from the view the options give and keeps its last view.";

// Each a paragraph of its own.
constexpr const char* kHelpNotes[] = {
    "A value may also follow its option after \"=\" (--size=320x240), a short option's directly "
    "(-opicture.png); \"--\" ends the options. Numbers use \".\" as decimal separator whatever "
    "the locale. Without --center and --width the view is the start-up view fitted to the "
    "picture size. A recording's \"Screen\" line overrides --size. A line that fails stops the "
    "run.",
    "The progress line appears when standard error is a terminal, or with --progress.",
    "With -o -, nothing else goes to standard output (so not with --stats or --print-view).",
    "Ctrl+C (SIGINT), SIGTERM or SIGHUP during a movie completes the file with the frames "
    "written so far.",
    "Exit status: 0 done, 1 the work failed, 2 usage error; interrupted: 130 (SIGINT), 143 "
    "(SIGTERM), 129 (SIGHUP).",
};

constexpr const char* kHelpExample =
    "Example: mandelbrot-render --center -0.743643887037151,0.13182590420533 \\\n"
    "           --width 0.005 --maxiter 1000 -o seahorse.png\n"
    "More in the manual page mandelbrot-render(1).\n";

} // namespace

std::string RenderHelpText() {
    std::string out = "Usage: mandelbrot-render [OPTIONS] [RECORDING.mbf]\n";
    Fill(out, kHelpIntro, 0, 0, kHelpColumns);
    for (const RenderOptionGroup group : kGroups) {
        out += '\n';
        Fill(out, RenderGroupHelpTitle(group), 0, 0, kHelpColumns);
        for (const RenderOption& option : RenderOptionTable()) {
            if (option.Group != group) {
                continue;
            }
            const std::string name = HelpName(option);
            out += name;
            if (name.size() + 2 <= kHelpTextColumn) {
                out.append(kHelpTextColumn - name.size(), ' ');
            } else {
                out += '\n';
                out.append(kHelpTextColumn, ' ');
            }
            Fill(out, option.Help, kHelpTextColumn, kHelpTextColumn, kHelpColumns);
        }
    }
    out += '\n';
    for (const char* note : kHelpNotes) {
        Fill(out, note, 0, 0, kHelpColumns);
    }
    out += '\n';
    return out + kHelpExample;
}
