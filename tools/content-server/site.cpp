/*
 * Turns a request path into a file under the root and answers with its bytes. Serve goes through
 * its refusals in order, an endpoint's path, a path that is no file, a file that cannot be read,
 * and each returns with its own status. The root and the isolation flag never change after
 * construction, so concurrent calls share no changing state.
 */
#include "site.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "app_folder.h"
#include "endpoints.h"

namespace contentserver {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kSettingsName = "settings.json";

// Keys are lower case with their dot, because SiteContentType lowers just the requested extension.
// Keep the size equal to the number of rows: a spare empty row would match files without an
// extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".wasm", "application/wasm"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".css", "text/css"},
    {".txt", kPlainText},
    {".ttf", "font/ttf"},
    {".ttc", "font/collection"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
}};

void NotFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", kPlainText);
}

}  // namespace

Site::Site(fs::path root, bool isolated) : root_(std::move(root)), isolated_(isolated) {}

void Site::Serve(const httplib::Request& req, httplib::Response& res) const {
    // Set ahead of the early returns, so the 404 and 500 answers carry it too.
    if (isolated_) {
        res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    }
    // The endpoints own their paths whatever the method; a file of that name is never served.
    if (Endpoints::IsEndpointPath(req.path)) {
        NotFound(res);
        return;
    }
    ResolvedPath resolved = ResolveInFolder(root_, req.path, NameMatch::Exact);
    // If index.html is missing, the second lookup is no file either and ends in the 404 below.
    if (resolved.kind == ResolvedPath::Kind::Folder && resolved.pathDisplay == "/") {
        resolved = ResolveInFolder(root_, "/index.html", NameMatch::Exact);
    }
    if (resolved.kind != ResolvedPath::Kind::File) {
        NotFound(res);
        return;
    }
    std::optional<std::string> bytes = ReadWholeFile(resolved.file);
    if (!bytes) {
        res.status = 500;
        res.set_content("the content server cannot read this file", kPlainText);
        return;
    }
    // The page's settings hold the credentials: no cache keeps them. Everything else is checked again
    // on each load, so a rebuilt site shows at once.
    res.set_header("Cache-Control", resolved.file.filename() == kSettingsName ? "no-store" : "no-cache");
    res.status = 200;
    // set_content would set this header itself; with the body moved in directly, it has to be set
    // by hand.
    res.set_header("Content-Type", std::string(SiteContentType(resolved.file)));
    res.body = std::move(*bytes);  // set_content would copy a wasm of megabytes
}

std::string_view SiteContentType(const fs::path& file) {
    // The part from the last dot counts: "app.min.JS" gives ".js". Lowering ASCII letters by hand
    // keeps the result independent of the locale.
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const auto& [known, type] : kContentTypes) {
        if (extension == known) {
            return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace contentserver
