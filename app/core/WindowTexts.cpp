/*
 * Keeps every caption, tip and message the window shows in one constant table, in layout order,
 * and hands it out whole or by id, with the size rules and usage note as two separate strings. A
 * lookup is a linear scan that compares ids by content, so the first entry with a matching id wins
 * and an id not in the table throws. All the data is constexpr with static storage, so the span,
 * references and pointers handed out stay valid for the whole run and need no freeing.
 */
#include "WindowTexts.h"

#include <stdexcept>
#include <string>

namespace tw {
namespace {

// Each entry is {id, caption, chineseTip, englishTip}, and an empty string marks a field the entry
// lacks. The order here is exactly the order windowTexts() reports. Ids need to be unique, because
// windowText returns the first match and a later duplicate could never be reached.
constexpr WindowText kTexts[] = {
    {"lblDragIn", "Please drag a picture here.", "", ""},
    {"picPreview", "", "图片预览", "Picture preview"},
    {"ImgWarning", "", "地图尺寸太小可能导致错误。",
     "A map size that is too small may cause errors."},
    {"cmdLegalSmallest", "单击此处设置合法的最小尺寸。", "",
     "Click here to set the legal minimum size."},
    {"lblMPos", "", "多人游戏开始位置", "Multiplayer start position "},
    {"lblBPos", "", "多人游戏地堡位置", "Multiplayer bunker position "},
    {"lblPal", "Palette overview:", "", ""},
    {"lblDefTerran", "Default attribute:", "", ""},
    {"frmPalette", "Palette", "", ""},
    {"OpOctreePalette", "Adaptive palette", "为此图片专门计算一个最合适的调色板。",
     "Compute the most suitable palette for this picture."},
    {"OpHighlandPalette", "Highland palette",
     "使用高地的调色板可以使你在放置高地的动画地形的时候，不会产生颜色混乱的问题。",
     "With the highland palette, the game's animated highland terrain keeps its colours."},
    {"OpUrbanPalette", "Urban palette",
     "使用城市的调色板可以使你在放置城市的动画地形的时候，不会产生颜色混乱的问题。",
     "With the urban palette, the game's animated urban terrain keeps its colours."},
    {"OpDesertPalette", "Desert palette", "使用沙漠的调色板。沙漠的调色板没有蓝色。",
     "Use the desert palette. The desert palette has no blue."},
    {"OpGrayPalette", "Grey palette", "使用灰度调色板来让你的地图变成全黑白",
     "Use the grey palette to make the map entirely black and white."},
    {"frmMission", "Mission type", "", ""},
    {"OpSinglePlayer", "Custom mission", "产生的KM将会是一个单人游戏任务。",
     "The KM will be a single-player mission."},
    {"OpMultiplayer", "Multiplayer map", "产生的KM将会是一张多人游戏地图（遭遇战可用！）",
     "The KM will be a multiplayer map (usable for skirmish!)."},
    {"frmGenerateTerran", "Generation", "", ""},
    {"OpNoDither", "No dithering(fast)", "只计算最接近的颜色，速度快，但图片会出现摩尔纹。",
     "Only the nearest colour is computed: fast, but the picture gets moiré patterns."},
    {"OpDoDither", "Dither(fancy)", "使用Bayer有序抖动，图片上会出现许多规则排列的小点。",
     "Bayer ordered dithering: the picture gets many small, regularly arranged dots."},
    {"OpDiffusion", "Smooth(diffusion)",
     "使用Floyd-Steinberg误差扩散，渐变平滑没有条纹，图片上会出现细小的随机颗粒。",
     "Floyd-Steinberg error diffusion: smooth gradients without stripes, with fine random "
     "grain."},
    {"cmdResetPos", "Reset multiplayer start positions.", "", ""},
    {"lblSize", "Map size:", "", ""},
    {"txtWidth", "Map width", "", ""},
    {"txtHeight", "Map height", "", ""},
    {"CmdApplySize", "Apply the values left", "", ""},
    {"cmdPrimitiveSize", "Reset to initial size", "", ""},
    {"cmdGoDefault", "Set to default settings", "把上面的选项恢复成原来的选项。",
     "Restore the options above to their initial values."},
    {"cmdKMOut", "Export to KM", "", ""},
    {"cmdResult", "Show the result", "在另一个窗口中查看导出后的地图，和KM文件中的图块一模一样。",
     "See the exported map in a window of its own, exactly as the KM file's tiles."},
    {"HSAttr", "Default attribute", "", ""},
    // The result window.
    {"ResultWindow", "Result", "", ""},
    {"cmdFit", "Fit", "缩放到适合窗口的大小。（Ctrl+0）", "Zoom to fit the window. (Ctrl+0)"},
    {"chkGridLines", "Grid lines", "", ""},
    {"chkMarkers", "Markers", "", ""},
    {"cmdSavePng", "Save as PNG…", "把结果保存为8位索引色的PNG图片。",
     "Save the result as an 8-bit indexed PNG picture."},
    {"msgResultEmpty", "Drag a picture onto the main window to see the map here.", "", ""},
    {"msgResultOutOfDate", "Out of date – computing the new result…", "", ""},
    {"msgResultFailed", "The result could not be computed: ", "", ""},
    // Messages.
    {"msgNoPicture", "Please drag a picture file to the big box in the top of the window.", "", ""},
    {"msgCancelled", "Cancelled.", "", ""},
    {"msgExported", "KM file was exported. Please use KKND++'s Kme 2.0 to edit it.", "", ""},
    {"msgExportedTitle", "Export successful", "", ""},
    {"msgExportFailedTitle", "Exporting KM failed.", "", ""},
    {"msgUnableToOpen", "Unable to open ", "", ""},
    {"msgCancelExport", "Exporting KM file. Are you sure to cancel exporting?", "", ""},
    {"msgNoPalette", "Please select a palette!", "", ""},
    {"msgNoPaletteTitle", "You have not selected a palette", "", ""},
    {"msgStartUpFailed", "Failed to run this program. Unknown error(", "", ""},
    {"msgSaveTitle", "", "导出KM任务文件", "Export KM mission file"},
    {"msgSaveFilterKm", "", "KKND2任务文件(Varnok格式,*.km)",
     "KKND2 mission file (Varnok format, *.km)"},
    {"msgSaveFilterAll", "", "自定后缀(*.*)", "Custom extension (*.*)"},
};

// Adjacent literals join at compile time into one string whose breaks are CR LF, as the window's
// label holds them. The last line has no break after it. The breaks sit inside the text itself, so
// a front end shows the lines as written here.
constexpr const char* kSizeRules = "The rules of map size:\r\n"
                                   "  1.Map size is calculated as\r\n"
                                   "\"grids\", every grids is 32x32\r\n"
                                   "pixels.\r\n"
                                   "  2.User can stretch the\r\n"
                                   "picture to change the size of\r\n"
                                   "map.\r\n"
                                   "  3.Image size  is allowed to\r\n"
                                   "be smaller than the dashed box,\r\n"
                                   "but it may cause KKND 2 crash.\r\n"
                                   "  4.Max size is 254x254, but\r\n"
                                   "if the map size is greater than\r\n"
                                   "214x214, sometime will cause\r\n"
                                   "KKND 2 crash.";

// Unlike the size rules, each paragraph is one long line here, so how it wraps within a line is
// left to whatever shows it. Only the paragraphs are separated by CR LF.
constexpr const char* kUsageNote =
    "Note:\r\n"
    "  Map size must greater than or equal to the minimal size (Dashed box). If not, the map "
    "may cause error and couldn't load.\r\n"
    "  The KM file exported couldn't be opened by official KME. Please use KKND++'s Kme 2.0 to "
    "open it.\r\n"
    "  This tool couldn't export a mission directly, and couldn't add any creatures. Please "
    "use Kme 2.0 to edit it after exported.\r\n"
    "  Click \"Export to KM\" to generate a KM file. This may take a very long time, looks "
    "like \"died\", but it's still working.\r\n"
    "  THIS TOOL COMES WITHOUT WARRANTY OF ANY KIND. YOU USE IT AT YOUR OWN RISK.";

} // namespace

// The span views the static array directly, and its length follows the table. Adding or removing
// an entry therefore needs no change here.
std::span<const WindowText> windowTexts() {
    return kTexts;
}

// Callers use this for a single known id. An unknown id is treated as a programming error rather
// than as an empty text.
const WindowText& windowText(std::string_view id) {
    // Comparing a string_view with a const char* compares characters, not pointers, so an id built
    // at run time still matches. For example, windowText("cmdFit") returns the entry whose caption
    // is "Fit". The cost grows with the table's length.
    for (const WindowText& t : kTexts)
        if (id == t.id) return t;
    // The message carries the id that was asked for. For example, windowText("nope") throws
    // std::out_of_range with "The window has no text named nope.".
    throw std::out_of_range("The window has no text named " + std::string(id) + ".");
}

// The pointer refers to a string with static storage. Callers may keep it for the whole run but
// must not free or change it.
const char* sizeRulesLines() {
    return kSizeRules;
}

// Like sizeRulesLines, this returns a pointer to static storage that outlives every caller and
// must not be freed.
const char* usageNoteLines() {
    return kUsageNote;
}

} // namespace tw
