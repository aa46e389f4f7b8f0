#include "dsexception.h"
#include "dsscript.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>

namespace {

const char kScreenUsage[] = "Error : Screen(Width, Height)";
const char kWidthUsage[] = "Error : MandelWidth(Width)";
const char kCenterUsage[] = "Error : MandelCenter(X, Y)";
const char kMaxIterUsage[] = "Error : MaxIter(Max)";
const char kPixelUsage[] = "Error : Center(X, Y)";
const char kZoomFactorUsage[] = "Error : ZoomFactor(Zoom)";
const char kUnknownFormat[] = "Error : Unknown parameter format";

// The message of the EDSException that `f` throws, or "" when it throws none.
template <typename F> std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const EDSException& e) {
        return e.what();
    }
    return {};
}

// ---- tokens ----------------------------------------------------------------

struct TokenCase {
    const char16_t* line;
    std::vector<const char16_t*> tokens;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.line).toStdString() << '"';
}

class NextTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(NextTokenTest, CutsAtSpacesAndParenthesesOnly) {
    QString rest = QString::fromUtf16(GetParam().line);
    QStringList tokens;
    for (QString token = NextToken(rest); !token.isEmpty(); token = NextToken(rest))
        tokens << token;
    QStringList expected;
    for (const char16_t* t : GetParam().tokens)
        expected << QString::fromUtf16(t);
    EXPECT_EQ(tokens, expected);
    EXPECT_TRUE(rest.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NextTokenTest,
    ::testing::Values(TokenCase{u"Screen(640 480)", {u"Screen", u"640", u"480"}},
                      TokenCase{u"  Screen  640   480  ", {u"Screen", u"640", u"480"}},
                      TokenCase{u"Screen((640))480)", {u"Screen", u"640", u"480"}},
                      TokenCase{u"((Screen 640 480", {u"Screen", u"640", u"480"}},
                      TokenCase{u"Screen(640, 480)", {u"Screen", u"640,", u"480"}},
                      TokenCase{u"Screen(640,480)", {u"Screen", u"640,480"}},
                      TokenCase{u"\tScreen(1 2)", {u"\tScreen", u"1", u"2"}},
                      TokenCase{u"a\tb c;d", {u"a\tb", u"c;d"}}, TokenCase{u"", {}},
                      TokenCase{u"() ( ))", {}},
                      TokenCase{u"MandelCenter(-0,5 1.5)", {u"MandelCenter", u"-0,5", u"1.5"}}));

TEST(NextToken, LeavesTheSeparatorsAfterTheToken) {
    QString rest = QStringLiteral("  (ab)  cd");
    EXPECT_EQ(NextToken(rest), QStringLiteral("ab"));
    EXPECT_EQ(rest, QStringLiteral(")  cd"));
    EXPECT_EQ(NextToken(rest), QStringLiteral("cd"));
    EXPECT_EQ(rest, QString());
    EXPECT_EQ(NextToken(rest), QString());
    rest = QStringLiteral(" ( ");
    EXPECT_EQ(NextToken(rest), QString());
    EXPECT_EQ(rest, QString());
}

// ---- keywords --------------------------------------------------------------

struct KeywordCase {
    const char16_t* token;
    int command;
};

void PrintTo(const KeywordCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.token).toStdString() << '"';
}

class KeywordTest : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordTest, MatchesWholeTokensInAnyCase) {
    EXPECT_EQ(FindScriptCommand(QString::fromUtf16(GetParam().token)), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, KeywordTest,
    ::testing::Values(KeywordCase{u"Screen", scScreen}, KeywordCase{u"SCREEN", scScreen},
                      KeywordCase{u"mandelwidth", scMandelWidth},
                      KeywordCase{u"MandelCenter", scMandelCenter},
                      KeywordCase{u"maxITER", scMaxIter}, KeywordCase{u"center", scCenter},
                      KeywordCase{u"ZoomFactor", scZoomFactor}, KeywordCase{u"zoom", scZoom},
                      KeywordCase{u"ZoomIn", scZoomIn}, KeywordCase{u"ZOOMOUT", scZoomOut},
                      KeywordCase{u"", -1}, KeywordCase{u"Zoo", -1}, KeywordCase{u"Zoom;", -1},
                      KeywordCase{u"\tZoom", -1}, KeywordCase{u"ZoomInX", -1},
                      KeywordCase{u"Screen,", -1}, KeywordCase{u"MandelCentre", -1}));

TEST(CommandTable, NumbersAndUsageMessagesMatchTheInterpreter) {
    const TDSCommandInfo* table = ScriptCommands();
    const char* keywords[] = {"Screen",     "MandelWidth", "MandelCenter", "MaxIter", "Center",
                              "ZoomFactor", "Zoom",        "ZoomIn",       "ZoomOut"};
    const char* usages[] = {kScreenUsage,     kWidthUsage, kCenterUsage, kMaxIterUsage, kPixelUsage,
                            kZoomFactorUsage, nullptr,     nullptr,      nullptr};
    const int counts[] = {2, 1, 2, 1, 2, 1, 0, 0, 0};
    for (int i = 0; i < kScriptCommandCount; ++i) {
        EXPECT_STREQ(table[i].Keyword, keywords[i]);
        EXPECT_STREQ(table[i].Usage, usages[i]);
        EXPECT_EQ(table[i].ArgCount, counts[i]);
    }
}

// ---- parsing lines ---------------------------------------------------------

struct ParseCase {
    const char16_t* line;
    int command;
    std::vector<double> args; // compared as reals; integers are exact in a double
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.line).toStdString() << '"';
}

class ParseLineTest : public LocaleTestWithParam<ParseCase> {};

TEST_P(ParseLineTest, ConvertsEveryArgument) {
    const ParseCase& c = GetParam();
    const TDSParsedLine parsed = ParseScriptLine(QString::fromUtf16(c.line));
    EXPECT_EQ(parsed.Command, c.command);
    ASSERT_EQ(parsed.Args.size(), qsizetype(c.args.size()));
    const TDSCommandInfo* table = ScriptCommands();
    for (size_t i = 0; i < c.args.size(); ++i) {
        const TDSArgument& arg = parsed.Args[qsizetype(i)];
        if (table[c.command].Kinds[i] == TDSArgKind::Integer) {
            EXPECT_EQ(arg.Tag, atInteger);
            EXPECT_EQ(ArgAsInteger(arg), int32_t(c.args[i]));
        } else {
            EXPECT_EQ(arg.Tag, atExtended);
            EXPECT_EQ(ArgAsReal(arg), Extended(c.args[i]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ParseLineTest,
    ::testing::Values(ParseCase{u"Screen(640 480)", scScreen, {640, 480}},
                      ParseCase{u"screen 640 480", scScreen, {640, 480}},
                      ParseCase{u"Screen((640)(480))", scScreen, {640, 480}},
                      ParseCase{u"Screen(640 480", scScreen, {640, 480}},
                      ParseCase{u"SCREEN 640)480)) 999 words", scScreen, {640, 480}},
                      ParseCase{u"Screen(2 8192)", scScreen, {2, 8192}},
                      ParseCase{u"Screen($280 0x1E0)", scScreen, {640, 480}},
                      ParseCase{u"MandelWidth(3.5)", scMandelWidth, {3.5}},
                      ParseCase{u"MandelWidth(2,5)", scMandelWidth, {2.5}},
                      ParseCase{u"MandelWidth(1E-17)", scMandelWidth, {1e-17}},
                      ParseCase{u"MandelWidth(3.00000000000000000001)", scMandelWidth, {3.0}},
                      ParseCase{u"MandelCenter(-0.75 0.1)", scMandelCenter, {-0.75, 0.1}},
                      ParseCase{u"mandelcenter 1E-5 -2.5E-7", scMandelCenter, {1e-5, -2.5e-7}},
                      ParseCase{u"MaxIter(500)", scMaxIter, {500}},
                      ParseCase{u"MaxIter(0)", scMaxIter, {0}},
                      ParseCase{u"MaxIter(-5)", scMaxIter, {-5}},
                      ParseCase{u"Center(320 240)", scCenter, {320, 240}},
                      ParseCase{u"Center(-5 99999)", scCenter, {-5, 99999}},
                      ParseCase{u"ZoomFactor(4)", scZoomFactor, {4}},
                      ParseCase{u"ZoomFactor(1000)", scZoomFactor, {1000}},
                      ParseCase{u"Zoom", scZoom, {}}, ParseCase{u"Zoom now, please", scZoom, {}},
                      ParseCase{u"Zoom(1 2)", scZoom, {}}, ParseCase{u"ZoomIn", scZoomIn, {}},
                      ParseCase{u"zoomout extra", scZoomOut, {}},
                      // not commands: nothing to do and no error
                      ParseCase{u"", -1, {}}, ParseCase{u"   ", -1, {}},
                      ParseCase{u"(( ))", -1, {}}, ParseCase{u"\tZoom", -1, {}},
                      ParseCase{u"Zoom;", -1, {}}, ParseCase{u"// Screen(1 2)", -1, {}},
                      ParseCase{u"Zoomer", -1, {}}, ParseCase{u"Screen;(640 480)", -1, {}}));

TEST_F(LocaleTest, RealsReadWithEitherSeparatorUnderACommaLocale) {
    UseFrench();
    for (const char* line :
         {"MandelCenter(-0,75 0,5)", "MandelCenter(-0.75 0.5)", "MandelCenter(-0,75 0.5)"}) {
        const TDSParsedLine parsed = ParseScriptLine(QString::fromLatin1(line));
        ASSERT_EQ(parsed.Command, scMandelCenter) << line;
        EXPECT_EQ(ArgAsReal(parsed.Args[0]), -0.75L) << line;
        EXPECT_EQ(ArgAsReal(parsed.Args[1]), 0.5L) << line;
    }
}

struct ErrorCase {
    const char* line;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class ParseErrorTest : public LocaleTestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, ThrowsTheUsageMessage) {
    EXPECT_EQ(MessageOf([] { ParseScriptLine(QString::fromLatin1(GetParam().line)); }),
              GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseErrorTest,
    ::testing::Values(
        ErrorCase{"Screen(640, 480)", kScreenUsage}, ErrorCase{"Screen(640)", kScreenUsage},
        ErrorCase{"Screen", kScreenUsage}, ErrorCase{"Screen(640 480.0)", kScreenUsage},
        ErrorCase{"Screen(640 4.8E2)", kScreenUsage}, ErrorCase{"Screen(1 480)", kScreenUsage},
        ErrorCase{"Screen(640 1)", kScreenUsage}, ErrorCase{"Screen(8193 480)", kScreenUsage},
        ErrorCase{"Screen(640 8193)", kScreenUsage}, ErrorCase{"Screen(0 0)", kScreenUsage},
        ErrorCase{"Screen(-640 480)", kScreenUsage},
        ErrorCase{"Screen(100000 100000)", kScreenUsage},
        ErrorCase{"Screen(2147483648 480)", kScreenUsage}, ErrorCase{"MandelWidth()", kWidthUsage},
        ErrorCase{"MandelWidth(abc)", kWidthUsage}, ErrorCase{"MandelWidth(1e999)", kWidthUsage},
        ErrorCase{"MandelWidth(.5)", kWidthUsage}, ErrorCase{"MandelWidth(inf)", kWidthUsage},
        ErrorCase{"MandelWidth(nan)", kWidthUsage}, ErrorCase{"MandelWidth(0x1p3)", kWidthUsage},
        ErrorCase{"MandelWidth(3;)", kWidthUsage}, ErrorCase{"MandelCenter(0.5)", kCenterUsage},
        ErrorCase{"MandelCenter(0.5, 0.25)", kCenterUsage},
        ErrorCase{"MandelCenter(0.5 nan)", kCenterUsage}, ErrorCase{"MaxIter()", kMaxIterUsage},
        ErrorCase{"MaxIter(1.5)", kMaxIterUsage}, ErrorCase{"MaxIter(2147483648)", kMaxIterUsage},
        ErrorCase{"Center(1 2.5)", kPixelUsage}, ErrorCase{"Center(1)", kPixelUsage},
        ErrorCase{"ZoomFactor(2.5)", kZoomFactorUsage},
        ErrorCase{"ZoomFactor(2,5)", kZoomFactorUsage},
        ErrorCase{"ZoomFactor(0)", kZoomFactorUsage}, ErrorCase{"ZoomFactor(-2)", kZoomFactorUsage},
        ErrorCase{"ZoomFactor()", kZoomFactorUsage}));

// ---- typed arguments -------------------------------------------------------

TEST(TDSArgument, BecomesTheVariantOfItsTag) {
    EXPECT_EQ(TDSArgument(7).ToVariant(), QVariant(7));
    EXPECT_EQ(TDSArgument::FromBoolean(true).ToVariant(), QVariant(true));
    EXPECT_EQ(TDSArgument::FromCharacter(QLatin1Char('x')).ToVariant(),
              QVariant(QStringLiteral("x")));
    EXPECT_EQ(TDSArgument::FromString(QStringLiteral("abc")).ToVariant(),
              QVariant(QStringLiteral("abc")));
    // A real travels as a double.
    const QVariant real = TDSArgument(1.0L + std::ldexp(1.0L, -60)).ToVariant();
    EXPECT_EQ(real.typeId(), QMetaType::Double);
    EXPECT_EQ(real.toDouble(), 1.0);
    TDSArgument unknown;
    unknown.Tag = 5;
    EXPECT_EQ(MessageOf([&] { unknown.ToVariant(); }), kUnknownFormat);
}

struct CheckCase {
    const char* name;
    int command;
    QVector<TDSArgument> args;
    const char* message; // "" when the arguments pass
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

TDSArgument UnknownTag() {
    TDSArgument arg;
    arg.Tag = 9;
    return arg;
}

class CheckArgumentsTest : public LocaleTestWithParam<CheckCase> {};

TEST_P(CheckArgumentsTest, ChecksCountKindAndRange) {
    EXPECT_EQ(MessageOf([] { CheckScriptArguments(GetParam().command, GetParam().args); }),
              GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CheckArgumentsTest,
    ::testing::Values(
        CheckCase{"ScreenOk", scScreen, {640, 480}, ""},
        CheckCase{"ScreenEmpty", scScreen, {}, kScreenUsage},
        CheckCase{"ScreenOne", scScreen, {640}, kScreenUsage},
        CheckCase{"ScreenThree", scScreen, {640, 480, 1}, kScreenUsage},
        CheckCase{"ScreenWholeReals", scScreen, {640.0, 480.0}, ""},
        CheckCase{"ScreenFraction", scScreen, {640.5, 480}, kScreenUsage},
        CheckCase{"ScreenString", scScreen, {TDSArgument::FromString("640"), 480}, ""},
        CheckCase{
            "ScreenBadString", scScreen, {TDSArgument::FromString("6 40"), 480}, kScreenUsage},
        CheckCase{"ScreenBoolean", scScreen, {TDSArgument::FromBoolean(true), 480}, kScreenUsage},
        CheckCase{"ScreenTooSmall", scScreen, {640, 1}, kScreenUsage},
        CheckCase{"ScreenTooLarge", scScreen, {8193, 480}, kScreenUsage},
        CheckCase{"ScreenHuge", scScreen, {1e12, 480}, kScreenUsage},
        CheckCase{"ScreenUnknownTag", scScreen, {640, UnknownTag()}, kUnknownFormat},
        CheckCase{"WidthFromInteger", scMandelWidth, {3}, ""},
        CheckCase{"WidthUnknownTag", scMandelWidth, {UnknownTag()}, kUnknownFormat},
        CheckCase{"WidthCount", scMandelWidth, {3.0, 1.0}, kWidthUsage},
        CheckCase{"CenterReals", scMandelCenter, {-0.75, 0.1}, ""},
        CheckCase{"CenterCharacter",
                  scMandelCenter,
                  {TDSArgument::FromCharacter('x'), 0.1},
                  kCenterUsage},
        CheckCase{"MaxIterZero", scMaxIter, {0}, ""},
        CheckCase{"MaxIterNegative", scMaxIter, {-1}, ""},
        CheckCase{"MaxIterFraction", scMaxIter, {0.5}, kMaxIterUsage},
        CheckCase{"PixelOk", scCenter, {-3, 5000}, ""},
        CheckCase{"PixelCount", scCenter, {1}, kPixelUsage},
        CheckCase{"ZoomFactorOne", scZoomFactor, {1}, ""},
        CheckCase{"ZoomFactorZero", scZoomFactor, {0}, kZoomFactorUsage},
        CheckCase{"ZoomFactorNegative", scZoomFactor, {-4}, kZoomFactorUsage},
        CheckCase{"ZoomTakesAnything", scZoom, {1, 2, UnknownTag()}, ""},
        CheckCase{"NoSuchCommand", 9, {}, ""}, CheckCase{"Negative", -1, {1}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- writing lines ---------------------------------------------------------

struct FormatLineCase {
    const char* name;
    int command;
    QVector<TDSArgument> args;
    int precision;
    const char* expected;
};

void PrintTo(const FormatLineCase& c, std::ostream* os) {
    *os << c.expected;
}

class FormatLineTest : public LocaleTestWithParam<FormatLineCase> {};

TEST_P(FormatLineTest, WritesTheFormAndReadsBack) {
    const FormatLineCase& c = GetParam();
    const QString line = FormatScriptLine(c.command, c.args, c.precision);
    EXPECT_EQ(line, QLatin1String(c.expected));
    const TDSParsedLine parsed = ParseScriptLine(line);
    EXPECT_EQ(parsed.Command, c.command);
    ASSERT_EQ(parsed.Args.size(), c.args.size());
    for (qsizetype i = 0; i < c.args.size(); ++i)
        EXPECT_EQ(ArgAsReal(parsed.Args[i]), ArgAsReal(c.args[i]));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FormatLineTest,
    ::testing::Values(
        FormatLineCase{"Screen", scScreen, {640, 480}, 15, "Screen(640 480)"},
        FormatLineCase{"WidthPlain", scMandelWidth, {3.0L}, 18, "MandelWidth(3)"},
        FormatLineCase{"WidthLong", scMandelWidth, {0.1L}, 18, "MandelWidth(0.1)"},
        FormatLineCase{"WidthDeep",
                       scMandelWidth,
                       {1.2345678901234567e-16},
                       18,
                       "MandelWidth(1.23456789012345678E-16)"},
        FormatLineCase{"WidthLarge18", scMandelWidth, {1e18L}, 18, "MandelWidth(1E18)"},
        FormatLineCase{"WidthLarge15", scMandelWidth, {1e15L}, 15, "MandelWidth(1E15)"},
        FormatLineCase{"Center18",
                       scMandelCenter,
                       {-0.75L, 0.1},
                       18,
                       "MandelCenter(-0.75 0.100000000000000006)"},
        FormatLineCase{"Center15", scMandelCenter, {-0.75L, 0.1}, 15, "MandelCenter(-0.75 0.1)"},
        FormatLineCase{"CenterTiny", scMandelCenter, {-1.5e-7, 0.0}, 15, "MandelCenter(-1.5E-7 0)"},
        FormatLineCase{"MaxIter", scMaxIter, {500}, 15, "MaxIter(500)"},
        FormatLineCase{"MaxIterNegative", scMaxIter, {-1}, 15, "MaxIter(-1)"},
        FormatLineCase{"Pixel", scCenter, {320, 240}, 15, "Center(320 240)"},
        FormatLineCase{"ZoomFactor", scZoomFactor, {4}, 15, "ZoomFactor(4)"},
        FormatLineCase{"ZoomFactorFromDouble", scZoomFactor, {16.0}, 15, "ZoomFactor(16)"},
        FormatLineCase{"Zoom", scZoom, {}, 15, "Zoom"},
        FormatLineCase{"ZoomIn", scZoomIn, {}, 15, "ZoomIn"},
        FormatLineCase{"ZoomOut", scZoomOut, {}, 15, "ZoomOut"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocaleTest, LinesUseTheUsersSeparatorAndReadBackElsewhere) {
    UseFrench();
    const QString line = FormatScriptLine(scMandelCenter, {-0.75L, 2.5e-7L});
    EXPECT_EQ(line, QStringLiteral("MandelCenter(-0,75 2,5E-7)"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const TDSParsedLine parsed = ParseScriptLine(line);
    ASSERT_EQ(parsed.Command, scMandelCenter);
    EXPECT_EQ(ArgAsReal(parsed.Args[1]), Extended(2.5e-7));
}

TEST(FormatScriptLine, RefusesArgumentsThatDoNotFit) {
    EXPECT_EQ(MessageOf([] { FormatScriptLine(scScreen, {640}); }), kScreenUsage);
    EXPECT_EQ(MessageOf([] { FormatScriptLine(scZoomFactor, {2.5}); }), kZoomFactorUsage);
    EXPECT_FALSE(MessageOf([] { FormatScriptLine(scZoom, {1}); }).empty());
    EXPECT_FALSE(MessageOf([] { FormatScriptLine(9); }).empty());
    // "NAN" or "INF" in a recording could never be read back.
    const Extended inf = std::numeric_limits<Extended>::infinity();
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    EXPECT_EQ(MessageOf([&] { FormatScriptLine(scMandelWidth, {TDSArgument(nan)}); }),
              "Error : MandelWidth(Width)");
    EXPECT_EQ(MessageOf([&] {
                  FormatScriptLine(scMandelCenter, {TDSArgument(0.5), TDSArgument(-inf)});
              }),
              "Error : MandelCenter(X, Y)");
    EXPECT_FALSE(MessageOf([&] { StoreViewLines(640, 480, inf, 0, 0, 255, zdIn); }).empty());
}

TEST_F(LocaleTest, StoreViewWritesFiveLinesThatRestoreTheView) {
    const Extended width = 1.2345678901234567e-10; // a double: 18 digits give it back
    const Extended cx = -0.743643887037158704752191506114774L;
    const Extended cy = 0.131825904205311970493132056385139L;
    const QStringList lines = StoreViewLines(640, 480, width, cx, cy, 5000, zdIn);
    EXPECT_EQ(lines, QStringList({"Screen(640 480)", "MandelWidth(1.23456789012345678E-10)",
                                  "MandelCenter(-0.743643887037158705 0.13182590420531197)",
                                  "MaxIter(5000)", "ZoomIn"}));
    // Read back: the values at double precision.
    EXPECT_EQ(ArgAsReal(ParseScriptLine(lines[1]).Args[0]), width);
    const TDSParsedLine center = ParseScriptLine(lines[2]);
    EXPECT_EQ(ArgAsReal(center.Args[0]), Extended(double(cx)));
    EXPECT_EQ(ArgAsReal(center.Args[1]), Extended(double(cy)));
    EXPECT_EQ(StoreViewLines(800, 600, 3, -0.5, 0, 256, zdOut).last(), QStringLiteral("ZoomOut"));
}

TEST_F(LocaleTest, RecordingStartsWithEightLinesOfFifteenDigits) {
    const QStringList lines =
        RecordingStartLines(640, 480, 3.0L, -0.75L, 1.0L / 3.0L, 500, zdOut, 8);
    EXPECT_EQ(lines, QStringList({"Screen(640 480)", "MandelWidth(3)",
                                  "MandelCenter(-0.75 0.333333333333333)", "MaxIter(500)",
                                  "ZoomOut", "ZoomFactor(1)", "Zoom", "ZoomFactor(8)"}));
}

} // namespace
