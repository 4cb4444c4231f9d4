/*
 * Places the sixteen markers and keeps two records of each in step: the top-left corner used for
 * drawing, and the centre as a fraction of the map size. reset writes both from fixed fractions,
 * stretch rebuilds the corners from the fractions, placeCentre and drag write both, and
 * filePositions rounds the centres for the file.
 */
#include "Markers.h"

#include "Numbers.h"

#include <cmath>

namespace tw {
namespace {

struct Fraction {
    double fx, fy;
};
// Start markers sit on a ring an eighth of the way in from each edge, and bunker markers on a ring
// a quarter of the way in; neither list holds the middle point.
constexpr std::array<Fraction, 8> kStartFractions{{{0.125, 0.125},
                                                   {0.5, 0.125},
                                                   {0.875, 0.125},
                                                   {0.125, 0.5},
                                                   {0.875, 0.5},
                                                   {0.125, 0.875},
                                                   {0.5, 0.875},
                                                   {0.875, 0.875}}};
constexpr std::array<Fraction, 8> kBunkerFractions{{{0.25, 0.25},
                                                    {0.5, 0.25},
                                                    {0.75, 0.25},
                                                    {0.25, 0.5},
                                                    {0.75, 0.5},
                                                    {0.25, 0.75},
                                                    {0.5, 0.75},
                                                    {0.75, 0.75}}};

void place(std::array<MarkerPlace, 8>& places, std::array<MarkerRel, 8>& rels,
           const std::array<Fraction, 8>& fractions, double W, double H) {
    for (std::size_t i = 0; i < 8; ++i) {
        // With W = 254, start marker 0 gets a centre of 0.125 * 254 = 31.75 and a corner at 25.75,
        // and its relative x reads back as 0.125.
        places[i] = {fractions[i].fx * W - kMarkerHalf, fractions[i].fy * H - kMarkerHalf};
        rels[i] = {(places[i].left + kMarkerHalf) / W, (places[i].top + kMarkerHalf) / H};
    }
}

} // namespace

void MarkerSet::reset(double W, double H) {
    place(start, startRel, kStartFractions, W, H);
    place(bunker, bunkerRel, kBunkerFractions, W, H);
}

void MarkerSet::stretch(double W, double H) {
    for (std::size_t i = 0; i < 8; ++i) {
        // A relative x of 0.5 on a 100-grid map puts the centre at 50 and the corner at 44.
        start[i] = {W * startRel[i].x - kMarkerHalf, H * startRel[i].y - kMarkerHalf};
        bunker[i] = {W * bunkerRel[i].x - kMarkerHalf, H * bunkerRel[i].y - kMarkerHalf};
    }
}

void MarkerSet::placeCentre(MarkerKind kind, int i, double x, double y, double W, double H) {
    places(kind)[static_cast<std::size_t>(i)] = {x - kMarkerHalf, y - kMarkerHalf};
    rels(kind)[static_cast<std::size_t>(i)] = {x / W, y / H};
}

void MarkerSet::drag(MarkerKind kind, int i, float x, float y, float grabX, float grabY, double W,
                     double H) {
    auto& m = places(kind)[static_cast<std::size_t>(i)];
    const auto Wi = roundHalfEven(W);
    const auto Hi = roundHalfEven(H);
    // Whole pixels moved, the fraction dropped toward zero.
    const auto dx = roundHalfEven(static_cast<double>(x - grabX)) / 15;
    const auto dy = roundHalfEven(static_cast<double>(y - grabY)) / 15;
    auto newLeft = roundHalfEven(m.left + static_cast<double>(dx));
    auto newTop = roundHalfEven(m.top + static_cast<double>(dy));
    // The corner stays within -6 .. size - 6, so the centre never leaves 0 .. the rounded size.
    if (newLeft < -kMarkerHalf) newLeft = -kMarkerHalf;
    if (newTop < -kMarkerHalf) newTop = -kMarkerHalf;
    if (newLeft > Wi - kMarkerHalf) newLeft = Wi - kMarkerHalf;
    if (newTop > Hi - kMarkerHalf) newTop = Hi - kMarkerHalf;
    m = {static_cast<double>(newLeft), static_cast<double>(newTop)};
    rels(kind)[static_cast<std::size_t>(i)] = {static_cast<double>(newLeft + kMarkerHalf) / Wi,
                                               static_cast<double>(newTop + kMarkerHalf) / Hi};
}

std::array<GridPoint, 16> MarkerSet::filePositions() const {
    std::array<GridPoint, 16> out{};
    for (std::size_t i = 0; i < 8; ++i) {
        // A centre of 31.75 rounds to 32; a tie such as 63.5 goes to the even 64, and 62.5 goes to
        // 62.
        out[i] = {static_cast<std::int32_t>(roundHalfEven(start[i].left + kMarkerHalf)),
                  static_cast<std::int32_t>(roundHalfEven(start[i].top + kMarkerHalf))};
        out[8 + i] = {static_cast<std::int32_t>(roundHalfEven(bunker[i].left + kMarkerHalf)),
                      static_cast<std::int32_t>(roundHalfEven(bunker[i].top + kMarkerHalf))};
    }
    return out;
}

} // namespace tw
