#include "dsnumbers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// ---- FormatGeneral --------------------------------------------------------

struct FormatCase {
    Extended value;
    int precision;
    const char* expected; // with "." as separator
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << "P=" << c.precision << " -> " << c.expected;
}

class FormatGeneralTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatGeneralTest, WritesTheGeneralFormat) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatGeneral(c.value, c.precision, QLatin1Char('.')), QLatin1String(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatGeneralTest,
    ::testing::Values(
        // zero, signs, trailing zeros, separator only with fraction digits
        FormatCase{0.0L, 15, "0"}, FormatCase{-0.0L, 18, "0"}, FormatCase{1.0L, 15, "1"},
        FormatCase{-1.0L, 15, "-1"}, FormatCase{0.5L, 15, "0.5"}, FormatCase{-2.25L, 18, "-2.25"},
        FormatCase{100.0L, 15, "100"}, FormatCase{123.456L, 5, "123.46"},
        // plain down to 0.0001, scientific below
        FormatCase{0.0001L, 15, "0.0001"}, FormatCase{0.00012345L, 15, "0.00012345"},
        FormatCase{-0.00025L, 18, "-0.00025"}, FormatCase{0.00009L, 15, "9E-5"},
        FormatCase{0.000099999L, 15, "9.9999E-5"}, FormatCase{1e-5L, 18, "1E-5"},
        FormatCase{-1.5e-7L, 15, "-1.5E-7"}, FormatCase{1e-100L, 15, "1E-100"},
        // plain up to E = P, scientific above; never a "+"
        FormatCase{12345.0L, 5, "12345"}, FormatCase{123456.0L, 5, "1.2346E5"},
        FormatCase{1e14L, 15, "100000000000000"}, FormatCase{1e15L, 15, "1E15"},
        FormatCase{123456789012345.0L, 15, "123456789012345"},
        FormatCase{1234567890123456.0L, 15, "1.23456789012346E15"},
        FormatCase{1e17L, 18, "100000000000000000"},
        FormatCase{999999999999999999.0L, 18, "999999999999999999"}, FormatCase{1e18L, 18, "1E18"},
        FormatCase{-1e18L, 18, "-1E18"},
        FormatCase{123456789012345678901.0L, 18, "1.23456789012345679E20"},
        FormatCase{1e100L, 15, "1E100"},
        // rounding that carries into a new digit, and across the form boundary
        FormatCase{9.99999999999999999999L, 18, "10"}, FormatCase{9.9999999999999999L, 15, "10"},
        FormatCase{9.9999999999999999L, 18, "9.9999999999999999"},
        FormatCase{999999999999999999.75L, 18, "1E18"},
        FormatCase{9.9999999999999999e-5L, 15, "0.0001"},
        FormatCase{2.0L / 3.0L, 15, "0.666666666666667"},
        FormatCase{1.0L / 3.0L, 18, "0.333333333333333333"},
        // all 64 bits count: a long double is not squeezed through a double
        FormatCase{0.1L, 18, "0.1"}, FormatCase{Extended(0.1), 18, "0.100000000000000006"},
        FormatCase{1.0L + std::ldexp(1.0L, -63), 20, "1.0000000000000000001"},
        FormatCase{1e4000L, 18, "1E4000"}, FormatCase{LDBL_MIN, 18, "3.36210314311209351E-4932"},
        // precision outside 1..40 is clamped
        FormatCase{2.6L, 0, "3"}, FormatCase{2.6L, -7, "3"}));

TEST(FormatGeneral, UsesTheGivenSeparator) {
    EXPECT_EQ(FormatGeneral(0.5L, 15, QLatin1Char(',')), QStringLiteral("0,5"));
    EXPECT_EQ(FormatGeneral(-0.000125L, 15, QLatin1Char(',')), QStringLiteral("-0,000125"));
    EXPECT_EQ(FormatGeneral(1.5e-7L, 15, QLatin1Char(',')), QStringLiteral("1,5E-7"));
    EXPECT_EQ(FormatGeneral(1e18L, 18, QLatin1Char(',')), QStringLiteral("1E18"));
}

TEST(FormatGeneral, NamesValuesThatAreNotNumbers) {
    EXPECT_EQ(FormatGeneral(std::numeric_limits<Extended>::infinity(), 15), QStringLiteral("INF"));
    EXPECT_EQ(FormatGeneral(-std::numeric_limits<Extended>::infinity(), 15),
              QStringLiteral("-INF"));
    EXPECT_EQ(FormatGeneral(std::numeric_limits<Extended>::quiet_NaN(), 15), QStringLiteral("NAN"));
}

using UserLocale = LocaleTest;

TEST_F(UserLocale, WritesAndReadsWithTheUsersSeparator) {
    EXPECT_EQ(FormatGeneral(2.5L, 15), QStringLiteral("2.5"));
    EXPECT_EQ(ScriptDecimalSeparator(), QLatin1Char('.'));
    UseFrench();
    EXPECT_EQ(FormatGeneral(2.5L, 15), QStringLiteral("2,5"));
    EXPECT_EQ(ScriptDecimalSeparator(), QLatin1Char(','));
    Extended value = 0;
    ASSERT_TRUE(TryParseScriptReal(QStringLiteral("2,5"), &value));
    EXPECT_EQ(value, 2.5L);
}

TEST_F(UserLocale, RecordingsKeepAnEightBitSeparator) {
    // An Arabic separator cannot go into an 8-bit file; read-outs still show it.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    ASSERT_GT(UserDecimalSeparator().unicode(), 0xFF);
    EXPECT_EQ(ScriptDecimalSeparator(), QLatin1Char('.'));
    EXPECT_EQ(FormatGeneral(2.5L, 15), QString::fromUtf16(u"2\u066B5"));
    Extended value = 0;
    ASSERT_TRUE(TryParseScriptReal(QString::fromUtf16(u"2\u066B5"), &value));
    EXPECT_EQ(value, 2.5L);
}

// ---- integers --------------------------------------------------------------

struct IntegerCase {
    const char16_t* token;
    bool ok;
    int32_t value;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.token).toStdString() << '"';
}

class ScriptIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ScriptIntegerTest, FollowsTheGrammar) {
    const IntegerCase& c = GetParam();
    int32_t value = 4242;
    EXPECT_EQ(TryParseScriptInteger(QString::fromUtf16(c.token), &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 4242);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ScriptIntegerTest,
    ::testing::Values(IntegerCase{u"0", true, 0}, IntegerCase{u"42", true, 42},
                      IntegerCase{u"007", true, 7}, IntegerCase{u"0009", true, 9},
                      IntegerCase{u"+5", true, 5}, IntegerCase{u"-0", true, 0},
                      IntegerCase{u"-12", true, -12}, IntegerCase{u"$FF", true, 255},
                      IntegerCase{u"$ff", true, 255}, IntegerCase{u"x10", true, 16},
                      IntegerCase{u"X1f", true, 31}, IntegerCase{u"0x10", true, 16},
                      IntegerCase{u"0X10", true, 16}, IntegerCase{u"-$10", true, -16},
                      IntegerCase{u"+0x0a", true, 10}, IntegerCase{u"2147483647", true, INT32_MAX},
                      IntegerCase{u"-2147483648", true, INT32_MIN},
                      IntegerCase{u"$7FFFFFFF", true, INT32_MAX},
                      IntegerCase{u"-$80000000", true, INT32_MIN},
                      IntegerCase{u"00000000000000000000001", true, 1}));

INSTANTIATE_TEST_SUITE_P(
    Refused, ScriptIntegerTest,
    ::testing::Values(IntegerCase{u"", false, 0}, IntegerCase{u"+", false, 0},
                      IntegerCase{u"-", false, 0}, IntegerCase{u"$", false, 0},
                      IntegerCase{u"x", false, 0}, IntegerCase{u"0x", false, 0},
                      IntegerCase{u"2147483648", false, 0}, IntegerCase{u"-2147483649", false, 0},
                      IntegerCase{u"$80000000", false, 0}, IntegerCase{u"$FFFFFFFF", false, 0},
                      IntegerCase{u"99999999999999999999", false, 0}, IntegerCase{u"1.5", false, 0},
                      IntegerCase{u"2,5", false, 0}, IntegerCase{u"1e3", false, 0},
                      IntegerCase{u" 5", false, 0}, IntegerCase{u"5 ", false, 0},
                      IntegerCase{u"\t5", false, 0}, IntegerCase{u"5;", false, 0},
                      IntegerCase{u"640,", false, 0}, IntegerCase{u"0x1G", false, 0},
                      IntegerCase{u"$-5", false, 0}, IntegerCase{u"--5", false, 0},
                      IntegerCase{u"+-5", false, 0}, IntegerCase{u"0b101", false, 0},
                      IntegerCase{u"00x10", false, 0}, IntegerCase{u"1_000", false, 0},
                      IntegerCase{u"\u0665", false, 0}, IntegerCase{u"\uFF15", false, 0}));

// ---- reals -----------------------------------------------------------------

struct RealCase {
    const char16_t* token;
    bool ok;
    double value; // reals arrive with double precision
};

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.token).toStdString() << '"';
}

class ScriptRealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(ScriptRealTest, FollowsTheGrammar) {
    const RealCase& c = GetParam();
    Extended value = 4242;
    EXPECT_EQ(TryParseScriptReal(QString::fromUtf16(c.token), QLatin1Char('.'), &value), c.ok);
    EXPECT_EQ(value, c.ok ? Extended(c.value) : 4242.0L);
    if (c.ok) {
        EXPECT_EQ(std::signbit(value), std::signbit(c.value));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ScriptRealTest,
    ::testing::Values(RealCase{u"0", true, 0.0}, RealCase{u"1", true, 1.0},
                      RealCase{u"-1.5", true, -1.5}, RealCase{u"+2.25", true, 2.25},
                      RealCase{u"-0", true, -0.0}, RealCase{u"007.50", true, 7.5},
                      RealCase{u"1e5", true, 1e5}, RealCase{u"1E-5", true, 1e-5},
                      RealCase{u"1e+5", true, 1e5}, RealCase{u"1.5E3", true, 1500.0},
                      RealCase{u"1,5", true, 1.5}, RealCase{u"-2,5e-3", true, -2.5e-3},
                      RealCase{u"0.1", true, 0.1}, RealCase{u"0.100000000000000006", true, 0.1},
                      RealCase{u"123456789012345678901234567890", true, 1.2345678901234568e29},
                      RealCase{u"1.7976931348623157E308", true, DBL_MAX},
                      RealCase{u"4.9406564584124654E-324", true, 4.9406564584124654e-324},
                      RealCase{u"1e-400", true, 0.0}, RealCase{u"-1e-400", true, -0.0},
                      RealCase{u"0e99999999999999999999", true, 0.0},
                      RealCase{u"1e-99999999999999999999", true, 0.0},
                      RealCase{u"0.000000000000000000000000000000001e-300", true, 0.0}));

INSTANTIATE_TEST_SUITE_P(
    Refused, ScriptRealTest,
    ::testing::Values(
        RealCase{u"", false, 0}, RealCase{u"+", false, 0}, RealCase{u"-", false, 0},
        RealCase{u".5", false, 0}, RealCase{u",5", false, 0}, RealCase{u"5.", false, 0},
        RealCase{u"5,", false, 0}, RealCase{u"1e", false, 0}, RealCase{u"1e+", false, 0},
        RealCase{u"e5", false, 0}, RealCase{u"1.e5", false, 0}, RealCase{u"inf", false, 0},
        RealCase{u"INF", false, 0}, RealCase{u"-infinity", false, 0}, RealCase{u"nan", false, 0},
        RealCase{u"0x1p3", false, 0}, RealCase{u"0x10", false, 0}, RealCase{u"$10", false, 0},
        RealCase{u"1.5.5", false, 0}, RealCase{u"1,5.5", false, 0},
        RealCase{u"1,000,000", false, 0}, RealCase{u"1e400", false, 0},
        RealCase{u"-1.8e308", false, 0}, RealCase{u"1e99999999999999999999", false, 0},
        RealCase{u"1e5.5", false, 0}, RealCase{u"1e3e3", false, 0}, RealCase{u" 1", false, 0},
        RealCase{u"1 ", false, 0}, RealCase{u"1;", false, 0}, RealCase{u"0.5,", false, 0},
        RealCase{u"1_0", false, 0}, RealCase{u"\u0661", false, 0},
        RealCase{u"1\u066B5", false, 0}));

TEST(ScriptReal, TakesTheGivenSeparatorAndBothCommonOnes) {
    Extended value = 0;
    for (const char16_t* token : {u"1,5", u"1.5", u"1\u066B5"}) {
        value = 0;
        EXPECT_TRUE(TryParseScriptReal(QString::fromUtf16(token), QChar(0x066B), &value));
        EXPECT_EQ(value, 1.5L);
    }
}

// ---- round trips -----------------------------------------------------------

class RoundTripTest : public LocaleTestWithParam<bool> {};

TEST_P(RoundTripTest, EighteenDigitsGiveEveryDoubleBack) {
    if (GetParam())
        UseFrench();
    const double values[] = {0.1,
                             -0.75,
                             1.0 / 3.0,
                             std::ldexp(1.0, -60),
                             1e-5,
                             1.2345e-200,
                             DBL_MAX,
                             DBL_MIN,
                             DBL_TRUE_MIN,
                             123456.789,
                             -1e18,
                             1e17,
                             -2.0000000000000004,
                             0.00010000000000000002};
    for (double v : values) {
        const QString text = FormatGeneral(Extended(v), 18);
        EXPECT_EQ(text.contains(QLatin1Char(GetParam() ? '.' : ',')), false) << text.toStdString();
        Extended back = 0;
        ASSERT_TRUE(TryParseScriptReal(text, &back)) << text.toStdString();
        EXPECT_EQ(back, Extended(v)) << text.toStdString();
    }
}

TEST_P(RoundTripTest, FifteenDigitsGiveShortValuesBack) {
    if (GetParam())
        UseFrench();
    for (double v : {0.1, -0.75, 123456789012345.0, 1e15, 1e-5, 2.5e300, -0.000123456789012345}) {
        const QString text = FormatGeneral(Extended(v), 15);
        Extended back = 0;
        ASSERT_TRUE(TryParseScriptReal(text, &back)) << text.toStdString();
        EXPECT_EQ(back, Extended(v)) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(PointAndComma, RoundTripTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Comma" : "Point"; });

} // namespace
