/*
 * Turns the renderer's option table into three texts: the --help text, the troff OPTIONS section
 * that is spliced into a manual page template, and a bash completion script. The help text and the
 * manual section both walk RenderOptionTable once per entry of kGroups, so options are grouped,
 * and keep table order within a group. Fill wraps words for both the help text and the troff
 * output. TroffFromMarkup turns the light markup in descriptions (*bold*, _italic_, --name) into
 * troff escapes, checks option names against the table and throws std::runtime_error on bad input.
 * The completion script is three fixed shell fragments around a generated options list and the
 * case arms for the options.
 */
#include "renderoptiondocs.h"

#include "renderoptiontable.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace {

// Order of the sections in both --help and the manual page; an option whose group is not listed
// here appears in neither.
constexpr RenderOptionGroup kGroups[] = {RenderOptionGroup::View, RenderOptionGroup::Make,
                                         RenderOptionGroup::Movie, RenderOptionGroup::Keyframes,
                                         RenderOptionGroup::Messages};

// Each wrapper casts to unsigned char first, because passing a negative char (a byte of 0x80 or
// more) to the <cctype> functions is undefined.
bool IsAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool IsAlpha(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsUpper(char c) {
    return std::isupper(static_cast<unsigned char>(c)) != 0;
}

// Splits on runs of whitespace, so leading, trailing and repeated spaces give no empty words: "  a
// b " gives {"a", "b"}. The views point into `text`, which must outlive the result.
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
        // A word moves to a new line only when the line already holds one, so a word wider than
        // `width`, or one starting past it, still lands on the current line. Example: width 20,
        // column 15, words "abc def": "abc" ends at column 18, then 18 + 1 + 3 = 22 > 20, so "def"
        // starts a new indented line.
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
    // Always ends with a newline, so empty text still adds one empty line.
    out += '\n';
}

// --- --help ---

// Where an option's help starts; a longer option name has it on a line of
// its own.
constexpr size_t kHelpTextColumn = 26;

// Builds e.g. "  -o, --output FILE"; the short form is added only when Short is nonzero, and the
// placeholder only when the option takes a value.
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

// --- the manual page ---

// Every "-" of an option's name is a minus sign, so that a name copied from
// the page is typed as it should be.
std::string TroffDashes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

// A placeholder: its capitals (FILE, W, START) stand for what the user
// types, in italics; the rest (".avi", "x", ":") is typed as it is, in bold.
std::string TroffPlaceholder(std::string_view value) {
    std::string out;
    // Starting at 0 forces a font escape before the first character. Example: "FILE.avi" gives
    // "\fIFILE\fB.avi\fR".
    int font = 0; // 'I', 'B' or none yet
    for (const char c : value) {
        const int wanted = IsUpper(c) ? 'I' : 'B';
        if (wanted != font) {
            out += wanted == 'I' ? "\\fI" : "\\fB";
            font = wanted;
        }
        // Each character goes through TroffDashes, so a "-" in a placeholder becomes a minus sign.
        out += TroffDashes(std::string_view(&c, 1));
    }
    // The closing \fR returns to roman, so text after the placeholder is not left in its last
    // font.
    return out + "\\fR";
}

// The tag line of a .TP paragraph, e.g. "\fB\-o\fR, \fB\-\-output\fR \fIFILE\fR".
std::string TroffTag(const RenderOption& option) {
    std::string tag;
    if (option.Short) {
        tag += "\\fB\\-";
        tag += option.Short;
        tag += "\\fR, ";
    }
    tag += "\\fB\\-\\-" + TroffDashes(option.Name) + "\\fR";
    if (option.TakesValue()) {
        tag += ' ' + TroffPlaceholder(option.Value);
    }
    return tag;
}

// troff lines of at most 78 characters; none starts with a control
// character.
std::string TroffLines(std::string_view text) {
    std::string filled;
    Fill(filled, text, 0, 0, 78);
    std::string out;
    size_t start = 0;
    // Fill ends every line, the last one included, with '\n', so find always succeeds inside this
    // loop.
    while (start < filled.size()) {
        const size_t end = filled.find('\n', start);
        const std::string_view line(filled.data() + start, end - start);
        // troff reads a line starting with '.' or '\'' as a request; the zero-width \& in front
        // keeps it as text.
        if (!line.empty() && (line.front() == '.' || line.front() == '\'')) {
            out += "\\&";
        }
        out += line;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// A --help text as the manual page's sentence.
std::string SentenceOf(std::string_view help) {
    // "sets the size" becomes "Sets the size."; an empty text stays empty and gets no period.
    std::string text(help);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (text.back() != '.') {
            text += '.';
        }
    }
    return text;
}

// --- the bash completion ---

// "png jpg" as an extglob alternative that takes either case: "[Pp][Nn][Gg]|...".
std::string ExtensionPattern(std::string_view extensions) {
    // Example: "png jpg" gives "[Pp][Nn][Gg]|[Jj][Pp][Gg]"; characters other than letters, such as
    // digits, are copied as they are. Empty input gives an empty pattern, which
    // _mandelbrot_render_files takes as any file.
    std::string pattern;
    for (const std::string_view extension : Words(extensions)) {
        if (!pattern.empty()) {
            pattern += '|';
        }
        for (const char c : extension) {
            if (IsAlpha(c)) {
                pattern += '[';
                pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                pattern += ']';
            } else {
                pattern += c;
            }
        }
    }
    return pattern;
}

// The words an option is typed as: "-o|--output".
std::string CasePattern(const RenderOption& option) {
    // Used as a bash case pattern; an option without a short form gives just "--size".
    std::string pattern;
    if (option.Short) {
        pattern += '-';
        pattern += option.Short;
        pattern += '|';
    }
    return pattern + "--" + option.Name;
}

// Must be followed by the "local options=" line, kCompletionBody, the case arms and
// kCompletionTail, in that order, as RenderBashCompletion joins them.
constexpr const char* kCompletionHead =
    R"sh(# bash completion for mandelbrot-render                   -*- shell-script -*-
# Made from the renderer's option table when the program was built.

# Files with one of the extensions $1 (an extglob alternative; empty: any
# file), and folders to look into.
_mandelbrot_render_files()
{
    local IFS=$'\n' extglob
    extglob=$(shopt -p extglob)
    shopt -s extglob
    if [[ -n $1 ]]; then
        COMPREPLY+=($(compgen -f -X "!*.@($1)" -- "$cur") $(compgen -d -- "$cur"))
    else
        COMPREPLY+=($(compgen -f -- "$cur"))
    fi
    eval "$extglob"
    compopt -o filenames 2>/dev/null || :
}

_mandelbrot_render_dirs()
{
    local IFS=$'\n'
    COMPREPLY+=($(compgen -d -- "$cur"))
    compopt -o filenames 2>/dev/null || :
}

# The first word of each line the renderer ($1) prints when asked $2.
_mandelbrot_render_ask()
{
    local program=$1 word rest words=()
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    while read -r word rest; do
        [[ -n $word ]] && words+=("$word")
    done < <("$program" "$2" 2>/dev/null)
    COMPREPLY+=($(compgen -W "${words[*]}" -- "$cur"))
}

_mandelbrot_render()
{
)sh";

// After the options' list, which the function declares.
constexpr const char* kCompletionBody = R"sh(    local cur prev prefix= i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # A value after "=": the word split there ("--size" "=" "3") or, where
    # "=" does not split words, all of it ("--size=3").
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        prefix=$prev=
        cur=${cur#*=}
    fi

    # After "--" every word is a recording.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _mandelbrot_render_files '[Mm][Bb][Ff]'
            return
        fi
    done

    case $prev in
)sh";

// The default arm: the word being completed is not an option's value. A value after "=" whose
// option has no arm of its own gets no candidates.
constexpr const char* kCompletionTail = R"sh(    *)
        # Not a value: an option, or the recording.
        if [[ -n $prefix ]]; then
            return
        fi
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
        else
            _mandelbrot_render_files '[Mm][Bb][Ff]'
        fi
        return
        ;;
    esac
    # A value typed after "=" in the same word keeps its option.
    if [[ -n $prefix ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    fi
} &&
    complete -F _mandelbrot_render mandelbrot-render

# ex: filetype=sh
)sh";

} // namespace

// Each option's help sits in a column from kHelpTextColumn to kHelpColumns, and every paragraph is
// wrapped by Fill.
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
            // The name plus at least two spaces must fit before the help column. Otherwise the
            // help starts on the next line. Example: "  -o, --output FILE" has 19 characters and
            // is padded with 7 spaces; a 25-character name gets a line of its own, since 27 > 26.
            if (name.size() + 2 <= kHelpTextColumn) {
                out.append(kHelpTextColumn - name.size(), ' ');
            } else {
                out += '\n';
                out.append(kHelpTextColumn, ' ');
            }
            // Starting at column 26 and indenting later lines by 26 keeps all of an option's help
            // in one column.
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

std::string TroffFromMarkup(std::string_view s) {
    std::string out;
    bool bold = false, italic = false;
    const auto fail = [&](const std::string& why) {
        throw std::runtime_error(why + " in \"" + std::string(s) + "\"");
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Outside the text counts as a space, so markup may open at the very start and close at
        // the very end.
        const char prev = i > 0 ? s[i - 1] : ' ';
        const char next = i + 1 < s.size() ? s[i + 1] : ' ';
        // *bold* and _italic_ open before a word and close after one, so
        // that psChromatic64_Soft keeps its "_".
        if ((c == '*' && !italic) || (c == '_' && !bold)) {
            // Only the marker not already open can toggle here: inside *bold* an "_" is literal,
            // and inside _italic_ a "*" is. A marker that neither opens nor closes falls through
            // and is written as it is.
            bool& on = c == '*' ? bold : italic;
            if (!on && !IsAlnum(prev) && !IsSpace(next)) {
                on = true;
                out += c == '*' ? "\\fB" : "\\fI";
                continue;
            }
            if (on && !IsAlnum(next) && !IsSpace(prev)) {
                on = false;
                out += "\\fR";
                continue;
            }
        }
        // --name: an option, in bold.
        if (c == '-' && !bold && !italic && next == '-' && i + 2 < s.size() && IsAlpha(s[i + 2]) &&
            !IsAlnum(prev)) {
            // s[i + 2] is a letter, so the scan takes at least one character and `end` is at least
            // i + 3.
            size_t end = i + 2;
            while (end < s.size() && (IsAlnum(s[end]) || s[end] == '-')) {
                ++end;
            }
            // Trailing hyphens are not part of the name: in "--size--" the name is "size" and the
            // hyphens are written as text.
            while (s[end - 1] == '-') {
                --end;
            }
            const std::string_view name = s.substr(i + 2, end - i - 2);
            const RenderOption* option = FindRenderOption(name);
            // Anything but an exact match with the found option's Name is refused, so the page
            // only names options that exist.
            if (!option || name != option->Name) {
                fail("--" + std::string(name) + " is no option");
            }
            out += "\\fB\\-\\-" + TroffDashes(name) + "\\fR";
            // Set to the name's last character, because the loop's ++i then moves past it.
            i = end - 1;
            continue;
        }
        switch (c) {
        case '-':
            // A hyphen only inside a word ("zero-padded"); a minus sign in
            // numbers, names and whatever is typed.
            out += !bold && IsAlpha(prev) && IsAlpha(next) ? "-" : "\\-";
            break;
        case '\\':
            // A literal backslash becomes \e so troff does not read it as the start of an escape.
            out += "\\e";
            break;
        case '"':
            // An opening quote after a space, after "(" or at the start of the text, and a closing
            // quote everywhere else.
            out += IsSpace(prev) || prev == '(' ? "\\(lq" : "\\(rq";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x80) {
                // Kept ASCII, as man pages are read on every terminal.
                if (s.substr(i, 2) == "\xc3\x97") {
                    out += "\\(mu";
                    ++i;
                    break;
                }
                fail("a character other than ASCII and \"\xc3\x97\"");
            }
            out += c;
        }
    }
    // Markup must be closed within the same text; it cannot run across options.
    if (bold || italic) {
        fail(bold ? "*bold* not closed" : "_italic_ not closed");
    }
    // The converted text is wrapped into troff lines of at most 78 characters.
    return TroffLines(out);
}

// Each group becomes a .SS subsection and each option a .TP paragraph: the tag line, then the
// Description if it is set, else the --help text made into a sentence.
std::string RenderManualOptions() {
    std::string out;
    for (const RenderOptionGroup group : kGroups) {
        out += ".SS ";
        out += RenderGroupManualTitle(group);
        out += '\n';
        for (const RenderOption& option : RenderOptionTable()) {
            if (option.Group != group) {
                continue;
            }
            out += ".TP\n" + TroffTag(option) + '\n';
            out += TroffFromMarkup(option.Description ? std::string(option.Description)
                                                      : SentenceOf(option.Help));
        }
    }
    return out;
}

// Lines are split on '\n' and each is written back with a newline, so a template without a final
// newline gains one. The marker must be a whole line, matched exactly.
std::string RenderManualPage(std::string_view pageTemplate) {
    std::string out;
    int markers = 0;
    size_t start = 0;
    while (start < pageTemplate.size()) {
        size_t end = pageTemplate.find('\n', start);
        if (end == std::string_view::npos) {
            end = pageTemplate.size();
        }
        const std::string_view line = pageTemplate.substr(start, end - start);
        if (line == kManualOptionsMarker) {
            ++markers;
            out += RenderManualOptions();
        } else {
            out += line;
            out += '\n';
        }
        // Past the last '\n', start becomes the size and the loop ends, so a final newline adds no
        // extra empty line.
        start = end + 1;
    }
    // Checked after the whole template is read, so a template with no marker or with several
    // markers produces no page.
    if (markers != 1) {
        throw std::runtime_error("the manual page's template has " + std::to_string(markers) +
                                 " lines \"" + std::string(kManualOptionsMarker) +
                                 "\" where the options go; it needs one");
    }
    return out;
}

std::string RenderBashCompletion() {
    std::string options;
    for (const RenderOption& option : RenderOptionTable()) {
        // All long names come first, then the short ones: e.g. "--size --output -o".
        options += options.empty() ? "--" : " --";
        options += option.Name;
    }
    for (const RenderOption& option : RenderOptionTable()) {
        if (option.Short) {
            options += " -";
            options += option.Short;
        }
    }
    // Options whose values the shell cannot guess share one arm.
    std::string free;
    std::string arms;
    for (const RenderOption& option : RenderOptionTable()) {
        std::string action;
        // Options without a value need no arm. Text options share one empty arm, which leaves
        // COMPREPLY empty, so nothing is offered for their values.
        switch (option.Kind) {
        case RenderValueKind::None:
            continue;
        case RenderValueKind::Text:
            free += (free.empty() ? "" : "|") + CasePattern(option);
            continue;
        case RenderValueKind::File:
            // For File options, Choices holds the extensions; when it is null the pattern is empty
            // and any file is offered.
            action = "_mandelbrot_render_files '" +
                     ExtensionPattern(option.Choices ? option.Choices : "") + "'";
            break;
        case RenderValueKind::Directory:
            action = "_mandelbrot_render_dirs";
            break;
        case RenderValueKind::Palette:
            // In a completion function, bash passes the command being completed as $1, so the
            // helper asks the same program for its list.
            action = "_mandelbrot_render_ask \"$1\" --list-palettes";
            break;
        case RenderValueKind::Codec:
            action = "_mandelbrot_render_ask \"$1\" --list-codecs";
            break;
        case RenderValueKind::Choice:
            // The Choices words go inside single quotes in the script, and compgen -W offers them.
            action = "COMPREPLY=($(compgen -W '" + std::string(option.Choices) + "' -- \"$cur\"))";
            break;
        }
        // Example arm: "    -o|--output)", then the action, then ";;", each on its own line.
        arms += "    " + CasePattern(option) + ")\n        " + action + "\n        ;;\n";
    }
    if (!free.empty()) {
        arms += "    " + free + ")\n        ;;\n";
    }
    // The order matters: the head opens the function, "options" is declared before the body uses
    // it, the body opens the case, and the tail adds the default arm and closes the case and the
    // function.
    return kCompletionHead + ("    local options='" + options + "'\n") + kCompletionBody + arms +
           kCompletionTail;
}
