// The renderer's option table and everything made from it: the parser takes
// every option in each of its spellings, --help fits a terminal, the manual
// page and the README name exactly the table's options, and the bash
// completion offers what each option takes.
#include "dstypes.h"
#include "imageexport.h"
#include "renderoptiondocs.h"
#include "renderoptions.h"
#include "renderoptiontable.h"
#include "renderprocess.h"

#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <stdexcept>

// A failure shows the text, not its bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Splits on newlines only; text ending in a newline gives an empty last element, which the
// callers' checks tolerate.
QStringList Lines(const QString& text) {
    return text.split(QLatin1Char('\n'));
}

// Returns empty text on any open failure; the tests assert against that before using the text.
QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// "--name" for every option, and "-x" for those with a short name.
QSet<QString> TableNames() {
    QSet<QString> names;
    for (const RenderOption& option : RenderOptionTable()) {
        names << QStringLiteral("--") + QLatin1String(option.Name);
        // A zero Short means the option has no short name.
        if (option.Short) {
            names << QStringLiteral("-") + QLatin1Char(option.Short);
        }
    }
    return names;
}

// Sets have no order; sorting gives stable comparisons and readable lists in failure messages.
QStringList Sorted(QSet<QString> set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// --- the table itself ---

TEST(RenderOptionTable, NamesAreUniqueAndWellFormed) {
    QSet<QString> seen;
    // Lowercase words of letters and digits joined by single hyphens, starting with a letter:
    // "keyframe-factor" passes, while "Keyframe", "-x" and "a--b" do not.
    const QRegularExpression longName(QStringLiteral("^[a-z][a-z0-9]*(-[a-z0-9]+)*$"));
    for (const RenderOption& option : RenderOptionTable()) {
        const QString name = QLatin1String(option.Name);
        EXPECT_TRUE(longName.match(name).hasMatch()) << option.Name;
        EXPECT_FALSE(seen.contains(name)) << "twice: " << option.Name;
        seen << name;
        if (option.Short) {
            const QString letter(QLatin1Char(option.Short));
            EXPECT_TRUE(letter.at(0).isLetter()) << option.Name;
            // Short letters go into the same set as long names, so a one-letter long name equal to
            // a short name is caught too.
            EXPECT_FALSE(seen.contains(letter)) << "short name twice: " << option.Short;
            seen << letter;
        }
        // A flag has nothing to complete; a value always has a placeholder.
        EXPECT_EQ(option.TakesValue(), option.Kind != RenderValueKind::None) << option.Name;
        // Words to offer for a choice; a file's extensions, if any.
        if (option.Kind == RenderValueKind::Choice) {
            // A choice option must carry the words that are offered for it.
            EXPECT_NE(option.Choices, nullptr) << option.Name;
        } else if (option.Kind != RenderValueKind::File) {
            // Only choice and file options may carry Choices; for a file option it holds the
            // extensions, if any.
            EXPECT_EQ(option.Choices, nullptr) << option.Name;
        }
        // Every option needs non-empty help text.
        EXPECT_NE(std::string(option.Help), "") << option.Name;
    }
}

// What the parser made of a command line: every field of the options, or
// the usage error.
QString Outcome(const QStringList& args) {
    RenderOptions o;
    try {
        // A UsageError is turned into text, so a refusal compares as one more outcome instead of
        // failing the test.
        o = ParseRenderOptions(args);
    } catch (const UsageError& e) {
        return QStringLiteral("usage error: ") + e.Message;
    }
    // An unset big number prints "none"; a set one prints the text it was parsed from, so values
    // compare by spelling, not by parsed value.
    const auto big = [](const std::optional<TBigFloat>& v, const QString& text) {
        return v ? QStringLiteral("(%1)").arg(text) : QStringLiteral("none");
    };
    QStringList f;
    // Every parsed field joins the string, so an option that changes any of them changes the
    // outcome; a field left out here would make its option look ineffective.
    f << QString::number(o.Width) << QString::number(o.Height) << big(o.CenterX, o.CenterXText)
      << big(o.CenterY, o.CenterYText) << big(o.ViewWidth, o.WidthText)
      << QString::number(o.MaxIter) << QString::number(o.Compute) << QString::number(o.Palette)
      << QString::number(o.Smooth) << QString::number(o.PaletteOffset)
      << QString::number(o.PaletteDensity) << QString::number(o.Supersample) << o.Output << o.Format
      << o.Iterations << QString::number(o.Stats) << QString::number(o.PrintView)
      << QString::number(o.AutoMaxIter) << QString::number(o.PlainPerturbation)
      << QString::number(o.NearestMinibrot) << o.Recording << o.ZoomOutMovie << o.Movie << o.Codec
      << QString::number(o.Quality) << QString::number(o.FrameTime) << QString::number(o.ZoomRate)
      << QString::number(o.Quiet) << QString::number(o.Progress) << QString::number(o.Threads)
      << QString::number(o.Help) << QString::number(o.Version) << QString::number(o.ListPalettes)
      << QString::number(o.ListCodecs) << o.KeyframesDir << QString::number(o.KeyframeFactor)
      << QString::number(o.KeyframeIterations)
      << (o.Range ? QStringLiteral("%1:%2").arg(o.Range->first).arg(o.Range->second)
                  : QStringLiteral("all"))
      << QString::number(o.CountOnly) << o.AssembleDir << QString::number(o.SecondsPerDoubling)
      << QString::number(o.Reverse);
    // The '|' separator keeps adjacent values from running together.
    return f.join(QLatin1Char('|'));
}

struct TakesEffectCase {
    const char* Name;
    QStringList Option;  // the option, by its long name, and its value
    QStringList Context; // what it needs to be taken
    // Lets gtest print the case by its name.
    friend std::ostream& operator<<(std::ostream& os, const TakesEffectCase& c) {
        return os << c.Name;
    }
};

// The smallest context for view options: --print-view alone.
const QStringList kShow = {"--print-view"};
// A minimal valid keyframe series, for the options only a series takes.
const QStringList kSeries = {"--keyframes", "k", "--center", "0,0", "--width", "1"};
// A minimal valid assembly, for the options only assembly takes.
const QStringList kAssembly = {"--assemble", "k", "--movie", "m.avi"};

// One case per table option. palette-offset and palette-density need --smooth beside them, codec
// and quality need --zoom-out-movie, and --movie's context starts with r.mbf.
const TakesEffectCase kTakesEffect[] = {
    {"size", {"--size", "4x3"}, kShow},
    {"supersample", {"--supersample", "2"}, {"-o", "x.png"}},
    {"center", {"--center", "0.1,0.2"}, kShow},
    {"width", {"--width", "0.5"}, kShow},
    {"nearest-minibrot", {"--nearest-minibrot"}, kShow},
    {"maxiter", {"--maxiter", "99"}, kShow},
    {"compute", {"--compute", "double"}, kShow},
    {"plain-perturbation", {"--plain-perturbation"}, kShow},
    {"palette", {"--palette", "psChromatic16"}, kShow},
    {"smooth", {"--smooth"}, kShow},
    {"palette-offset", {"--palette-offset", "2"}, {"--smooth", "--print-view"}},
    {"palette-density", {"--palette-density", "2"}, {"--smooth", "--print-view"}},
    {"auto-maxiter", {"--auto-maxiter"}, kShow},
    {"threads", {"--threads", "3"}, kShow},
    {"output", {"--output", "x.png"}, {}},
    {"format", {"--format", "bmp"}, {"-o", "-"}},
    {"iterations", {"--iterations", "m.npy"}, {}},
    {"stats", {"--stats"}, {}},
    {"print-view", {"--print-view"}, {}},
    {"zoom-out-movie", {"--zoom-out-movie", "m.avi"}, {}},
    {"movie", {"--movie", "m.avi"}, {"r.mbf", "--print-view"}},
    {"codec", {"--codec", "MJPG"}, {"--zoom-out-movie", "m.avi"}},
    {"quality", {"--quality", "10"}, {"--zoom-out-movie", "m.avi"}},
    {"frame-time", {"--frame-time", "40"}, kShow},
    {"zoom-rate", {"--zoom-rate", "1.1"}, kShow},
    {"keyframes", {"--keyframes", "k"}, {"--center", "0,0", "--width", "1"}},
    {"keyframe-factor", {"--keyframe-factor", "4"}, kSeries},
    {"keyframe-iterations", {"--keyframe-iterations"}, kSeries},
    {"range", {"--range", "1:2"}, kSeries},
    {"count-only", {"--count-only"}, kSeries},
    {"assemble", {"--assemble", "k"}, {"--movie", "m.avi"}},
    {"seconds-per-doubling", {"--seconds-per-doubling", "2"}, kAssembly},
    {"reverse", {"--reverse"}, kAssembly},
    {"progress", {"--progress"}, kShow},
    {"quiet", {"--quiet"}, kShow},
    {"list-palettes", {"--list-palettes"}, {}},
    {"list-codecs", {"--list-codecs"}, {}},
    {"version", {"--version"}, {}},
    {"help", {"--help"}, {}},
};

// Keeps kTakesEffect complete: a new table option without a case fails here, and the sorted lists
// show its name.
TEST(RenderOptionTable, EveryOptionHasACaseBelow) {
    QSet<QString> cases, table;
    for (const TakesEffectCase& c : kTakesEffect) {
        cases << QLatin1String(c.Name);
    }
    for (const RenderOption& option : RenderOptionTable()) {
        table << QLatin1String(option.Name);
    }
    EXPECT_EQ(Sorted(cases), Sorted(table));
}

class OptionTakesEffect : public ::testing::TestWithParam<TakesEffectCase> {};

// An option the table lists and the parser ignores would be a silent no-op;
// each also means the same in every spelling the parser takes.
TEST_P(OptionTakesEffect, InEverySpelling) {
    const TakesEffectCase& c = GetParam();
    // ASSERT stops the case if the name is not in the table.
    const RenderOption* option = FindRenderOption(c.Name);
    ASSERT_NE(option, nullptr);
    const QString with = Outcome(c.Context + c.Option);
    // The option must change some field compared with the context alone.
    EXPECT_NE(with, Outcome(c.Context)) << "no effect";
    EXPECT_FALSE(with.startsWith("usage error")) << with.toStdString();
    // Before the other options as after them; the value after "=" as in a
    // word of its own; the short name as the long one.
    EXPECT_EQ(Outcome(c.Option + c.Context), with);
    if (option->TakesValue()) {
        // A valued option's case must hold exactly the name and one value.
        ASSERT_EQ(c.Option.size(), 2);
        // "--size=4x3" must parse like "--size 4x3".
        EXPECT_EQ(Outcome(c.Context + QStringList{c.Option[0] + "=" + c.Option[1]}), with);
    }
    if (option->Short) {
        const QString letter = QStringLiteral("-") + QLatin1Char(option->Short);
        QStringList shortly = c.Option;
        // Swaps the long name for the short one, keeping the value as its own word.
        shortly[0] = letter;
        EXPECT_EQ(Outcome(c.Context + shortly), with);
        if (option->TakesValue()) {
            // The value joined to the short letter, as in "-ox.png".
            EXPECT_EQ(Outcome(c.Context + QStringList{letter + c.Option[1]}), with);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OptionTakesEffect, ::testing::ValuesIn(kTakesEffect),
                         [](const auto& info) {
                             std::string name = info.param.Name;
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so hyphens become underscores.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The completion offers the table's words; the parser must take each.
TEST(RenderOptionTable, ChoicesAreWhatTheParserTakes) {
    // Choices is one space-separated string of the words that are offered.
    const QStringList modes =
        QString::fromLatin1(FindRenderOption("compute")->Choices).split(QLatin1Char(' '));
    const QMetaEnum meta = QMetaEnum::fromType<TdsComputeMode>();
    // As many words as the enum has keys, so no mode is missing or extra.
    ASSERT_EQ(modes.size(), meta.keyCount());
    for (int k = 0; k < modes.size(); ++k) {
        // In the enum's order, each the enum's name without "cm".
        EXPECT_EQ(QStringLiteral("cm") + modes[k], QString::fromLatin1(meta.key(k)).toLower())
            << modes[k].toStdString();
        // Each word must parse to the enum value at the same position; together with the check
        // above, the word is the key with "cm" dropped, in lower case.
        EXPECT_EQ(ParseRenderOptions({"--compute", modes[k], "--print-view"}).Compute,
                  meta.value(k));
    }
    // Format and output offer exactly PictureFormats, in its order.
    EXPECT_EQ(QString::fromLatin1(FindRenderOption("format")->Choices).split(QLatin1Char(' ')),
              PictureFormats());
    EXPECT_EQ(QString::fromLatin1(FindRenderOption("output")->Choices).split(QLatin1Char(' ')),
              PictureFormats());
}

// --- --help ---

TEST(RenderHelp, FitsEightyColumnsAndListsEveryOptionByGroup) {
    // Help goes to stdout with exit code 0 and nothing on stderr.
    const RenderResult run = Render({"--help"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList lines = Lines(QString::fromUtf8(run.out));
    // Each line has at most 80 characters and no trailing space.
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), 80) << line.toStdString();
        EXPECT_FALSE(line.endsWith(QLatin1Char(' '))) << line.toStdString();
    }
    // Each option on a line of its own, under its group's title, the groups
    // in the table's order.
    qsizetype groupLine = -1;
    // Starts from the first option's group; groupLine < 0 forces the first title lookup.
    RenderOptionGroup group = RenderOptionTable().front().Group;
    for (const RenderOption& option : RenderOptionTable()) {
        // On each change of group, its title must come after the previous title, so groups appear
        // in the table's order. indexOf returns -1 for a missing title, which also fails the
        // assert.
        if (groupLine < 0 || option.Group != group) {
            const qsizetype title =
                lines.indexOf(QString::fromLatin1(RenderGroupHelpTitle(option.Group)));
            ASSERT_GT(title, groupLine) << RenderGroupHelpTitle(option.Group);
            groupLine = title;
            group = option.Group;
        }
        // Builds the expected start of the line: two spaces, "-o, " when there is a short name,
        // then the long name and its value placeholder, as in "  -o, --output FILE".
        QString name = QStringLiteral("  ");
        if (option.Short) {
            name += QStringLiteral("-%1, ").arg(QLatin1Char(option.Short));
        }
        name += QStringLiteral("--") + QLatin1String(option.Name);
        if (option.TakesValue()) {
            name += QLatin1Char(' ') + QLatin1String(option.Value);
        }
        // The option's line comes after its group's title and is either the whole line or is
        // followed by two spaces and the help text.
        const auto at = std::find_if(lines.begin() + groupLine, lines.end(), [&](const QString& l) {
            return l == name || l.startsWith(name + QStringLiteral("  "));
        });
        EXPECT_NE(at, lines.end()) << name.toStdString();
    }
}

// --- the manual page ---

struct TroffCase {
    const char* Name;
    const char* Markup;
    const char* Troff;
    friend std::ostream& operator<<(std::ostream& os, const TroffCase& c) { return os << c.Name; }
};

class TroffMarkup : public ::testing::TestWithParam<TroffCase> {};

TEST_P(TroffMarkup, AsThePageShowsIt) {
    const TroffCase& c = GetParam();
    // A null Troff marks markup that must be refused with std::runtime_error.
    if (!c.Troff) {
        EXPECT_THROW(TroffFromMarkup(c.Markup), std::runtime_error);
        return;
    }
    EXPECT_EQ(TroffFromMarkup(c.Markup), c.Troff);
}

// Option names in text become bold with escaped hyphens. A minus before or inside a number becomes
// \-, while a hyphen between letters stays. *...* is bold and _..._ italic, but an underscore
// inside a word stays. Quotes become \(lq and \(rq, × becomes \(mu and a backslash \e. Long text
// wraps, and a wrapped line starting with '.' gets \&. Unknown options, a long spelling of a short
// name, unclosed markup and non-ASCII text are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TroffMarkup,
    ::testing::Values(
        TroffCase{"option_in_bold", "see --list-palettes.", "see \\fB\\-\\-list\\-palettes\\fR.\n"},
        TroffCase{"hyphen_inside_a_word", "zero-padded", "zero-padded\n"},
        TroffCase{"minus_signs", "-0.5 and 80-bit and 1e-9", "\\-0.5 and 80\\-bit and 1e\\-9\n"},
        TroffCase{"bold_and_italic", "*-o -* _FILE_*.png*",
                  "\\fB\\-o \\-\\fR \\fIFILE\\fR\\fB.png\\fR\n"},
        TroffCase{"underscore_inside_a_name", "*psChromatic64_Soft* and a_b",
                  "\\fBpsChromatic64_Soft\\fR and a_b\n"},
        TroffCase{"quotes", "one \"CODE encoder\" a line", "one \\(lqCODE encoder\\(rq a line\n"},
        TroffCase{"times", "2 \xc3\x97 3", "2 \\(mu 3\n"},
        TroffCase{"backslash", "a \\ b", "a \\e b\n"},
        // A line that would start with a control character is protected.
        TroffCase{"control_character_at_a_line_start",
                  "aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa "
                  "...",
                  "aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa\n"
                  "\\&...\n"},
        TroffCase{"unknown_option", "see --bogus", nullptr},
        TroffCase{"short_name_spelled_long", "see --o", nullptr},
        TroffCase{"bold_not_closed", "*open", nullptr},
        TroffCase{"italic_not_closed", "_open", nullptr},
        TroffCase{"other_than_ascii", "caf\xc3\xa9", nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RenderManualPage, TheTemplateNeedsOnePlaceForTheOptions) {
    const std::string marker(kManualOptionsMarker);
    // A minimal template: the marker is replaced by .SS subsections right after .SH OPTIONS, the
    // text around it is kept and the marker itself disappears.
    const std::string page = RenderManualPage(".TH X 1\n.SH OPTIONS\n" + marker + "\n.SH END\n");
    EXPECT_NE(page.find(".SH OPTIONS\n.SS "), std::string::npos);
    EXPECT_NE(page.find("\n.SH END\n"), std::string::npos);
    EXPECT_EQ(page.find(marker), std::string::npos);
    // A template without the marker and one with two markers are both refused.
    EXPECT_THROW(RenderManualPage(".TH X 1\n.SH OPTIONS\n"), std::runtime_error);
    EXPECT_THROW(RenderManualPage(marker + "\n" + marker + "\n"), std::runtime_error);
}

#ifdef MANDEL_RENDER_MAN_PAGE
// The OPTIONS section's entries: each tag as it reads ("-o, --output FILE").
QStringList ManualOptionTags(const QString& page) {
    const QStringList lines = Lines(page);
    // indexOf gives -1 if the page has no OPTIONS section, and the loop condition then yields no
    // tags.
    const qsizetype start = lines.indexOf(QStringLiteral(".SH OPTIONS"));
    QStringList tags;
    // i + 1 < size keeps the tag line after each .TP in range; the next .SH ends the section.
    for (qsizetype i = start + 1; start >= 0 && i + 1 < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral(".SH "))) {
            break;
        }
        if (lines[i] == QStringLiteral(".TP")) {
            QString tag = lines[i + 1];
            // Drops the font escapes \fB, \fI, \fR and \fP and turns \- back into '-', giving the
            // tag as a reader sees it.
            tag.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
            tags << tag.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        }
    }
    return tags;
}

TEST(RenderManualPage, ListsEveryOptionOfTheTable) {
    const QString page = ReadText(QStringLiteral(MANDEL_RENDER_MAN_PAGE));
    ASSERT_FALSE(page.isEmpty()) << MANDEL_RENDER_MAN_PAGE;
    QStringList expected;
    for (const RenderOption& option : RenderOptionTable()) {
        // The expected tag per option, built like the --help names but without the indent.
        QString tag = option.Short ? QStringLiteral("-%1, ").arg(QLatin1Char(option.Short)) : "";
        tag += QStringLiteral("--") + QLatin1String(option.Name);
        if (option.TakesValue()) {
            tag += QLatin1Char(' ') + QLatin1String(option.Value);
        }
        expected << tag;
    }
    QStringList tags = ManualOptionTags(page);
    // Both lists are sorted, so the page may order options by group while the check ignores order.
    tags.sort();
    expected.sort();
    EXPECT_EQ(tags, expected);
    // The rest of the page is the template's.
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH EXIT STATUS",
                                ".SH EXAMPLES", ".SH SEE ALSO", ".SS Progress and interrupts"}) {
        EXPECT_TRUE(Lines(page).contains(QLatin1String(section))) << section;
    }
    // The marker must have been replaced by the options.
    EXPECT_FALSE(page.contains(
        QLatin1String(kManualOptionsMarker.data(), qsizetype(kManualOptionsMarker.size()))));
    EXPECT_FALSE(page.contains(QLatin1Char('@'))) << "a placeholder left unfilled";
}

// As man-db and lintian read the page: its NAME line, and no warning from
// the formatter.
TEST(RenderManualPage, ReadsWithoutWarnings) {
    // Both tools come with man-db; without them the test is skipped.
    const QString lexgrog = QStandardPaths::findExecutable(QStringLiteral("lexgrog"));
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (lexgrog.isEmpty() || man.isEmpty()) {
        GTEST_SKIP() << "man-db is not installed";
    }
    QProcess names;
    names.start(lexgrog, {QStringLiteral(MANDEL_RENDER_MAN_PAGE)});
    ASSERT_TRUE(names.waitForFinished(60000));
    // lexgrog prints the NAME line as it is read for the whatis database.
    EXPECT_TRUE(names.readAllStandardOutput().contains(": \"mandelbrot-render - "));

    QProcess format;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fixed UTF-8 locale, an empty MANROFFSEQ and an 80-column width keep the formatting
    // independent of the caller's environment.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("MANROFFSEQ"), QString());
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    format.setProcessEnvironment(environment);
    // --warnings makes the formatter report problems on stderr, which must stay empty; -l reads
    // the given page file instead of searching the manual path.
    format.start(man, {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                       QStringLiteral(MANDEL_RENDER_MAN_PAGE)});
    ASSERT_TRUE(format.waitForFinished(60000));
    EXPECT_EQ(format.exitCode(), 0);
    EXPECT_EQ(format.readAllStandardError(), QByteArray());
}
#endif

// --- the README ---

// The options in the first column of the README's option tables ("| option
// | meaning |") in the sections about the renderer.
QSet<QString> ReadmeOptions(const QString& readme, const QStringList& sections) {
    QSet<QString> names;
    // Matches backticked names such as `--size` or `-o`. Every match in a cell is collected, so a
    // cell giving two spellings yields both.
    const QRegularExpression name(QStringLiteral("`(--?[a-z][a-z0-9-]*)"));
    bool inSection = false, inTable = false;
    int found = 0;
    for (const QString& line : Lines(readme)) {
        // Any heading switches section; only a heading exactly equal to one of the wanted ones
        // turns inSection on.
        if (line.startsWith(QLatin1Char('#'))) {
            inSection = sections.contains(line);
            found += inSection ? 1 : 0;
            continue;
        }
        // Any line that is not a table row, or that lies outside the wanted sections, ends the
        // current table.
        if (!inSection || !line.startsWith(QLatin1Char('|'))) {
            inTable = false;
            continue;
        }
        const QString first = line.section(QLatin1Char('|'), 1, 1).trimmed();
        // The header row, whose first cell is "option", starts a table; the separator row after it
        // has no backticks and adds nothing.
        if (first == QStringLiteral("option")) {
            inTable = true;
        } else if (inTable) {
            for (const auto& m : name.globalMatch(first)) {
                names << m.captured(1);
            }
        }
    }
    // The wanted headings must be found exactly as many times as there are sections, so a renamed
    // or repeated heading fails instead of silently checking less.
    EXPECT_EQ(found, sections.size())
        << "a section was renamed: " << sections.join(", ").toStdString();
    return names;
}

TEST(RenderReadme, OptionTablesNameExactlyTheTablesOptions) {
    const QString readme = ReadText(QStringLiteral(MANDEL_README));
    ASSERT_FALSE(readme.isEmpty());
    const QSet<QString> listed =
        ReadmeOptions(readme, {QStringLiteral("## The headless renderer"),
                               QStringLiteral("### Deep-zoom movies from keyframes")});
    const QSet<QString> table = TableNames();
    // Set differences both ways name each option missing from either side.
    EXPECT_EQ(Sorted(table - listed), QStringList()) << "in the table, not in the README";
    EXPECT_EQ(Sorted(listed - table), QStringList()) << "in the README, not in the table";
}

// --- the bash completion ---

#ifdef MANDEL_RENDER_COMPLETION
struct CompletionCase {
    const char* Name;
    // The words after the command; the last is the one being completed.
    QStringList Words;
    // The expected words, compared after sorting.
    QStringList Offered;
    // Instead: the lines of this question's answer that begin with the word.
    const char* FromList = nullptr;
    friend std::ostream& operator<<(std::ostream& os, const CompletionCase& c) {
        return os << c.Name;
    }
};

class RenderCompletion : public ::testing::TestWithParam<CompletionCase> {};

// What the script offers for the words, in a folder of a few files, run as
// bash-completion runs it, by a bash with nothing else loaded.
QStringList Complete(const QString& folder, const QStringList& words) {
    QProcess bash;
    // Runs in the folder of test files, so file completions are relative to it.
    bash.setWorkingDirectory(folder);
    // Inside the script, $0 is "bash", $1 the completion script, $2 the renderer's path and the
    // rest are the words. The script sources the completion, fills COMP_WORDS and COMP_CWORD,
    // calls _mandelbrot_render with the command, the current word and the previous word, and
    // prints each reply on its own line. Exit 3 marks a script that failed to load.
    bash.start(QStringLiteral("bash"),
               QStringList{"--norc", "--noprofile", "-c",
                           "source \"$1\" || exit 3\n"
                           "COMP_WORDS=(mandelbrot-render \"${@:3}\")\n"
                           "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                           "_mandelbrot_render \"$2\" \"${COMP_WORDS[COMP_CWORD]}\" "
                           "\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                           "printf '%s\\n' \"${COMPREPLY[@]}\"\n",
                           "bash", QStringLiteral(MANDEL_RENDER_COMPLETION),
                           QStringLiteral(MANDELBROT_RENDER)} +
                   words);
    bash.waitForFinished(60000);
    // A non-zero exit, such as 3 from a failed source, fails the case and shows bash's stderr.
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    QStringList offered =
        QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Sorted, so the order of COMPREPLY does not matter.
    offered.sort();
    return offered;
}

TEST_P(RenderCompletion, Offers) {
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty()) {
        GTEST_SKIP() << "bash is not installed";
    }
    const CompletionCase& c = GetParam();
    QTemporaryDir dir;
    // Empty files with several extensions, one in upper case and one starting with '-', plus a
    // folder, so both extension filters and folder offers show.
    for (const char* file : {"a.png", "B.JPG", "c.txt", "d.mbf", "-odd.mbf", "m.npy", "r.avi"}) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    QStringList expected = c.Offered;
    if (c.FromList) {
        // For palettes and codecs, the expected words are the first word of each line of the list
        // option's output that starts with the word being completed.
        const RenderResult list = Render({QLatin1String(c.FromList)});
        ASSERT_EQ(list.exitCode, 0);
        expected.clear();
        for (const QString& line : Lines(QString::fromUtf8(list.out))) {
            const QString word = line.section(QLatin1Char(' '), 0, 0);
            if (!word.isEmpty() && word.startsWith(c.Words.last())) {
                expected << word;
            }
        }
        // Stops an empty list from matching an empty completion.
        ASSERT_FALSE(expected.isEmpty()) << "nothing listed to complete";
    }
    expected.sort();
    EXPECT_EQ(Complete(dir.path(), c.Words), expected);
}

// "--palette = psDef" is how bash splits at '=', and the bare name is offered, while the
// single-word form keeps its prefix. Picture extensions match regardless of case and skip c.txt,
// and folders are offered alongside files. A --size value offers nothing. After the flag --stats,
// recordings are offered. After "--", even "-" completes to files, and a flag given a value offers
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCompletion,
    ::testing::Values(
        CompletionCase{"every_option", {"-"}, Sorted(TableNames())},
        CompletionCase{"options_by_prefix",
                       {"--size", "4x3", "--pal"},
                       {"--palette", "--palette-density", "--palette-offset"}},
        CompletionCase{"palettes", {"--palette", "psChromatic16"}, {}, "--list-palettes"},
        CompletionCase{"palette_after_equals", {"--palette", "=", "psDef"}, {"psDefault"}},
        CompletionCase{"palette_in_one_word", {"--palette=psDef"}, {"--palette=psDefault"}},
        CompletionCase{"codecs", {"--codec", "MJ"}, {}, "--list-codecs"},
        CompletionCase{"compute_modes", {"--compute", "e"}, {"extended"}},
        CompletionCase{"formats", {"--format", "j"}, {"jpg", "jpeg"}},
        CompletionCase{"pictures", {"-o", ""}, {"B.JPG", "a.png", "sub"}},
        CompletionCase{"pictures_long", {"--output", "a"}, {"a.png"}},
        CompletionCase{"iteration_maps", {"--iterations", ""}, {"m.npy", "sub"}},
        CompletionCase{"movies", {"--zoom-out-movie", ""}, {"r.avi", "sub"}},
        CompletionCase{"folders", {"--keyframes", ""}, {"sub"}},
        CompletionCase{"numbers", {"--size", ""}, {}},
        CompletionCase{"recordings", {"--stats", ""}, {"-odd.mbf", "d.mbf", "sub"}},
        CompletionCase{"after_double_dash", {"--", "-"}, {"-odd.mbf"}},
        CompletionCase{"flag_takes_no_value", {"--stats=x"}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });
#endif

} // namespace
