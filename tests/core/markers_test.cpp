/*
 * Checks a set of eight start and eight bunker markers: reset places defaults for a map size,
 * stretch keeps each marker's fraction of the map, drag clamps to the edges, and filePositions
 * lists the rounded centres, starts at 0 to 7 and bunkers at 8 to 15.
 */
#include "Markers.h"

#include <gtest/gtest.h>

using tw::GridPoint;
using tw::MarkerSet;

namespace {
// Collects the eight centres beginning at index from, so 0 gives the starts and 8 the bunkers.
std::vector<std::pair<int, int>> centres(const MarkerSet& m, int from) {
    std::vector<std::pair<int, int>> out;
    const auto p = m.filePositions();
    for (int i = from; i < from + 8; ++i)
        out.emplace_back(p[i].x, p[i].y);
    return out;
}
} // namespace

TEST(Markers, DefaultPlacesOnA64By64Map) {
    MarkerSet m;
    m.reset(64, 64);
    EXPECT_EQ(centres(m, 0),
              (std::vector<std::pair<int, int>>{
                  {8, 8}, {32, 8}, {56, 8}, {8, 32}, {56, 32}, {8, 56}, {32, 56}, {56, 56}}));
    EXPECT_EQ(centres(m, 8),
              (std::vector<std::pair<int, int>>{
                  {16, 16}, {32, 16}, {48, 16}, {16, 32}, {48, 32}, {16, 48}, {32, 48}, {48, 48}}));
}

TEST(Markers, KeepTheirFractionsThroughSizeChanges) {
    MarkerSet m;
    m.reset(64, 64);
    m.stretch(128, 64);
    // Doubling the width doubles x: start 2 goes from 32 to 64 and bunker 8 from 48 to 96.
    EXPECT_EQ(centres(m, 0)[1], std::make_pair(64, 8));
    EXPECT_EQ(centres(m, 8)[7], std::make_pair(96, 48));
    // Many size changes later the relative places are unchanged.
    for (int w = 31; w < 254; w += 17)
        m.stretch(w, 100);
    m.stretch(64, 64);
    EXPECT_EQ(centres(m, 0)[1], std::make_pair(32, 8));
}

TEST(Markers, FilePositionsRoundHalfToEven) {
    MarkerSet m;
    // Stored values lie 6 below the centres: 24 + 6 = 30 and 100 + 6 = 106.
    m.start[0] = {24, 100};
    m.start[1] = {0.5 - 6, 1.5 - 6}; // centres 0.5 and 1.5
    m.bunker[0] = {2.5 - 6, -6};
    const auto p = m.filePositions();
    EXPECT_EQ(p[0].x, 30);
    EXPECT_EQ(p[0].y, 106);
    EXPECT_EQ(p[1].x, 0);
    EXPECT_EQ(p[1].y, 2);
    EXPECT_EQ(p[8].x, 2);
    EXPECT_EQ(p[8].y, 0);
}

TEST(Markers, DragClampsTheCentreToTheMapEdges) {
    MarkerSet m;
    m.reset(64, 64);
    // Dragging far to the upper left: the centre stops at 0, 0.
    m.drag(tw::MarkerKind::Start, 4, -15000, -15000, 0, 0, 64, 64);
    EXPECT_EQ(m.filePositions()[4].x, 0);
    EXPECT_EQ(m.filePositions()[4].y, 0);
    EXPECT_DOUBLE_EQ(m.startRel[4].x, 0.0);
}

TEST(Markers, APlacedCentreFollowsLaterSizeChanges) {
    MarkerSet m;
    m.reset(64, 48);
    // Bunker index 2 is file position 8 + 2 = 10; at 128 x 24 its 16 and 48 become 32 and 24.
    m.placeCentre(tw::MarkerKind::Bunker, 2, 16, 48, 64, 48);
    EXPECT_EQ(m.filePositions()[10].x, 16);
    EXPECT_EQ(m.filePositions()[10].y, 48);
    m.stretch(128, 24);
    EXPECT_EQ(m.filePositions()[10].x, 32);
    EXPECT_EQ(m.filePositions()[10].y, 24);
}
