// The committed sample app folder, served as the demo serves it: it must show every feature of the
// catalog, and every file it names must download.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <set>

#include "test_server.h"

namespace servertest {
namespace {

using nlohmann::ordered_json;

// Loads the sample folder through a running server and checks the catalog, the guide and each
// picture and mod the catalog names, then reads the sample settings straight from disk. The
// fixture starts the server and gets one token, which Fetch uses for each download. Picture sizes
// are read from the PNG or JPEG headers by the small parsers below, which return nothing for bytes
// that are not of their kind.
struct Size {
    int width = 0;
    int height = 0;
};

// Reads `count` bytes, highest first: 0x02 0x00 gives 2 * 256 + 0 = 512. Up to four bytes fit the
// result, and at() throws if the range leaves the string.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        // Without the cast a byte of 0x80 or more could be negative as a char and set all higher
        // bits of the value.
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

std::optional<Size> PngSize(const std::string& bytes) {
    // The signature takes 8 bytes and the first chunk's length 4, so its type is at 12, the width
    // at 16 and the height at 20. That makes 24 bytes the least that can be read.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    return Size{static_cast<int>(BigEndian(bytes, 16, 4)), static_cast<int>(BigEndian(bytes, 20, 4))};
}

std::optional<Size> JpegSize(const std::string& bytes) {
    if (bytes.size() < 4 || bytes.compare(0, 2, "\xff\xd8") != 0) {
        return std::nullopt;
    }
    // Walk the segments up to the start-of-frame marker, which holds the size.
    for (std::size_t at = 2; at + 9 < bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) != 0xff) {
            return std::nullopt;
        }
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker >= 0xc0 && marker <= 0xc3) {
            // After the marker come two bytes of length and one of sample precision, then the
            // height at 5 and the width at 7.
            return Size{static_cast<int>(BigEndian(bytes, at + 7, 2)),
                        static_cast<int>(BigEndian(bytes, at + 5, 2))};
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // is followed by one at 20.
        at += 2 + BigEndian(bytes, at + 2, 2);
    }
    return std::nullopt;
}

class SampleAppFolder : public ::testing::Test {
  protected:
    SampleAppFolder() : server_(SamplesDir() / "appfolder"), token_(server_.Token()) {}

    // Takes a path without the leading slash, as the catalog writes it. A failed download is
    // reported but its body is still returned, so the caller continues with the error text.
    std::string Fetch(const std::string& relative) {
        const HttpResponse response = server_.Download("/" + relative, token_);
        EXPECT_EQ(response.status, 200) << relative << ": " << response.body;
        return response.body;
    }

    // Must stay ahead of token_, whose initializer asks this server for a token.
    TestServer server_;
    std::string token_;
};

TEST_F(SampleAppFolder, CatalogShowsEveryFeature) {
    // ordered_json keeps the keys in file order. Plain json sorts them, and the check below for
    // unsorted names would then fail.
    const ordered_json catalog = ordered_json::parse(Fetch("content.json"));
    const ordered_json& categories = catalog.at("fgly23hy");

    std::vector<std::string> names;
    std::size_t items = 0, newItems = 0, withoutPicture = 0, emptyCategories = 0;
    std::map<std::string, std::set<std::string>> foldersByModName;
    for (const auto& [name, list] : categories.items()) {
        names.push_back(name);
        emptyCategories += list.empty() ? 1 : 0;
        for (const auto& item : list) {
            ++items;
            newItems += item.value("new", false) ? 1 : 0;
            withoutPicture += item.contains("r5h7l79mhj") ? 0 : 1;
            EXPECT_TRUE(item.at("x98alg1_").is_string());
            EXPECT_TRUE(item.at("r49").is_string());
            const fs::path mod = item.at("7rg89xwj7").get<std::string>();
            // Groups folders by file name: "a/x.mcpack" and "b/x.mcpack" give x.mcpack the set {a,
            // b}, which satisfies the last check.
            foldersByModName[mod.filename().string()].insert(mod.parent_path().string());
        }
    }
    EXPECT_GE(names.size(), 3u);
    // The order must not be alphabetical, so that a reader which sorts the categories shows a
    // visible difference.
    EXPECT_FALSE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(emptyCategories, 1u);
    EXPECT_GE(items, 24u);
    EXPECT_GE(newItems, 2u);
    EXPECT_LT(newItems, items);
    EXPECT_EQ(withoutPicture, 1u);
    EXPECT_TRUE(std::any_of(foldersByModName.begin(), foldersByModName.end(), [](const auto& entry) {
        return entry.second.size() >= 2;
    })) << "two items in different folders should share a mod file name";
}

TEST_F(SampleAppFolder, EveryPictureAndModDownloads) {
    const ordered_json catalog = ordered_json::parse(Fetch("content.json"));
    std::set<std::string> pictureKinds;
    for (const auto& [name, list] : catalog.at("fgly23hy").items()) {
        for (const auto& item : list) {
            if (item.contains("r5h7l79mhj")) {
                const std::string path = item["r5h7l79mhj"];
                const std::string bytes = Fetch(path);
                const std::optional<Size> size = path.ends_with(".png") ? PngSize(bytes) : JpegSize(bytes);
                // Asserted, because the size is dereferenced next.
                ASSERT_TRUE(size.has_value()) << path << " is not a picture of the kind its name says";
                EXPECT_EQ(size->width, 512) << path;
                EXPECT_EQ(size->height, 288) << path;
                pictureKinds.insert(fs::path(path).extension().string());
            }
            const std::string mod = item.at("7rg89xwj7");
            EXPECT_TRUE(std::regex_search(mod, std::regex("\\.(mcpack|mcaddon|mcworld)$"))) << mod;
            const std::string archive = Fetch(mod);
            // This is the signature of a local file header, so the archive must begin with an
            // entry; an empty zip starts with its end record instead.
            EXPECT_EQ(archive.rfind("PK\x03\x04", 0), 0u) << mod;
            // A zip archive ends with its end-of-central-directory record (no comment here).
            ASSERT_GE(archive.size(), 22u);
            // The size check above keeps this unsigned subtraction from wrapping around.
            EXPECT_EQ(archive.compare(archive.size() - 22, 4, "PK\x05\x06"), 0) << mod;
        }
    }
    // Both kinds must occur, so both size parsers have been used.
    EXPECT_EQ(pictureKinds, (std::set<std::string>{".jpg", ".png"}));
}

TEST_F(SampleAppFolder, GuideHasATitleParagraphsAndOneEmptyParagraph) {
    const ordered_json guide = ordered_json::parse(Fetch("guide.json"));
    const auto& texts = guide.at("texts_list");
    ASSERT_GE(texts.size(), 3u);
    EXPECT_FALSE(texts[0].get<std::string>().empty());
    // The count starts behind the title, which was checked above.
    EXPECT_EQ(std::count(texts.begin() + 1, texts.end(), ""), 1);
}

TEST(SampleSettings, HoldsCredentialsOfTheServicesShapeAndLocalPlaceholders) {
    const auto settings = nlohmann::json::parse(ReadFile(SamplesDir() / "settings.json"));
    // regex_match needs the whole string to fit, so the length must be exactly 15.
    EXPECT_TRUE(std::regex_match(settings.at("AppKey").get<std::string>(), std::regex("[a-z0-9]{15}")));
    EXPECT_TRUE(std::regex_match(settings.at("AppSecret").get<std::string>(), std::regex("[a-z0-9]{15}")));
    EXPECT_TRUE(
        std::regex_match(settings.at("RefreshToken").get<std::string>(), std::regex("[A-Za-z0-9_]{64}")));
    // PORT is literal text here, so the address is unusable until a real port number replaces it.
    EXPECT_EQ(settings.at("ApiBaseUrl"), "http://127.0.0.1:PORT");
    EXPECT_EQ(settings.at("ContentBaseUrl"), "http://127.0.0.1:PORT");
    EXPECT_EQ(settings.at("ContentJsonPath"), "content.json");
    EXPECT_EQ(settings.at("GuideJsonPath"), "guide.json");
}

}  // namespace
}  // namespace servertest
