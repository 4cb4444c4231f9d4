// The map model: the rules every front end shares (sizes, the picture's initial size, the
// legal minimum, markers that follow the size, the defaults) and its one notification.
#include "KmChecks.h"
#include "MapJob.h"
#include "MapModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using tw::GridSize;
using tw::MapModel;
using Change = tw::MapModel::Change;

// A model with a picture of w x h pixels (one colour) and a recorder of its notifications.
struct ModelWithPicture {
    // Builds the picture, the model and a subscription that records every change into heard, then
    // loads the picture with a palette that is not all zeros.
    explicit ModelWithPicture(int w, int h)
        : picture(std::make_shared<twtest::Picture>(w, h, 0xFF203040u)), model(twtest::builtIns()),
          listening(model.subscribe([this](Change c) { heard.push_back(c); })) {
        // One non-zero byte makes this adaptive palette differ from Palette{}, so comparing
        // currentPalette with adaptivePalette can tell the two apart.
        tw::Palette adaptive{};
        adaptive[8] = 0x40;
        model.setPicture("p.png", {picture->view(), picture}, adaptive);
        // Loading the picture may notify, so heard is cleared and holds only the changes a test
        // makes itself.
        heard.clear();
    }
    std::shared_ptr<twtest::Picture> picture;
    MapModel model;
    std::vector<Change> heard;
    // Declared last, so it is built after model and heard and destroyed before them; its callback
    // captures this and appends to heard.
    MapModel::Subscription listening;
};

TEST(MapModelTest, StartsAsTheLargestMapWithoutAPicture) {
    const MapModel model(twtest::builtIns());
    EXPECT_FALSE(model.pictureLoaded());
    EXPECT_EQ(model.size(), (GridSize{254, 254}));
    EXPECT_EQ(model.initialSize(), (GridSize{1, 1}));
    EXPECT_EQ(model.currentPalette(), tw::Palette{}); // adaptive, no picture yet
    EXPECT_EQ(model.generation(), tw::Generation::Ordered);
    EXPECT_EQ(model.mission(), tw::MissionKind::Custom);
    EXPECT_EQ(model.markers().filePositions()[0].x, 32); // 254 / 8 = 31.75, rounded
    EXPECT_THROW(tw::buildJob(model, tw::LoadedLibraries::inFolder(twtest::binFolder())),
                 tw::Error);
}

// The initial size is the integer quotient of each side by 32, plus one: 640 / 32 = 20 gives 21,
// 480 / 32 = 15 gives 16, and 1024 / 32 = 32 gives 33. Typed sizes are raised to at least 24 and
// cut at 254, while setSize only cuts at 254.
TEST(MapModelTest, SizingCommandsKeepTheirLimits) {
    struct Case {
        const char* what;
        int pictureWidth, pictureHeight;
        void (*command)(MapModel&);
        GridSize expected;
    };
    const Case cases[] = {
        {"picture's initial size", 640, 480, [](MapModel&) {}, {21, 16}},
        {"exact multiples get one more", 1024, 768, [](MapModel&) {}, {33, 25}},
        {"long side cut to the largest", 10000, 100, [](MapModel&) {}, {254, 4}},
        {"typed sizes are kept within the limits",
         640,
         480,
         [](MapModel& m) { m.applyTypedSize(300, 20); },
         {254, 24}},
        {"typed fractions round half to even",
         640,
         480,
         [](MapModel& m) { m.applyTypedSize(40.5, 30.5); },
         {40, 30}},
        {"any size below the maximum",
         640,
         480,
         [](MapModel& m) {
             // setSize keeps 3 as it is and only cuts 1000 down to 254.
             m.setSize({3, 1000});
         },
         {3, 254}},
        {"legal minimum", 640, 480, [](MapModel& m) { m.setLegalMinimum(); }, {48, 48}},
        {"back to the initial size",
         640,
         480,
         [](MapModel& m) {
             m.setSize({100, 100});
             // Returns to the size derived from the picture, 21 x 16, whatever size came before.
             m.resetToInitialSize();
         },
         {21, 16}},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so no command starts from the size another case left.
        ModelWithPicture m(c.pictureWidth, c.pictureHeight);
        c.command(m.model);
        EXPECT_EQ(m.model.size(), c.expected) << c.what;
        // The legal minimum is 48 on each side, and one side below it is enough.
        EXPECT_EQ(m.model.belowLegalMinimum(), c.expected.width < 48 || c.expected.height < 48)
            << c.what;
    }
}

TEST(MapModelTest, MarkersKeepTheirPlaceRelativeToTheMap) {
    ModelWithPicture m(2048, 2048); // 65 x 65 grids
    m.model.setSize({64, 64});
    // The defaults for 64 x 64 put start marker 2 at (32, 8); bunker 8 is then moved to (48, 16).
    m.model.resetMarkers();
    EXPECT_EQ(m.model.markers().filePositions()[1].x, 32);
    m.model.placeMarker(tw::MarkerKind::Bunker, 7, {48, 16});
    // Stretching to 128 x 32 doubles every x and halves every y, so each marker keeps its fraction
    // of the map.
    m.model.setSize({128, 32});
    const auto p = m.model.markers().filePositions();
    EXPECT_EQ(p[1].x, 64); // start marker 2: (32, 8) -> (64, 4)
    EXPECT_EQ(p[1].y, 4);
    EXPECT_EQ(p[15].x, 96); // bunker marker 8: (48, 16) -> (96, 8)
    EXPECT_EQ(p[15].y, 8);
    // x = 129 lies beyond the 128-wide map, so placing there throws.
    EXPECT_THROW(m.model.placeMarker(tw::MarkerKind::Start, 0, {129, 0}), tw::Error);
}

TEST(MapModelTest, EachChangeIsToldOnceAndOnlyWhenItHappens) {
    ModelWithPicture m(640, 480);
    m.model.setSize({21, 16});                      // the same size: nothing
    m.model.resetToInitialSize();                   // the same, but views show it anew
    m.model.setSize({30, 30});                      // Size
    m.model.setGeneration(tw::Generation::Ordered); // the same: nothing
    m.model.setGeneration(tw::Generation::Nearest);
    m.model.choosePalette(tw::PaletteChoice::Desert);
    m.model.setMission(tw::MissionKind::Multiplayer);
    m.model.setAttribute(99); // kept at 35
    m.model.setAttribute(35); // the same: nothing
    EXPECT_EQ(m.heard, (std::vector<Change>{Change::Size, Change::Size, Change::Generation,
                                            Change::Palette, Change::Mission, Change::Attribute}));
    EXPECT_EQ(m.model.attribute(), 35);
    EXPECT_EQ(m.model.currentPalette(), m.model.builtIns().DesertPalette);

    // A listener that is gone hears nothing more, even when the model outlives it.
    m.listening = {};
    // The mission does change, but heard stays at the six changes recorded before.
    m.model.setMission(tw::MissionKind::Custom);
    EXPECT_EQ(m.heard.size(), 6u);
}

// restoreDefaults returns size, palette, generation, mission and markers to their values for the
// loaded picture and leaves the attribute as it was set.
TEST(MapModelTest, DefaultsRestoreEverythingButTheAttribute) {
    ModelWithPicture m(640, 480);
    m.model.setSize({100, 90});
    m.model.choosePalette(tw::PaletteChoice::Grey);
    m.model.setGeneration(tw::Generation::Nearest);
    m.model.setMission(tw::MissionKind::Multiplayer);
    m.model.setAttribute(7);
    // Moves start marker 1 off its default so the marker check below can see the restore.
    m.model.dragMarker(tw::MarkerKind::Start, 0, 150, 150, 0, 0);
    m.model.restoreDefaults();
    EXPECT_EQ(m.model.size(), (GridSize{21, 16}));
    EXPECT_EQ(m.model.paletteChoice(), tw::PaletteChoice::Adaptive);
    EXPECT_EQ(m.model.currentPalette(), m.model.adaptivePalette());
    EXPECT_EQ(m.model.generation(), tw::Generation::Ordered);
    EXPECT_EQ(m.model.mission(), tw::MissionKind::Custom);
    EXPECT_EQ(m.model.attribute(), 7);
    // A set reset for the initial 21 x 16 map gives the default positions to compare with.
    tw::MarkerSet defaults;
    defaults.reset(21, 16);
    EXPECT_EQ(m.model.markers().filePositions()[0].x, defaults.filePositions()[0].x);

    MapModel empty(twtest::builtIns());
    empty.setSize({40, 40});
    // With no picture, the default size is the largest, 254 x 254.
    empty.restoreDefaults();
    EXPECT_EQ(empty.size(), (GridSize{254, 254}));
}

TEST(MapModelTest, TheJobTakesEverythingFromTheModel) {
    // 300 / 32 = 9 and 200 / 32 = 6, plus one each, give the 10 x 7 tiles checked below.
    ModelWithPicture m(300, 200);
    m.model.choosePalette(tw::PaletteChoice::Urban);
    m.model.setMission(tw::MissionKind::Multiplayer);
    m.model.setAttribute(12);
    const tw::Libraries& libraries = tw::LoadedLibraries::inFolder(twtest::binFolder());
    const tw::ExportJob job = tw::buildJob(m.model, libraries);
    EXPECT_EQ(job.tiles.width, 10);
    EXPECT_EQ(job.tiles.height, 7);
    EXPECT_EQ(job.tiles.palette, m.model.builtIns().UrbanPalette);
    EXPECT_EQ(job.tiles.conversion, tw::TileConversion::Dithered);
    EXPECT_EQ(job.tiles.picture, m.picture->view());
    EXPECT_EQ(job.kmInfo().attribute, 12);
    EXPECT_EQ(job.kmInfo().mission, tw::MissionKind::Multiplayer);
    EXPECT_EQ(job.kmInfo().positions, m.model.markers().filePositions());

    // Markers and the mission never change the pixels; the palette does.
    m.model.dragMarker(tw::MarkerKind::Bunker, 2, 200, 0, 0, 0);
    m.model.setMission(tw::MissionKind::Custom);
    EXPECT_TRUE(tw::buildJob(m.model, libraries).tiles == job.tiles);
    m.model.choosePalette(tw::PaletteChoice::Grey);
    const tw::ExportJob grey = tw::buildJob(m.model, libraries);
    EXPECT_FALSE(grey.tiles == job.tiles);
    EXPECT_EQ(grey.tiles.conversion, tw::TileConversion::Grey);
}

} // namespace
