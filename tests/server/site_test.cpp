// The web edition's site, served beside the endpoints on one origin.
#include <gtest/gtest.h>

#include <random>

#include "test_server.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Whatever a request must never get carries this.
constexpr const char* kNotServed = "NOT SERVED";

// The generator has a fixed seed, so each call returns the same bytes and a test can call this
// again to learn what was served. The length, 3145733 bytes, is five past a round 3 MiB, so
// copying in power-of-two blocks ends on a partial one.
std::string WasmBytes() {
    // A few megabytes with NULs, as a real module.
    std::string bytes = "\0asm\x01\0\0\0"s;
    std::mt19937 generator(7);
    bytes.resize(3 * 1024 * 1024 + 5);
    // Starts at 8 to keep the eight header bytes written above; the s suffix on that literal is
    // what keeps its NULs.
    for (std::size_t i = 8; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

// The folder "site" is served as the site; beside it lie files that no path may reach. The app folder
// is a folder of its own.
contentserver::Options SiteOptions(const TempDir& outer, bool isolated = false) {
    outer.Write("outside.txt", kNotServed + " outside"s);
    outer.Write("private/secret.txt", kNotServed + " secret"s);
    outer.Write("site/index.html", "<!doctype html><title>Mods</title>");
    outer.Write("site/mod-catalog.js", "console.log('web');");
    outer.Write("site/mod-catalog.wasm", WasmBytes());
    outer.Write("site/app.webmanifest", R"({"name": "Mods"})");
    // Without the s suffix the conversion from a C string would stop at the leading NUL and write
    // an empty file.
    outer.Write("site/assets/fonts/ui.ttf", "\0\1\0\0font"s);
    outer.Write("site/notes.xyz", "notes");
    // Files in the endpoints' places: the endpoints answer there.
    outer.Write("site/oauth2/token", kNotServed + " token"s);
    outer.Write("site/2/files/download", kNotServed + " download"s);
    const fs::path site = outer.Path() / "site";
    // A relative link target is resolved from the folder that holds the link, so this one means
    // site/index.html and stays inside, while the two below climb out of site to files beside it.
    fs::create_symlink("index.html", site / "link-in.html");
    fs::create_symlink("../outside.txt", site / "link-out");
    fs::create_directory_symlink("../private", site / "link-dir-out");
    contentserver::Options options;
    options.siteFolder = site;
    options.crossOriginIsolated = isolated;
    return options;
}

// One row of the table below. The defaults let a row for a refused path stop after its status,
// since the two last fields are read for 200 alone.
struct SitePath {
    const char* name;
    const char* target;  // sent as written
    int status;
    const char* contentType = "";  // for 200
    const char* file = "";         // for 200: the site file whose bytes come back
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SitePath. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const SitePath& c, std::ostream* os) {
    *os << c.name;
}

class SiteFile : public ::testing::TestWithParam<SitePath> {
  protected:
    TempDir outer_;
    // Must be declared after outer_: this initializer writes the site into that folder, and the
    // reverse order of destruction stops the server before the folder object goes. With nullopt
    // the app folder is the TestServer's own temporary one.
    TestServer server_{std::nullopt, SiteOptions(outer_)};
};

// Runs once per row, each time with a new folder and a new server, so rows can't affect each
// other.
TEST_P(SiteFile, IsServedFromTheSiteFolderOnly) {
    const SitePath& c = GetParam();
    const HttpResponse response = Send({"GET", server_->BaseUrl() + c.target});

    // Fatal, because after a failed transfer the status and body say nothing about the server.
    ASSERT_EQ(response.code, CURLE_OK);
    EXPECT_EQ(response.status, c.status) << response.body;
    if (c.status == 200) {
        EXPECT_EQ(response.Header("Content-Type"), c.contentType);
        // Compared inside EXPECT_TRUE, so that a mismatch doesn't print megabytes of binary as
        // EXPECT_EQ would.
        EXPECT_TRUE(response.body == ReadFile(outer_.Path() / "site" / c.file));
    } else {
        // The status alone would not show an error answer that still carries a forbidden file's
        // text; the marker in those files does.
        EXPECT_EQ(response.body.find(kNotServed), std::string::npos) << response.body;
    }
}

// The rows for dot segments rely on Send leaving the path as written. The two endpoint rows have
// real files of that name in the site, so their status together with the marker check shows that
// the file was not used. The lambda turns each name into part of the test's name, so names must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Paths, SiteFile,
    ::testing::Values(
        SitePath{"Root", "/", 200, "text/html; charset=utf-8", "index.html"},
        SitePath{"Index", "/index.html", 200, "text/html; charset=utf-8", "index.html"},
        SitePath{"Wasm", "/mod-catalog.wasm", 200, "application/wasm", "mod-catalog.wasm"},
        SitePath{"Script", "/mod-catalog.js?v=2", 200, "text/javascript", "mod-catalog.js"},
        SitePath{"Manifest", "/app.webmanifest", 200, "application/manifest+json", "app.webmanifest"},
        SitePath{"NestedFont", "/assets/fonts/ui.ttf", 200, "font/ttf", "assets/fonts/ui.ttf"},
        SitePath{"UnknownExtension", "/notes.xyz", 200, "application/octet-stream", "notes.xyz"},
        SitePath{"LinkInside", "/link-in.html", 200, "text/html; charset=utf-8", "index.html"},
        SitePath{"DotDot", "/../outside.txt", 404},
        SitePath{"DotDotFromASubfolder", "/assets/../../outside.txt", 404},
        SitePath{"DotDotPercentEncoded", "/%2e%2e/outside.txt", 404},
        SitePath{"DotDotAndSlashPercentEncoded", "/assets%2F%2E%2E%2F%2E%2E%2Foutside.txt", 404},
        SitePath{"LinkOut", "/link-out", 404}, SitePath{"LinkedFolderOut", "/link-dir-out/secret.txt", 404},
        SitePath{"Missing", "/missing.js", 404}, SitePath{"OtherLetterCase", "/INDEX.HTML", 404},
        SitePath{"Folder", "/assets", 404}, SitePath{"FolderWithSlash", "/assets/fonts/", 404},
        SitePath{"TokenEndpointsPath", "/oauth2/token", 404},
        // The download endpoint answers, refusing the missing token.
        SitePath{"DownloadEndpointsPath", "/2/files/download", 401}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Site, ReadsFilesWhenAskedAndKeepsTheSettingsOutOfCaches) {
    TempDir outer;
    // The server is already running when settings.json is written below, so a listing or content
    // cached at start would fail this test.
    TestServer server(std::nullopt, SiteOptions(outer));
    // Written by the page's launcher once the server runs.
    outer.Write("site/settings.json", R"({"AppKey": "k"})");

    const HttpResponse settings = Send({"GET", server->BaseUrl() + "/settings.json"});
    EXPECT_EQ(settings.status, 200);
    EXPECT_EQ(settings.body, R"({"AppKey": "k"})");
    EXPECT_EQ(settings.Header("Content-Type"), "application/json");
    EXPECT_EQ(settings.Header("Cache-Control"), "no-store");
    // no-store forbids keeping a copy at all, while no-cache allows one that is revalidated before
    // each use.
    EXPECT_EQ(Send({"GET", server->BaseUrl() + "/"}).Header("Cache-Control"), "no-cache");

    const HttpResponse head = Send({"HEAD", server->BaseUrl() + "/mod-catalog.wasm"});
    EXPECT_EQ(head.status, 200);
    // A HEAD answer announces the length a GET would have, here 3145733, yet sends no body, which
    // is why the log line below counts 0 B.
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(WasmBytes().size()));
    EXPECT_EQ(head.body, "");

    // The log line is written after the answer has gone out, so it may not be there yet when Send
    // returns; hence a wait instead of a direct look at the lines.
    ASSERT_TRUE(server.WaitForLogLine("HEAD /mod-catalog.wasm 200 0 B ", 10s));
    EXPECT_TRUE(server.WaitForLogLine("GET /settings.json 200 15 B ", 10s));
    EXPECT_EQ(server->RequestsSeen("/settings.json"), 1u);
}

class Isolation : public ::testing::TestWithParam<bool> {};

TEST_P(Isolation, HeadersOnEveryAnswerWhenAskedFor) {
    const bool isolated = GetParam();
    TempDir outer;
    TestServer server(std::nullopt, SiteOptions(outer, isolated));
    // Header returns an empty string for an absent header, so with isolation off the same
    // comparisons check that none is sent.
    const std::string expected[] = {isolated ? "same-origin" : "", isolated ? "require-corp" : ""};

    // Covers a page, a missing file, a token exchange and a download with a bad token, so errors
    // and endpoint answers are checked as well as site files.
    for (const HttpResponse& response :
         {Send({"GET", server->BaseUrl() + "/"}), Send({"GET", server->BaseUrl() + "/missing.js"}),
          server.ExchangeToken(), server.Download("/missing", "no token")}) {
        EXPECT_EQ(response.Header("Cross-Origin-Opener-Policy"), expected[0]) << response.status;
        EXPECT_EQ(response.Header("Cross-Origin-Embedder-Policy"), expected[1]) << response.status;
    }
    EXPECT_EQ(Send({"GET", server->BaseUrl() + "/mod-catalog.js"}).Header("Cross-Origin-Resource-Policy"),
              expected[0]);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, Isolation, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace servertest
