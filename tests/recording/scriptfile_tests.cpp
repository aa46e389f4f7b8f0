#include "dsexception.h"
#include "dsscript.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

template <typename F> QString MessageOf(F&& f) {
    try {
        f();
    } catch (const EDSException& e) {
        return e.Message();
    }
    return {};
}

class ScriptFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir dir_;
};

TEST_F(ScriptFileTest, SavesLatin1LinesEndedByCrLf) {
    const QString path = Path("view.mbf");
    const QStringList lines = {QStringLiteral("Screen(640 480)"), QString(),
                               QString::fromUtf16(u"// \u00E9t\u00E9"), QStringLiteral("ZoomIn")};
    SaveScriptLines(lines, path);
    EXPECT_EQ(ReadBytes(path), QByteArray("Screen(640 480)\r\n\r\n// \xE9t\xE9\r\nZoomIn\r\n"));
    EXPECT_EQ(LoadScriptLines(path), lines);

    SaveScriptLines({}, path);
    EXPECT_EQ(ReadBytes(path), QByteArray());
    EXPECT_EQ(LoadScriptLines(path), QStringList());
}

TEST_F(ScriptFileTest, RefusesCharactersOutsideEightBitsAndKeepsTheOldFile) {
    const QString path = Path("view.mbf");
    WriteBytes(path, "Zoom\r\n");
    const QString message = MessageOf([&] {
        SaveScriptLines({QStringLiteral("Zoom"), QString::fromUtf16(u"// 5 \u20AC")}, path);
    });
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("line 2"))) << message.toStdString();
    EXPECT_EQ(ReadBytes(path), QByteArray("Zoom\r\n"));
    EXPECT_EQ(QDir(Path("")).entryList(QDir::Files), QStringList({QStringLiteral("view.mbf")}));
}

TEST_F(ScriptFileTest, ReportsFilesThatCannotBeWritten) {
    for (const QString& path : {Path("missing/view.mbf"), Path("")}) {
        const QString message = MessageOf([&] { SaveScriptLines({QStringLiteral("Zoom")}, path); });
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
    }
}

TEST_F(ScriptFileTest, ReportsFilesThatCannotBeRead) {
    ASSERT_TRUE(QDir(Path("")).mkdir(QStringLiteral("folder.mbf")));
    for (const QString& path : {Path("missing.mbf"), Path("folder.mbf")}) {
        const QString message = MessageOf([&] { LoadScriptLines(path); });
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
    }
}

struct LoadCase {
    const char* name;
    QByteArray bytes;
    QStringList lines;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadLinesTest : public ScriptFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadLinesTest, SplitsAtAnyLineEnd) {
    const QString path = Path("in.mbf");
    WriteBytes(path, GetParam().bytes);
    EXPECT_EQ(LoadScriptLines(path), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadLinesTest,
    ::testing::Values(
        LoadCase{"CrLf", "a\r\nb\r\n", {"a", "b"}}, LoadCase{"Lf", "a\nb", {"a", "b"}},
        LoadCase{"Cr", "a\rb\r", {"a", "b"}}, LoadCase{"BlankLine", "a\r\n\r\nb", {"a", "", "b"}},
        LoadCase{"LfThenCr", "a\n\rb", {"a", "", "b"}},
        LoadCase{"CrThenCrLf", "a\r\r\nb", {"a", "", "b"}}, LoadCase{"Empty", "", {}},
        LoadCase{"OnlyLineEnd", "\r\n", {""}}, LoadCase{"TabsKept", "\tZoom \r\n", {"\tZoom "}},
        LoadCase{"EightBit", "\xE9t\xE9\xFF", {QString::fromUtf16(u"\u00E9t\u00E9\u00FF")}},
        LoadCase{"NulKept", QByteArray("a\0b\nc", 5), {QString::fromUtf16(u"a\0b", 3), "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording is read in one pass, and a file of line ends alone is refused
// before its millions of strings are built.
TEST_F(ScriptFileTest, HowManyLinesARecordingMayHave) {
    const QString most = Path("most.mbf");
    QByteArray lines;
    for (qsizetype i = 0; i < kMaxRecordingLines; ++i) {
        lines += i % 2 ? "ZoomIn\n" : "\r\n";
    }
    WriteBytes(most, lines);
    const QStringList loaded = LoadScriptLines(most);
    ASSERT_EQ(loaded.size(), kMaxRecordingLines);
    EXPECT_EQ(loaded.first(), QString());
    EXPECT_EQ(loaded.last(), QStringLiteral("ZoomIn"));

    const QString blank = Path("blank.mbf");
    WriteBytes(blank, QByteArray(3 * kMaxRecordingLines, '\n'));
    const QString message = MessageOf([&] { LoadScriptLines(blank); });
    EXPECT_TRUE(message.contains(QStringLiteral("too long to be a recording")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(blank));
    // One line more than the most, without a final line end.
    WriteBytes(blank, QByteArray(kMaxRecordingLines, '\n') + "Zoom");
    EXPECT_FALSE(MessageOf([&] { LoadScriptLines(blank); }).isEmpty());
}

// The process may map at most `bytes` more of private memory: what it has
// mapped already (VmData, which under AddressSanitizer counts its shadow
// too) and that much more.
void LimitMemoryGrowth(long long bytes) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long long kib = -1;
    while (status >> key) {
        if (key == "VmData:") {
            status >> kib;
            break;
        }
        std::getline(status, key);
    }
    rlimit limit{};
    if (kib < 0 || getrlimit(RLIMIT_DATA, &limit) != 0) {
        std::_Exit(3);
    }
    limit.rlim_cur = static_cast<rlim_t>(kib * 1024 + bytes);
    if (setrlimit(RLIMIT_DATA, &limit) != 0) {
        std::_Exit(3);
    }
}

// A recording of a few lines loads with a few MiB to spare: the reader once
// asked for the largest recording (64 MiB) whatever the file held, which
// made every load slow under the sanitizers and a fuzzer of recordings
// crawl.
TEST_F(ScriptFileTest, SmallRecordingLoadsWithLittleMemory) {
    const QString path = Path("view.mbf");
    WriteBytes(path, "Screen(4 3)\r\nZoom\r\n");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LimitMemoryGrowth(16 << 20);
            std::_Exit(LoadScriptLines(path).size() == 2 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
