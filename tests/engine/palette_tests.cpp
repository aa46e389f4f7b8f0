/*
 * Checks BuildPalette, which fills a colour table for a palette number and returns how many
 * colours it defines. Fixed entries are compared against expected RGB values. The tests also
 * confirm that entry 0 is always opaque black and every colour up to the count is opaque. Entries
 * above the count are left as they were, and a number outside the palette enumeration changes only
 * entry 0.
 */
#include "palette.h"

#include <gtest/gtest.h>

namespace {

struct EntryCase {
    int palette;
    int entry;
    int r, g, b;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << "palette " << c.palette << " entry " << c.entry;
}

class PaletteEntries : public ::testing::TestWithParam<EntryCase> {};

// The table starts zeroed, and 255 is passed as the third argument for every case.
TEST_P(PaletteEntries, MatchTheFormula) {
    const EntryCase& c = GetParam();
    TColorTable table{};
    BuildPalette(c.palette, table, 255);
    // Alpha is expected to be 255 for each checked entry.
    EXPECT_EQ(table[c.entry], qRgba(c.r, c.g, c.b, 255))
        << "palette " << c.palette << " entry " << c.entry;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PaletteEntries,
    ::testing::Values(
        EntryCase{psDefault, 1, 1, 1, 129}, EntryCase{psDefault, 127, 127, 127, 255},
        EntryCase{psDefault, 128, 128, 128, 0}, EntryCase{psDefault, 255, 255, 255, 127},
        EntryCase{psDeepBlue, 255, 255, 255, 255}, EntryCase{psDeepBlue, 1, 1, 1, 55},
        EntryCase{psDeepBlue64, 63, 252, 252, 104}, EntryCase{psBlue, 1, 0, 0, 254},
        EntryCase{psRed, 255, 0, 0, 0}, EntryCase{psGreen, 10, 0, 245, 0},
        EntryCase{psBlack, 200, 200, 200, 200}, EntryCase{psGrey, 1, 254, 254, 254},
        EntryCase{psGrey64, 63, 3, 3, 3}, EntryCase{psChromatic36_Sharp, 1, 1, 1, 255},
        EntryCase{psChromatic36_Sharp, 2, 43, 1, 255},
        EntryCase{psChromatic36_Sharp, 6, 211, 1, 255},
        EntryCase{psChromatic36_Sharp, 7, 255, 1, 255},
        EntryCase{psChromatic36_Sharp, 36, 1, 45, 255},
        EntryCase{psChromatic64_Soft, 1, 68, 68, 212},
        EntryCase{psChromatic64_Soft, 7, 68, 68, 212},
        EntryCase{psChromatic64_Soft, 11, 212, 68, 156},
        EntryCase{psChromatic64_Soft, 60, 68, 142, 212},
        EntryCase{psChromatic64_Soft, 63, 68, 142, 212},
        EntryCase{psChromatic64_Sharp, 63, 1, 130, 255},
        EntryCase{psChromatic36_Soft, 13, 212, 68, 68}, EntryCase{psChromatic16, 1, 128, 0, 0},
        EntryCase{psChromatic16, 11, 166, 202, 240}, EntryCase{psChromatic16, 16, 0, 128, 128},
        EntryCase{psChromatic16_2, 2, 128, 128, 0}, EntryCase{psChromatic16_2, 9, 255, 255, 255},
        EntryCase{psChromatic16_2, 16, 255, 0, 0}));

// The returned count is the palette's own number of colours, even though 0 is passed as the third
// argument.
TEST(Palette, ColourCounts) {
    const std::pair<int, int> counts[] = {{psDefault, 255},
                                          {psDeepBlue, 255},
                                          {psDeepBlue64, 63},
                                          {psBlue, 255},
                                          {psRed, 255},
                                          {psGreen, 255},
                                          {psBlack, 255},
                                          {psGrey, 255},
                                          {psGrey64, 63},
                                          {psChromatic64_Soft, 63},
                                          {psChromatic64_Sharp, 63},
                                          {psChromatic36_Soft, 36},
                                          {psChromatic36_Sharp, 36},
                                          {psChromatic16, 16},
                                          {psChromatic16_2, 16}};
    for (auto [palette, n] : counts) {
        TColorTable table{};
        EXPECT_EQ(BuildPalette(palette, table, 0), n) << palette;
        // Entry 0 is black whatever the palette.
        EXPECT_EQ(table[0], qRgba(0, 0, 0, 255));
        for (int i = 1; i <= n; ++i) {
            EXPECT_EQ(qAlpha(table[i]), 255);
        }
    }
}

// psDefault first fills all 255 entries, then the 16-colour palette is built over them. Entries 17
// and 255 must keep their old values, so a shorter palette leaves stale colours above its count.
TEST(Palette, EntriesAboveTheCountKeepTheOldColours) {
    TColorTable table{};
    BuildPalette(psDefault, table, 0);
    const QRgb old17 = table[17], old255 = table[255];
    EXPECT_EQ(BuildPalette(psChromatic16, table, 255), 16);
    EXPECT_EQ(table[17], old17);
    EXPECT_EQ(table[255], old255);
}

TEST(Palette, ValueOutsideTheEnumerationWritesOnlyBlack) {
    TColorTable table{};
    BuildPalette(psDefault, table, 0);
    // Entry 0 is spoiled first, so the test can show that even an unknown palette rewrites it to
    // opaque black.
    table[0] = qRgba(9, 9, 9, 9);
    const QRgb old1 = table[1];
    // For an unknown number the third argument comes back as the count (255 here, 16 below), and
    // entry 1 keeps its old colour.
    EXPECT_EQ(BuildPalette(42, table, 255), 255);
    EXPECT_EQ(table[0], qRgba(0, 0, 0, 255));
    EXPECT_EQ(table[1], old1);
    EXPECT_EQ(BuildPalette(-1, table, 16), 16);
}

} // namespace
