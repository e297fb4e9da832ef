// The HTTP library's server, with the "Dropbox-API-Arg" header handed on as the client sent it.
//
// The library %-decodes every header value it parses ("%41" becomes "A", "%u00e9" becomes "é": its
// read_headers passes each value through decode_url, with no option to turn that off), and the service
// this server plays does not: the argument is JSON and its path is taken literally, so a file
// called "sale%41.png" is asked for as "sale%41.png". These servers read each connection themselves,
// keep the header block of the request being read as it arrived, and put that header's own values back
// into the request before it is routed. Everything else is the library's.
#pragma once

#include <filesystem>
#include <memory>

#include <httplib.h>

namespace contentserver {

// Plain HTTP.
std::unique_ptr<httplib::Server> MakeHttpServer();

// HTTPS with a PEM certificate (chain) and its private key; is_valid() is false when they do not load.
std::unique_ptr<httplib::Server> MakeHttpsServer(const std::filesystem::path& cert,
                                                 const std::filesystem::path& key);

}  // namespace contentserver
