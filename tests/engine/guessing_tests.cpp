#include "recursiveguesser.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A host whose points have colours from a function, and which records what
// the recursion computes and paints.
class FakeHost : public TGuessHost {
public:
    std::function<uint8_t(int, int)> Colour = [](int, int) { return 0; };
    std::function<int(int, int)> Escape = [](int, int) { return 0; };
    std::vector<std::string> Log;
    std::map<std::pair<int, int>, int> ComputeCount;
    std::map<std::pair<int, int>, uint8_t> Painted;
    std::vector<uint8_t> Line = std::vector<uint8_t>(64, 0);
    int64_t Progress = 0, Guessed = 0, Outside = 0, High = 0;
    int Threshold = 1000;
    int LastEscape = 0;
    int TerminateAfter = -1;
    int Computed = 0;

    bool Terminated() override { return TerminateAfter >= 0 && Computed >= TerminateAfter; }
    uint8_t ComputePoint(int x, int y) override {
        ++Computed;
        ComputeCount[{x, y}]++;
        LastEscape = Escape(x, y);
        return Colour(x, y);
    }
    void SetLinePoint(int pos, uint8_t index) override { Line[pos] = index; }
    void PaintRowSegment(const TGuessRect& s) override {
        Log.push_back("row " + Str(s));
        for (int x = s.Left; x <= s.Right; ++x) {
            Painted[{x, s.Top}] = Line[x];
        }
    }
    void PaintColumnSegment(const TGuessRect& s) override {
        Log.push_back("col " + Str(s));
        for (int y = s.Top; y <= s.Bottom; ++y) {
            Painted[{s.Left, y}] = Line[y];
        }
    }
    void FillPaintRect(const TGuessRect& b, uint8_t index) override {
        Log.push_back("fill " + Str(b) + " " + std::to_string(index));
        for (int y = b.Top; y <= b.Bottom; ++y) {
            for (int x = b.Left; x <= b.Right; ++x) {
                Painted[{x, y}] = index;
            }
        }
    }
    void AddProgress(int64_t n) override { Progress += n; }
    void CountFilled(int64_t area, uint8_t index, int lastEscapeIter) override {
        Guessed += area;
        if (index != 0) {
            Outside += area;
            if (lastEscapeIter >= Threshold) {
                High += area;
            }
        }
    }
    int LastEscapeIter() override { return LastEscape; }

    static std::string Str(const TGuessRect& r) {
        return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
               std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ")";
    }
};

TEST(Guessing, NonUniformOutlineRecursesIntoFourInteriorParts) {
    FakeHost h;
    // Only the top-left corner differs: the 10 x 10 outline is not uniform,
    // every smaller rectangle is.
    h.Colour = [](int x, int y) { return uint8_t(x == 0 && y == 0 ? 1 : 2); };
    TRectGuesser(h).GuessRect({0, 0, 9, 9});
    const std::vector<std::string> expected = {
        "col (0,0,0,9)", "col (9,0,9,9)", "row (1,0,8,0)", "row (1,9,8,9)",    "col (1,1,1,5)",
        "col (5,1,5,5)", "row (2,1,4,1)", "row (2,5,4,5)", "fill (2,2,4,4) 2", "col (6,1,6,5)",
        "col (8,1,8,5)", "row (7,1,7,1)", "row (7,5,7,5)", "fill (7,2,7,4) 2", "col (1,6,1,8)",
        "col (5,6,5,8)", "row (2,6,4,6)", "row (2,8,4,8)", "fill (2,7,4,7) 2", "col (6,6,6,8)",
        "col (8,6,8,8)", "row (7,6,7,6)", "row (7,8,7,8)", "fill (7,7,7,7) 2"};
    EXPECT_EQ(h.Log, expected);
    // Every pixel painted once, every outline point computed once.
    EXPECT_EQ(h.Painted.size(), 100u);
    for (const auto& [point, n] : h.ComputeCount) {
        EXPECT_EQ(n, 1) << point.first << "," << point.second;
    }
    EXPECT_EQ(h.Progress, 100);
    EXPECT_EQ(h.Guessed, 9 + 3 + 3 + 1);
}

TEST(Guessing, UniformThreeByThreeFillsItsCentre) {
    FakeHost h;
    h.Colour = [](int, int) { return uint8_t(7); };
    TRectGuesser(h).GuessRect({4, 4, 6, 6});
    EXPECT_EQ(h.ComputeCount.size(), 8u);
    EXPECT_EQ(h.Log.back(), "fill (5,5,5,5) 7");
    EXPECT_EQ(h.Guessed, 1);
    EXPECT_EQ(h.Outside, 1);
}

TEST(Guessing, ThinRectanglesAreComputedNeverFilled) {
    const TGuessRect cases[] = {{0, 0, 1, 9}, {0, 0, 9, 1}, {3, 0, 3, 5}, {0, 2, 5, 2}};
    for (const TGuessRect& r : cases) {
        FakeHost h;
        h.Colour = [](int, int) { return uint8_t(3); };
        TRectGuesser(h).GuessRect(r);
        EXPECT_EQ(h.ComputeCount.size(), size_t(r.Width() * r.Height())) << FakeHost::Str(r);
        EXPECT_EQ(h.Guessed, 0);
        for (const auto& entry : h.Log) {
            EXPECT_NE(entry.rfind("fill", 0), 0u) << entry;
        }
    }
}

TEST(Guessing, EmptyRectanglesDoNothing) {
    FakeHost h;
    TRectGuesser(h).GuessRect({5, 0, 4, 9});
    TRectGuesser(h).GuessRect({0, 5, 9, 4});
    EXPECT_TRUE(h.Log.empty());
}

TEST(Guessing, InsideOutlineFillsBlackAsGuessedOnly) {
    FakeHost h;
    TRectGuesser(h).GuessRect({0, 0, 7, 5});
    EXPECT_EQ(h.Log.back(), "fill (1,1,6,4) 0");
    EXPECT_EQ(h.Guessed, 24);
    EXPECT_EQ(h.Outside, 0);
}

TEST(Guessing, UniformityComparesColourIndicesNotCounts) {
    FakeHost h;
    // 16 colours: escape counts 5 and 21 both give index 6.
    h.Colour = [](int, int) { return uint8_t(6); };
    h.Escape = [](int x, int) { return x % 2 ? 21 : 5; };
    h.Threshold = 21;
    TRectGuesser(h).GuessRect({0, 0, 4, 4});
    EXPECT_EQ(h.Log.back(), "fill (1,1,3,3) 6");
    EXPECT_EQ(h.Outside, 9);
    // The last outline point computed is (3,4), count 21: a slow escape.
    EXPECT_EQ(h.High, 9);
}

TEST(Guessing, TerminationEndsTheRecursion) {
    FakeHost h;
    h.Colour = [](int x, int y) { return uint8_t((x * 7 + y * 3) % 5); };
    h.TerminateAfter = 40;
    TRectGuesser(h).GuessRect({0, 0, 31, 31});
    // The outline in progress completes; no rectangle inside it starts.
    EXPECT_EQ(h.Computed, 4 * 32 - 4);
    EXPECT_EQ(h.Painted.size(), size_t(4 * 32 - 4));
}

TEST(Guessing, EveryPixelIsPaintedOnceWhateverTheShape) {
    for (int w : {3, 4, 5, 8, 13, 17}) {
        for (int hgt : {3, 6, 9, 16}) {
            FakeHost h;
            h.Colour = [](int x, int y) { return uint8_t((x / 3 + y / 4) % 3); };
            TRectGuesser(h).GuessRect({0, 0, w - 1, hgt - 1});
            EXPECT_EQ(h.Painted.size(), size_t(w * hgt)) << w << "x" << hgt;
            EXPECT_EQ(h.Progress, w * hgt) << w << "x" << hgt;
        }
    }
}

} // namespace
