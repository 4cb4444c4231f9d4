/*
 * Checks rounding half to even, the checked byte conversion, lenient number reading in any locale,
 * adding a default extension to a save path and cleaning a dialog's path.
 */
#include "Error.h"
#include "Numbers.h"
#include "SavePath.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

// Ties go to the even neighbour for both signs: 2.5 gives 2 and -6.5 gives -6, while 2.4999 is no
// tie.
TEST(Numbers, RoundHalfToEven) {
    const std::pair<double, std::int64_t> cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-6.5, -6}, {2.4999, 2}, {106.0, 106}};
    for (auto [in, out] : cases)
        EXPECT_EQ(tw::roundHalfEven(in), out) << in;
}

TEST(Numbers, ByteConversionOverflowsOutsideTheByteRange) {
    EXPECT_EQ(tw::toByte(0), 0);
    EXPECT_EQ(tw::toByte(255), 255);
    EXPECT_THROW(tw::toByte(256), tw::Error);
    EXPECT_THROW(tw::toByte(-1), tw::Error);
}

// Leading whitespace is skipped, spaces between digits are dropped ("\t 4 2" reads 42), and
// reading stops at the first character that cannot continue the number, so "1.2.3" is 1.2; text
// with no number reads 0.
TEST(Numbers, LenientReading) {
    const std::pair<const char*, double> cases[] = {
        {"100", 100}, {"abc", 0}, {"  50.0", 50}, {"\t 4 2", 42}, {"12px", 12}, {"3.75x", 3.75},
        {"", 0},      {"-7", -7}, {".5", 0.5},    {"1.2.3", 1.2}, {"--3", 0}};
    for (auto [in, out] : cases)
        EXPECT_DOUBLE_EQ(tw::readNumberLenient(in), out) << '"' << in << '"';
}

TEST(Numbers, LenientReadingIgnoresTheLocale) {
    // The window runs in the user's locale; a comma-decimal one must not change the
    // reading of "40.7" (strtod would stop at the point and read 40).
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "the locale de_DE.UTF-8 is missing (scripts/setup generates it)";
    const double width = tw::readNumberLenient("40.7");
    const double negative = tw::readNumberLenient("-2.5");
    const double plus = tw::readNumberLenient("+3.25");
    // The locale is put back right after the three readings, so the checks and later code run in
    // the locale from before.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_DOUBLE_EQ(width, 40.7);
    EXPECT_DOUBLE_EQ(negative, -2.5);
    EXPECT_DOUBLE_EQ(plus, 3.25);
}

// Only the last component counts: a dot in a folder name still gets KM added, while a trailing or
// leading dot keeps the name unchanged.
TEST(SavePath, DefaultExtensionOnlyForNamesWithoutADot) {
    const std::pair<const char*, const char*> cases[] = {{"/home/a/map", "/home/a/map.KM"},
                                                         {"/home/a/map.km", "/home/a/map.km"},
                                                         {"/home/a/map.txt", "/home/a/map.txt"},
                                                         {"/home/a.b/map", "/home/a.b/map.KM"},
                                                         {"map", "map.KM"},
                                                         {"/home/a/map.", "/home/a/map."},
                                                         {"/home/a/.hidden", "/home/a/.hidden"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tw::withDefaultExtension(in, "KM"), out) << in;
}

TEST(SavePath, NulsBecomeSpacesAndEndsAreTrimmed) {
    using namespace std::string_literals;
    // A NUL inside the path becomes a space, and NULs or spaces at the ends go, so a path of only
    // spaces becomes empty.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/a/map.km", "/home/a/map.km"},         {"/home/a/map.km   ", "/home/a/map.km"},
        {"  /home/a/map.km", "/home/a/map.km"},       {"/home/a/map.km\0\0\0"s, "/home/a/map.km"},
        {"/home/a/my\0map.km"s, "/home/a/my map.km"}, {"   ", ""}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tw::cleanDialogPath(in), out);
}
