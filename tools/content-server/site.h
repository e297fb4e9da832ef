// The web edition's static site, served beside the endpoints on the same port so that the page and the
// API share one origin. A request path names a regular file of the site folder the way a download's
// path argument names one of the app folder (no "." or ".." segment, symbolic links only within the
// folder), but with names matched exactly, as a web server does. "/" is index.html; any other folder
// is not found, so nothing is ever listed. Files are read when they are asked for: the folder may change
// while the server runs. Called from the worker threads, possibly at once.
#pragma once

#include <filesystem>
#include <string_view>

#include <httplib.h>

namespace contentserver {

class Site {
  public:
    // `root` must be canonical. `isolated`: the page is cross-origin isolated, and its files say they
    // may be embedded by it only.
    Site(std::filesystem::path root, bool isolated);

    // GET and HEAD.
    void Serve(const httplib::Request& req, httplib::Response& res) const;

  private:
    const std::filesystem::path root_;
    const bool isolated_;
};

// By the file's extension, ignoring letter case; application/octet-stream for any other.
std::string_view SiteContentType(const std::filesystem::path& file);

}  // namespace contentserver
