/*
 * Builds the default FontSet from a fixed table of fallback fonts and the code points they serve.
 * DefaultFontSet only joins folder and file names and copies the ranges; it opens no file, so a
 * missing font shows up later, when FontLibrary tries to read it. The table's order is kept in the
 * result, and it matters twice: it decides which of two fallbacks serving the same character is
 * tried first, and it gives each its face number in FontLibrary.
 */
#include "engine/gfx/font_set.h"

namespace engine {

namespace {

// One row of the table, with folder and file names still apart so that rows can share a folder.
// The rows are filled by position, so a field added or moved here changes the meaning of every
// row.
struct FallbackEntry {
    const char* folder;
    const char* regular;
    // An empty string, not null, where there is no bold file: the loop below reads its first
    // character.
    const char* bold;
    long faceIndex;
    bool colorBitmaps;
    // Ranges of different rows may overlap. 0x3030 lies both in the CJK row and in the emoji row;
    // FaceFor then goes by the colour flag first and by table order second.
    std::vector<CodePointRange> serves;
};

}  // namespace

FontSet DefaultFontSet(const std::string& mainFolder) {
    // The argument moves only the main faces; the fallbacks come from the folders set at build
    // time.
    const std::string main = mainFolder.empty() ? std::string(MC_FONT_DIR) : mainFolder;
    const char* noto = MC_FALLBACK_FONT_DIR;
    const char* cjk = MC_CJK_FONT_DIR;
    // Tried in this order, each only for a character the main face lacks. CJK's bold face is another
    // 20 MB: its texts are emboldened from the regular one instead.
    const FallbackEntry entries[] = {
        {noto,
         "NotoSansArabic-Regular.ttf",
         "NotoSansArabic-Bold.ttf",
         0,
         false,
         {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}},
        {noto,
         "NotoSansHebrew-Regular.ttf",
         "NotoSansHebrew-Bold.ttf",
         0,
         false,
         {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}}},
        {noto,
         "NotoSansDevanagari-Regular.ttf",
         "NotoSansDevanagari-Bold.ttf",
         0,
         false,
         {{0x0900, 0x097F}, {0xA8E0, 0xA8FF}}},
        {noto, "NotoSansBengali-Regular.ttf", "NotoSansBengali-Bold.ttf", 0, false, {{0x0980, 0x09FF}}},
        {noto, "NotoSansGurmukhi-Regular.ttf", "NotoSansGurmukhi-Bold.ttf", 0, false, {{0x0A00, 0x0A7F}}},
        {noto, "NotoSansGujarati-Regular.ttf", "NotoSansGujarati-Bold.ttf", 0, false, {{0x0A80, 0x0AFF}}},
        {noto, "NotoSansTamil-Regular.ttf", "NotoSansTamil-Bold.ttf", 0, false, {{0x0B80, 0x0BFF}}},
        {noto, "NotoSansTelugu-Regular.ttf", "NotoSansTelugu-Bold.ttf", 0, false, {{0x0C00, 0x0C7F}}},
        {noto, "NotoSansKannada-Regular.ttf", "NotoSansKannada-Bold.ttf", 0, false, {{0x0C80, 0x0CFF}}},
        {noto, "NotoSansMalayalam-Regular.ttf", "NotoSansMalayalam-Bold.ttf", 0, false, {{0x0D00, 0x0D7F}}},
        {noto, "NotoSansSinhala-Regular.ttf", "NotoSansSinhala-Bold.ttf", 0, false, {{0x0D80, 0x0DFF}}},
        {noto, "NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf", 0, false, {{0x0E00, 0x0E7F}}},
        {noto, "NotoSansLao-Regular.ttf", "NotoSansLao-Bold.ttf", 0, false, {{0x0E80, 0x0EFF}}},
        {noto, "NotoSansMyanmar-Regular.ttf", "NotoSansMyanmar-Bold.ttf", 0, false, {{0x1000, 0x109F}}},
        {noto,
         "NotoSansGeorgian-Regular.ttf",
         "NotoSansGeorgian-Bold.ttf",
         0,
         false,
         {{0x10A0, 0x10FF}, {0x1C90, 0x1CBF}, {0x2D00, 0x2D2F}}},
        {noto,
         "NotoSansEthiopic-Regular.ttf",
         "NotoSansEthiopic-Bold.ttf",
         0,
         false,
         {{0x1200, 0x139F}, {0x2D80, 0x2DDF}}},
        {noto, "NotoSansKhmer-Regular.ttf", "NotoSansKhmer-Bold.ttf", 0, false, {{0x1780, 0x17FF}}},
        {cjk,
         "NotoSansCJK-Regular.ttc",
         "",
         0,
         false,
         {{0x1100, 0x11FF},
          {0x2E80, 0x2FDF},
          {0x3000, 0x33FF},
          {0x3400, 0x4DBF},
          {0x4E00, 0x9FFF},
          {0xA960, 0xA97F},
          {0xAC00, 0xD7FF},
          {0xF900, 0xFAFF},
          {0xFE30, 0xFE4F},
          {0xFF00, 0xFFEF},
          {0x20000, 0x3134F}}},
        {noto,
         "NotoColorEmoji.ttf",
         "",
         0,
         true,
         {{0x00A9, 0x00A9},
          {0x00AE, 0x00AE},
          {0x203C, 0x2049},
          {0x2122, 0x2139},
          {0x2194, 0x21AA},
          {0x231A, 0x23FF},
          {0x24C2, 0x24C2},
          {0x25AA, 0x27BF},
          {0x2934, 0x2935},
          {0x2B05, 0x2B55},
          {0x3030, 0x303D},
          {0x3297, 0x3299},
          {0x1F000, 0x1FAFF}}},
        {noto, "NotoSansSymbols2-Regular.ttf", "", 0, false, {{0x2190, 0x2BFF}, {0x1F000, 0x1FBFF}}},
    };
    FontSet set;
    set.regular = main + "/DejaVuSans.ttf";
    set.bold = main + "/DejaVuSans-Bold.ttf";
    // The first row, Arabic, becomes face 1 and Hebrew face 2, as face 0 is the main one.
    // Reordering rows therefore renumbers faces.
    for (const FallbackEntry& e : entries) {
        FallbackFont f;
        f.regular = std::string(e.folder) + "/" + e.regular;
        // The folder is left out as well when there is no bold name. A path of just the folder
        // would not be empty, and FontLibrary would try to read it as a bold face.
        f.bold = *e.bold ? std::string(e.folder) + "/" + e.bold : std::string();
        f.faceIndex = e.faceIndex;
        f.colorBitmaps = e.colorBitmaps;
        f.serves = e.serves;
        set.fallbacks.push_back(std::move(f));
    }
    return set;
}

}  // namespace engine
