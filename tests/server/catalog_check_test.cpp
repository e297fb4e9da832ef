// The check of an app folder before upload: a clean folder, then one fault at a time.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "catalog_check.h"
#include "test_server.h"
#include "tests/support/image_encode.h"

namespace servertest {
namespace {

using contentserver::Finding;
using nlohmann::ordered_json;

// Encodes a picture of one flat colour, with every RGBA byte set to 200. A pixel takes four bytes,
// so 64 x 36 needs 9216; the casts come before the multiplication so that it is done in size_t and
// not in int. The result is a std::string because CleanFolder keeps file contents as strings.
std::string Png(int width, int height) {
    const std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4,
                                    200);
    const std::vector<uint8_t> bytes = testing_support::EncodePng(width, height, rgba);
    return std::string(bytes.begin(), bytes.end());
}

// The JPEG counterpart of Png, with the same four bytes per pixel going into the encoder.
std::string Jpeg(int width, int height) {
    const std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4,
                                    90);
    const std::vector<uint8_t> bytes = testing_support::EncodeJpeg(width, height, rgba);
    return std::string(bytes.begin(), bytes.end());
}

// An empty zip archive: only the end record.
const std::string kEmptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// The title goes under "x98alg1_", the picture path under "r5h7l79mhj" and the mod path under
// "7rg89xwj7". The fault table below changes items through these same keys, so a renamed key has
// to change there too.
ordered_json Item(const char* title, const char* picture, const char* mod) {
    return {{"x98alg1_", title}, {"r49", "about it"}, {"r5h7l79mhj", picture}, {"7rg89xwj7", mod}};
}

// A folder the check passes without a word: two categories, PNG and JPEG pictures, zip and plain mods.
struct CleanFolder {
    // Castle is the first item of "Maps"; Stone and Notes are items 0 and 1 of "Packs". The
    // expected texts of the faults depend on these names and places. Castle and Notes share one
    // picture, which the check accepts.
    ordered_json content = {{"fgly23hy",
                             {{"Maps", {Item("Castle", "images/castle.png", "mods/castle.mcworld")}},
                              {"Packs",
                               {Item("Stone", "images/stone.jpg", "mods/stone.mcpack"),
                                Item("Notes", "images/castle.png", "mods/notes.txt")}}}}};
    // With three texts here, a value that a fault appends becomes entry 4 in the finding. The
    // empty third text must not raise a finding.
    ordered_json guide = {{"texts_list", {"How to install", "Press Download.", ""}}};
    // Maps a path inside the folder to the bytes of the file. Each path that `content` names has
    // an entry, so erasing one gives a missing file and assigning to one gives a damaged file.
    std::map<std::string, std::string> files = {{"images/castle.png", Png(64, 36)},
                                                {"images/stone.jpg", Jpeg(64, 36)},
                                                {"mods/castle.mcworld", kEmptyZip},
                                                {"mods/stone.mcpack", kEmptyZip},
                                                {"mods/notes.txt", "plain text is fine here"}};
    std::optional<std::string> contentText;  // replaces `content` when set
    // Has three states: unset writes `guide`, a text replaces it, and a set but empty text leaves
    // guide.json out of the folder.
    std::optional<std::string> guideText;

    void WriteTo(const TempDir& dir) const {
        // The raw text is there for content that a JSON object cannot hold, such as broken syntax
        // or the same key twice.
        dir.Write("content.json", contentText.value_or(content.dump(2)));
        if (!guideText || !guideText->empty()) {
            dir.Write("guide.json", guideText.value_or(guide.dump(2)));
        }
        for (const auto& [path, bytes] : files) {
            dir.Write(path, bytes);
        }
    }
};

// Returns a reference into the folder's own JSON, so an assignment through it changes what WriteTo
// writes later. It is the "Castle" item.
ordered_json& FirstItem(CleanFolder& f) {
    return f.content["fgly23hy"]["Maps"][0];
}

// The baseline for the faults below: they expect exactly one finding, which only means something
// if the untouched folder has none.
TEST(CatalogCheck, ACleanFolderHasNoFindings) {
    TempDir dir;
    CleanFolder().WriteTo(dir);
    EXPECT_EQ(contentserver::CheckAppFolder(dir.Path()), std::vector<Finding>{});
}

// One row of the table: a change to the clean folder and the single finding it must cause. The
// change is made in memory, before anything is written to disk.
struct Fault {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    std::function<void(CleanFolder&)> apply;
    Finding::Level level;
    const char* text;  // part of the one finding
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class OneFault : public ::testing::TestWithParam<Fault> {};

// Applies the fault, writes the folder and runs the check, in that order. Comparing the count with
// one also catches a check that reports the same fault twice or blames an item that is in order.
TEST_P(OneFault, GivesOneFindingThatNamesTheItem) {
    TempDir dir;
    CleanFolder folder;
    GetParam().apply(folder);
    folder.WriteTo(dir);

    const std::vector<Finding> findings = contentserver::CheckAppFolder(dir.Path());

    // Must be an ASSERT, since the lines below read findings[0] and the list may be empty. The
    // lambda runs only on failure and puts the text of every finding into the message.
    ASSERT_EQ(findings.size(), 1u) << [&] {
        std::string all;
        for (const Finding& f : findings) {
            all += f.text + "\n";
        }
        return all;
    }();
    EXPECT_EQ(findings[0].level, GetParam().level) << findings[0].text;
    // A substring match, so a row may give just the part of the text that matters to it.
    EXPECT_NE(findings[0].text.find(GetParam().text), std::string::npos) << findings[0].text;
}

constexpr auto kError = Finding::Level::Error;
constexpr auto kWarning = Finding::Level::Warning;

// Each change has to cause one finding and no more. Where a change would touch a second item as
// well, the row also moves that item out of the way, as "PngWithBrokenData" does. Backslashes in
// the expected texts are doubled twice, once for C++ and once because the finding prints them
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Folders, OneFault,
    ::testing::Values(
        Fault{
            "MissingPicture", [](CleanFolder& f) { f.files.erase("images/stone.jpg"); }, kError,
            "content.json: category \"Packs\", item \"Stone\": picture \"images/stone.jpg\" does not exist"},
        Fault{"PictureIsAFolder", [](CleanFolder& f) { FirstItem(f)["r5h7l79mhj"] = "images"; }, kError,
              "item \"Castle\": picture \"images\" is a folder"},
        Fault{"PictureThatDoesNotDecode",
              [](CleanFolder& f) { f.files["images/stone.jpg"] = Jpeg(64, 36).substr(0, 300); }, kError,
              "item \"Stone\": picture \"images/stone.jpg\" does not decode as JPEG"},
        Fault{"PngWithBrokenData",
              [](CleanFolder& f) {
                  std::string png = Png(64, 36);
                  // Drops the last 30 bytes, so the file still starts as a PNG and the fault shows
                  // only when the picture is decoded.
                  png.resize(png.size() - 30);
                  f.files["images/castle.png"] = png;
                  // Notes uses castle.png too. Pointing it at the intact JPEG leaves Castle as the
                  // only item with the broken picture.
                  f.content["fgly23hy"]["Packs"][1]["r5h7l79mhj"] = "images/stone.jpg";
              },
              kError, "item \"Castle\": picture \"images/castle.png\" does not decode as PNG"},
        Fault{"PictureOfAnotherFormat",
              [](CleanFolder& f) { f.files["images/stone.jpg"] = "GIF89a\x01\x00\x01\x00"; }, kError,
              "\"images/stone.jpg\" is neither a PNG nor a JPEG picture"},
        Fault{"PictureTooWideForTheApp", [](CleanFolder& f) { f.files["images/stone.jpg"] = Png(16385, 1); },
              kError, "\"images/stone.jpg\" is 16385 x 1 pixels, more than the app shows"},
        Fault{"MissingMod", [](CleanFolder& f) { f.files.erase("mods/stone.mcpack"); }, kError,
              "item \"Stone\": mod file \"mods/stone.mcpack\" does not exist"},
        Fault{"ModThatIsNoZip", [](CleanFolder& f) { f.files["mods/castle.mcworld"] = "<html>oops</html>"; },
              kError,
              "mod file \"mods/castle.mcworld\" is not a zip archive, although its extension .mcworld"},
        Fault{"ZipCutShort",
              [](CleanFolder& f) {
                  // Starts with the signature of a zip entry but has no end record after it, so
                  // 504 bytes with the right beginning must still be refused.
                  f.files["mods/stone.mcpack"] = std::string("PK\x03\x04", 4) + std::string(500, 'x');
              },
              kError, "mod file \"mods/stone.mcpack\" is not a zip archive"},
        Fault{"NulInAPath",
              [](CleanFolder& f) {
                  // Joined from pieces because a string built from one literal would end at the
                  // NUL. The finding prints that character as \x00.
                  FirstItem(f)["7rg89xwj7"] = std::string("mods/castle") + '\0' + ".mcworld";
              },
              kError, "mod file \"mods/castle\\x00.mcworld\" holds a NUL character"},
        Fault{"PathLeavingTheFolder", [](CleanFolder& f) { FirstItem(f)["r5h7l79mhj"] = "../castle.png"; },
              kError, "picture \"../castle.png\" has a \"..\" segment"},
        Fault{"AbsolutePath", [](CleanFolder& f) { FirstItem(f)["7rg89xwj7"] = "/mods/castle.mcworld"; },
              kError, "starts with '/'"},
        Fault{"BackslashInAModsFileName",
              [](CleanFolder& f) { FirstItem(f)["7rg89xwj7"] = "mods\\castle.mcworld"; }, kError,
              "mod file \"mods\\\\castle.mcworld\" has a backslash in its file name, which the app refuses"},
        Fault{"BackslashInAPicturePath",
              [](CleanFolder& f) { FirstItem(f)["r5h7l79mhj"] = "images\\castle.png"; }, kError,
              "picture \"images\\\\castle.png\" holds a backslash, which the app refuses in a picture path"},
        Fault{"ModPathWithoutAFileName", [](CleanFolder& f) { FirstItem(f)["7rg89xwj7"] = "mods/"; }, kError,
              "\"mods/\" ends with '/', so it names no file"},
        Fault{"CaseDiffersFromTheDisk",
              [](CleanFolder& f) { FirstItem(f)["r5h7l79mhj"] = "Images/Castle.PNG"; }, kWarning,
              "the file on disk is \"images/castle.png\"; the letter case differs"},
        Fault{
            "TwoModsShareAFileName",
            [](CleanFolder& f) {
                // Stone already uses mods/stone.mcpack, so two different paths now end in the same
                // file name. Castle's old mod file stays on disk with no item naming it, and that
                // must not add a second finding.
                f.files["other/stone.mcpack"] = kEmptyZip;
                FirstItem(f)["7rg89xwj7"] = "other/stone.mcpack";
            },
            kWarning,
            "2 mod files share the file name \"stone.mcpack\", which the app stores as one file, so only the "
            "first download lands: category \"Maps\", item \"Castle\" (\"other/stone.mcpack\"); category "
            "\"Packs\", item \"Stone\" (\"mods/stone.mcpack\")"},
        Fault{
            "CategoryUsedTwice",
            [](CleanFolder& f) {
                // Written as raw text because a JSON object in memory keeps a key only once. The
                // first "Maps" list is the one dropped: its items lack pictures and mods, yet they
                // appear only in this one warning, by title or, for the second, by position. The
                // empty "Packs" list raises nothing.
                f.contentText = R"({"fgly23hy": {"Maps": [{"x98alg1_": "Old Castle"}, {"r49": "untitled"}],
                      "Packs": [], "Maps": [{"x98alg1_": "Castle", "r5h7l79mhj": "images/castle.png",
                      "7rg89xwj7": "mods/castle.mcworld"}]}})";
            },
            kWarning,
            "content.json: category \"Maps\" stands twice; the app keeps the last list and drops the earlier "
            "one: \"Old Castle\", item 2 (no title)"},
        Fault{"TitleOfTheWrongType", [](CleanFolder& f) { FirstItem(f)["x98alg1_"] = 7; }, kError,
              "content.json: category \"Maps\", item 1: \"x98alg1_\" must be a string, not a number"},
        Fault{"NewFlagAsText", [](CleanFolder& f) { FirstItem(f)["new"] = "yes"; }, kError,
              "\"new\" must be true or false, not a string"},
        Fault{"ContentThatIsNotJson", [](CleanFolder& f) { f.contentText = R"({"fgly23hy": {"Maps": [}})"; },
              kError, "content.json: it is not valid JSON: "},
        Fault{"ContentWithoutCategories", [](CleanFolder& f) { f.contentText = R"({"categories": {}})"; },
              kError, "content.json: it has no categories"},
        Fault{"NullItem", [](CleanFolder& f) { f.content["fgly23hy"]["Maps"].push_back(nullptr); }, kError,
              "category \"Maps\" holds a null item"},
        Fault{"ItemWithoutAPicture", [](CleanFolder& f) { FirstItem(f).erase("r5h7l79mhj"); }, kWarning,
              "item \"Castle\": has no picture"},
        Fault{"MissingGuide", [](CleanFolder& f) { f.guideText = ""; }, kError, "guide.json: not found"},
        Fault{"GuideEntryOfTheWrongType", [](CleanFolder& f) { f.guide["texts_list"].push_back(3); }, kError,
              "guide.json: entry 4 of \"texts_list\" must be a string, not a number"},
        Fault{"GuideWithoutTexts", [](CleanFolder& f) { f.guideText = R"({"texts_list": []})"; }, kWarning,
              "guide.json: \"texts_list\" holds no texts"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace servertest
