/*
 * One compile-time table of the headless renderer's command-line options, kept in the order the
 * help text and manual page list them, with each entry giving a long name, a one-letter short name
 * or 0, a value placeholder or nullptr for a flag, its group, its value kind, a space-separated
 * list of accepted words or file extensions where the kind needs one, a one-line help text and a
 * longer manual-page text. RenderOptionTable hands out the whole table, FindRenderOption looks one
 * entry up by name, and the two title functions give each group its heading for --help and for the
 * manual. The table's order governs only these listings; the parser reads values in an order of
 * its own.
 */
#include "renderoptiontable.h"

#include <array>

namespace {

using G = RenderOptionGroup;
using K = RenderValueKind;

// In the order --help and the manual page list them. The parser reads the
// values in an order of its own (renderoptions.cpp).
constexpr std::array kOptions = {
    // --- the view ---
    RenderOption{"size", 0, "WxH", G::View, K::Text, nullptr,
                 "picture size in pixels, 2x2 to 32768x32768 (default 640x480); above 8192 a "
                 "side the still is computed in tiles and written as a PNG strip by strip "
                 "(-o FILE.png)",
                 "Picture size in pixels, 2x2 to 32768x32768 (default 640x480). Above 8192 a side "
                 "the still is computed in tiles and written as a PNG strip by strip (*-o* "
                 "_FILE_*.png*), from the options' view alone."},
    RenderOption{"supersample", 0, "N", G::View, K::Text, nullptr,
                 "N = 2..4: each pixel the average of N x N computed ones (anti-aliasing); the "
                 "computed size, N times --size, is at most 32768 a side for a still and 8192 for "
                 "a movie",
                 "_N_ = 2..4: each pixel the average of _N_ x _N_ computed ones. For a still (a "
                 "PNG; the computed size, _N_ times --size, at most 32768 a side) or the frames of "
                 "a movie (computed size at most 8192 a side)."},
    RenderOption{"center", 0, "X,Y", G::View, K::Text, nullptr,
                 "centre of the view in the complex plane (default -0.5,0), with as many digits "
                 "as a deep view needs (up to 100000)",
                 "Centre of the view in the complex plane (default -0.5,0), with every digit given "
                 "(up to 100000 significant digits): a deep view's centre has hundreds."},
    RenderOption{"width", 0, "W", G::View, K::Text, nullptr,
                 "width of the view in the complex plane (default 16/3), down to about 1e-96000",
                 "Width of the view in the complex plane (default 16/3), with any exponent down to "
                 "about 1e-96000."},
    RenderOption{"nearest-minibrot", 0, nullptr, G::View, K::None, nullptr,
                 "first move the view to the nearest minibrot: the small copy of the set of lowest "
                 "period near the view's centre, shown as the whole set's view shows the set, "
                 "with MaxIter at least a hundred periods; its period and place are printed on "
                 "standard error",
                 "First move the view to the nearest minibrot: the small copy of the set of lowest "
                 "period near the view's centre (its nucleus found by Newton's method), shown as "
                 "the whole set's view shows the set. MaxIter rises to a hundred periods where it "
                 "is lower. The period and the place are printed on standard error."},
    RenderOption{"maxiter", 0, "N", G::View, K::Text, nullptr,
                 "iteration limit, 1..2147483647 (default 255)",
                 "Iteration limit, 1 to 2147483647 (default 255)."},
    RenderOption{"compute", 0, "MODE", G::View, K::Choice,
                 "auto integer double extended perturbation",
                 "auto | integer | double | extended | perturbation (default auto: perturbation "
                 "where 80 bits are too few)",
                 "*auto*, *integer*, *double*, *extended* or *perturbation* (default auto). "
                 "Perturbation iterates each pixel's difference from one reference orbit computed "
                 "in arbitrary precision (MPFR); auto chooses it where 80-bit numbers no longer "
                 "tell the view's pixels apart."},
    RenderOption{"plain-perturbation", 0, nullptr, G::View, K::None, nullptr,
                 "iterate every point step by step against a reference at the centre: no merged "
                 "steps, interior detection or nucleus (slow; to compare the fast path's counts "
                 "with)",
                 "Perturbation without its short cuts: every point is iterated step by step "
                 "against one reference orbit at the view's centre, with no merged steps, no "
                 "interior detection and no nucleus as reference. Slow; it gives the counts to "
                 "compare the fast path's with. A keyframe series records it in its manifest."},
    RenderOption{"palette", 0, "NAME", G::View, K::Palette, nullptr,
                 "a palette of --list-palettes (default psDefault)",
                 "A palette of --list-palettes, such as *psChromatic64_Soft* (default "
                 "*psDefault*)."},
    RenderOption{"smooth", 0, nullptr, G::View, K::None, nullptr,
                 "smooth colours: a continuous escape value blended along the palette instead of "
                 "one colour a count",
                 "Smooth colours: each point outside the set gets a continuous escape value, "
                 "blended between the two palette entries it falls between, instead of one colour "
                 "a count."},
    RenderOption{"palette-offset", 0, "X", G::View, K::Text, nullptr,
                 "with --smooth: shift the colours X entries along the palette (default 0)",
                 "With --smooth: shift the colours _X_ palette entries along (default 0)."},
    RenderOption{"palette-density", 0, "X", G::View, K::Text, nullptr,
                 "with --smooth: palette entries a count, above 0 (default 1)",
                 "With --smooth: palette entries a count, above 0 (default 1)."},
    RenderOption{"auto-maxiter", 0, nullptr, G::View, K::None, nullptr,
                 "let the iteration limit follow the pictures as the window does",
                 "Let the iteration limit follow the pictures, as in the window. With "
                 "--keyframes: keyframe 0 gets --maxiter, a wider one that limit times the ratio "
                 "of its doublings of magnification over the Home view to keyframe 0's (rounded "
                 "up), never fewer than 255; without it every keyframe gets --maxiter."},
    RenderOption{"threads", 0, "N", G::View, K::Text, nullptr,
                 "number of workers, 1..64 (default: one per core)",
                 "Number of workers, 1..64 (default: one per core)."},

    // --- what to make ---
    RenderOption{"output", 'o', "FILE", G::Make, K::File, "bmp jpg jpeg png",
                 "write the finished picture: .bmp, .jpg/.jpeg or .png; \"-\" writes it to "
                 "standard output",
                 "Write the finished picture: a *.bmp*, *.jpg*/*.jpeg* or *.png* file. *-o -* "
                 "writes it to standard output, and nothing else goes there: --stats and "
                 "--print-view are refused with it."},
    RenderOption{"format", 0, "FMT", G::Make, K::Choice, "bmp jpg jpeg png",
                 "bmp | jpg | jpeg | png: the picture's format for -o - (default png) and for a "
                 "FILE whose extension names no format",
                 "*bmp*, *jpg*, *jpeg* or *png*: the picture's format for *-o -* (default png) and "
                 "for a _FILE_ whose extension names none of these. With a known extension it "
                 "must agree with it."},
    RenderOption{"iterations", 0, "FILE.npy", G::Make, K::File, "npy",
                 "write each pixel's escape count as a NumPy array (int32, rows x columns, -1 "
                 "where the point did not escape; in views narrower than 5, a block filled by "
                 "guessing has the count of its outline's last point, whose colour it has)",
                 "Write each pixel's escape count, the count its colour comes from, as a NumPy "
                 "array: format 1.0, dtype *<i4*, shape (height, width), row 0 the picture's top "
                 "row, -1 for a point that did not escape (it reached the iteration limit or its "
                 "orbit was found periodic). Views narrower than 5 are computed with rectangle "
                 "guessing: a block it fills takes the count of its outline's last point, as it "
                 "takes that point's colour. An earlier file of that name is replaced only by a "
                 "complete new one. Not with a movie."},
    RenderOption{"stats", 0, nullptr, G::Make, K::None, nullptr,
                 "print the picture's figures as one JSON object",
                 "Print the picture's figures as one JSON object. *MinIteration* is *null* when no "
                 "point escaped."},
    RenderOption{"print-view", 0, nullptr, G::Make, K::None, nullptr,
                 "print the five recording lines of the final view",
                 "Print the five recording lines of the final view (after --stats)."},
    RenderOption{"zoom-out-movie", 0, "FILE.avi", G::Make, K::File, "avi",
                 "zoom out from the view until the whole set is in sight, one frame per picture",
                 "Zoom out from the view (or the recording's last view) until the whole set is in "
                 "sight, one frame per picture."},
    RenderOption{"movie", 0, "FILE.avi", G::Make, K::File, "avi",
                 "play the recording into a movie, each \"Zoom\" a progressive zoom",
                 "Play the recording into a movie; each *Zoom* becomes a progressive zoom. With "
                 "--assemble, the movie of the keyframes."},

    // --- movies ---
    RenderOption{"codec", 0, "FOURCC", G::Movie, K::Codec, nullptr,
                 "compress the movie with this encoder (default: uncompressed)",
                 "Compress the movie with an encoder of --list-codecs, for example *MJPG* "
                 "(default: uncompressed). Only with a movie."},
    RenderOption{"quality", 0, "Q", G::Movie, K::Text, nullptr,
                 "compression quality 0..10000 (default 7500)",
                 "Compression quality 0..10000 (default 7500). Only with a movie."},
    RenderOption{"frame-time", 0, "MS", G::Movie, K::Text, nullptr,
                 "duration of one frame, 1..2000 ms (default 20: 50 frames/s)",
                 "Duration of one frame, 1..2000 ms (default 20, that is 50 frames per second)."},
    RenderOption{"zoom-rate", 0, "R", G::Movie, K::Text, nullptr,
                 "zoom step of the progressive zooms of --movie, above 1, at most 1,000,000 "
                 "pictures a zoom step (default 1.01)",
                 "Zoom step of the progressive zooms of --movie, above 1, and close enough to 1 "
                 "that one zoom step takes at most 1,000,000 pictures (default 1.01)."},

    // --- keyframe series and their movies ---
    RenderOption{"keyframes", 0, "DIR", G::Keyframes, K::Directory, nullptr,
                 "render the view (--center, --width) and the same centre ever wider, until the "
                 "whole set is in view, into DIR as keyframe-00000.png, ... with a manifest.json; "
                 "keyframes already there are kept; with --auto-maxiter MaxIter falls with the "
                 "logarithm of the width, to 255 for the whole set",
                 "Render a keyframe series into the folder _DIR_ (created if needed): keyframe 0 "
                 "is the view of --center and --width (both required), keyframe _k_ the same "
                 "centre at that width times _F_^_k_. The series ends with the first keyframe "
                 "whose view holds the whole Home view (the whole set as the window's Home command "
                 "shows it at that size). Each keyframe is a PNG file, _keyframe-00000.png_, "
                 "_keyframe-00001.png_, ... (zero-padded to five digits, or to the digits of the "
                 "count), beside a _manifest.json_ that holds the centre and width as typed, the "
                 "factor, size, compute mode, colours, program version and, for each keyframe, its "
                 "file, width and MaxIter. Every file is written under a temporary name in the "
                 "same folder and renamed into place when complete. A keyframe already there "
                 "whole is skipped, so the same command resumes an interrupted series. The "
                 "manifest is written by the first process; any later one must be started with "
                 "the same options, or it stops with status 1 naming the first value that "
                 "differs. Not with a recording, a movie, *-o*, --iterations, --stats, "
                 "--print-view or --supersample."},
    RenderOption{"keyframe-factor", 0, "F", G::Keyframes, K::Text, nullptr,
                 "each keyframe F times wider, 2..32 (default 2)",
                 "Each keyframe _F_ times wider than the one before, a whole number from 2 to 32 "
                 "(default 2)."},
    RenderOption{"keyframe-iterations", 0, nullptr, G::Keyframes, K::None, nullptr,
                 "an iteration map beside each keyframe (.npy)",
                 "Write each keyframe's iteration map beside it (_keyframe-00000.npy_), as "
                 "--iterations writes one."},
    RenderOption{"range", 0, "START:END", G::Keyframes, K::Text, nullptr,
                 "render only keyframes START to END (both included)",
                 "Render only keyframes _START_ to _END_, both included. A range past the end of "
                 "the series is a usage error (status 2)."},
    RenderOption{"count-only", 0, nullptr, G::Keyframes, K::None, nullptr,
                 "write the manifest and print the number of keyframes",
                 "Write or check the manifest, print the number of keyframes and render nothing."},
    RenderOption{"assemble", 0, "DIR", G::Keyframes, K::Directory, nullptr,
                 "make the --movie FILE.avi of DIR's keyframes, zooming in",
                 "Make the movie --movie _FILE.avi_ of the keyframes in _DIR_: a steady zoom from "
                 "the last keyframe in to keyframe 0. A frame between two keyframes is the "
                 "narrower one scaled down over the wider one scaled up, so no picture is enlarged "
                 "by more than the keyframe factor. The movie has round(doublings × _S_ × 1000 / "
                 "_MS_) + 1 frames of --frame-time _MS_ each; its first and last frames, and every "
                 "frame at a keyframe's width, are keyframes exactly. With --frame-time, --codec, "
                 "--quality and --progress; the size, view and colours are the keyframes', and "
                 "the options that set them are refused. Missing or unreadable keyframes are "
                 "refused (status 1) by name; the movie is written whole or not at all."},
    RenderOption{"seconds-per-doubling", 0, "S", G::Keyframes, K::Text, nullptr,
                 "movie time for each doubling of the width (default 1)",
                 "With --assemble: the movie's time for each doubling of the width, above 0, at "
                 "most 3600 (default 1)."},
    RenderOption{"reverse", 0, nullptr, G::Keyframes, K::None, nullptr,
                 "with --assemble: zoom out instead of in",
                 "With --assemble: zoom out, from keyframe 0 to the whole set."},

    // --- messages and questions ---
    RenderOption{"progress", 0, nullptr, G::Messages, K::None, nullptr,
                 "a progress line on standard error even when it is no terminal",
                 "Show the progress line even when standard error is not a terminal."},
    RenderOption{"quiet", 'q', nullptr, G::Messages, K::None, nullptr,
                 "no progress line and no line about the movie's format",
                 "No progress line, and no line about the movie's format."},
    RenderOption{"list-palettes", 0, nullptr, G::Messages, K::None, nullptr,
                 "print the palette names and exit",
                 "Print the palette names, one a line, and exit."},
    RenderOption{"list-codecs", 0, nullptr, G::Messages, K::None, nullptr,
                 "print the encoders a movie of --size at --frame-time can use and exit",
                 "Print the encoders that can write a movie of --size at --frame-time (defaults "
                 "640x480 at 20 ms), one \"_CODE encoder_\" a line, and exit. Without the FFmpeg "
                 "libraries the list is empty and standard error says why; the status is 0."},
    RenderOption{"version", 0, nullptr, G::Messages, K::None, nullptr,
                 "print the versions of the program, Qt and FFmpeg and exit",
                 "Print the versions of the program, of Qt and of the FFmpeg libraries found (or "
                 "why none were), and exit."},
    RenderOption{"help", 'h', nullptr, G::Messages, K::None, nullptr, "show this text and exit",
                 "Print the option list and exit."},
};

} // namespace

// The span views the static constexpr array directly, so it and every pointer taken from it stay
// valid for the whole run and need no freeing. Entries of one group sit together in the array, in
// the order View, Make, Movie, Keyframes, Messages. A listing that walks the span in order and
// prints a heading whenever the group changes therefore prints each group's heading once.
std::span<const RenderOption> RenderOptionTable() {
    // The array converts to a span of const elements over all its entries. Its size is fixed when
    // the program is built, so adding an option means adding a table entry and nothing here.
    return kOptions;
}

// Looks up one option by the name as typed, without its leading dashes: "output" and "o" both find
// the -o/--output entry, but "--output" finds nothing, since no stored name starts with a dash.
// The comparison is exact and case-sensitive, and nothing is trimmed. The result points into the
// static table; nullptr means no option of that name, which callers must check before using it.
const RenderOption* FindRenderOption(std::string_view name) {
    // A linear scan over the entries in table order; the table is small, so no index or map is
    // kept. If two entries could match the same name, the earlier one would win.
    for (const RenderOption& option : kOptions) {
        // Every stored long name is longer than one character, so a one-character name can only
        // match through the short-name test. Only output ('o'), quiet ('q') and help ('h') have a
        // short name; the others hold 0 there. For example, "q" fails the name test against
        // "quiet" but equals its Short and is returned, while "x" matches nothing and the loop
        // ends.
        if (name == option.Name || (name.size() == 1 && name[0] == option.Short)) {
            // The address of the loop's reference is the array element itself, not a copy, so it
            // outlives this call.
            return &option;
        }
    }
    // An unknown name, including an empty one, ends here. The caller decides how to report it, for
    // example as a usage error.
    return nullptr;
}

// The heading printed above each group in --help. These headings end with a colon because each one
// introduces an indented list of options in plain text.
const char* RenderGroupHelpTitle(RenderOptionGroup group) {
    // The switch names all five groups and has no default, so a compiler can warn when a new group
    // is added without a heading here and in RenderGroupManualTitle.
    switch (group) {
    case G::View:
        return "The view:";
    case G::Make:
        // The heading tells the reader that the options of this group are outputs, and that a
        // command must ask for at least one of them.
        return "What to make (at least one):";
    case G::Movie:
        return "Movies:";
    case G::Keyframes:
        // W here is --width and F is --keyframe-factor: keyframe k's width is W times F to the
        // power k, as the keyframes option's manual text describes.
        return "Keyframes (a deep zoom's movie from pictures at widths W, W*F, W*F^2, ...):";
    case G::Messages:
        return "Messages:";
    }
    // This is reached only for a value outside the five named groups, such as an integer cast to
    // the enum. The empty string keeps the result a valid C string, and the function never falls
    // off its end.
    return "";
}

// The section title for the same group in the manual page. The titles are plain headings without a
// trailing colon and are sometimes longer than the help titles. For example, Messages becomes
// "Messages and questions", because the options that print a list or version and then exit belong
// to that group.
const char* RenderGroupManualTitle(RenderOptionGroup group) {
    // These are the same five cases as RenderGroupHelpTitle, so the two functions must be changed
    // together when a group is added or renamed.
    switch (group) {
    case G::View:
        return "The view";
    case G::Make:
        return "What to make";
    case G::Movie:
        return "Movies";
    case G::Keyframes:
        // The title names the movies as well because --assemble, --seconds-per-doubling and
        // --reverse, which turn a series into a movie, belong to the Keyframes group and not to
        // Movies.
        return "Keyframe series and their movies";
    case G::Messages:
        return "Messages and questions";
    }
    // As in the help title function, an out-of-range group gets an empty title rather than a null
    // pointer, so a caller that prints the result never dereferences null.
    return "";
}
