// content-server: serves an app folder over loopback the way the storage service does, for the player,
// the tests and catalog authors who want to try a folder before they upload it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <CLI/CLI.hpp>

#include "catalog_check.h"
#include "content_server.h"

namespace {

// Judges the text alone, without a name lookup: apart from "localhost" a host name counts as not
// loopback, even if it would resolve to a loopback address.
bool IsLoopback(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

// One command per line; each is answered with one line, "ok" or "error: ...", so a script knows when
// its change has taken effect.
void RunCommand(contentserver::Server& server, const std::string& line) {
    // Whatever a command throws becomes its answer. An exception that left this function would
    // leave the reader thread as well and end the process.
    try {
        if (line.rfind("fault ", 0) == 0) {
            server.SetFault(contentserver::ParseFault(line.substr(6)));
        } else if (line.rfind("clear ", 0) == 0) {
            server.ClearFault(line.substr(6));
        } else if (line == "clear") {
            server.ClearFaults();
        } else if (line == "list") {
            for (const auto& fault : server.Faults()) {
                std::cout << contentserver::FaultText(fault) << '\n';
            }
        } else if (!line.empty()) {
            throw std::invalid_argument("unknown command (known: fault FAULT, clear PATTERN, clear, list)");
        }
        // Every command that did not throw gets here, an empty line included; for "list" it
        // follows the faults and marks their end. std::endl flushes, since a script at the other
        // end of a pipe waits for this line.
        std::cout << "ok" << std::endl;
    } catch (const std::exception& error) {
        std::cout << "error: " << error.what() << std::endl;
    }
}

// Returns at the end of input, or as soon as `stop` becomes readable.
void ReadCommands(contentserver::Server& server, int stop) {
    // Holds bytes that do not yet make a full line. One read may bring half a command or several,
    // so the text after the last '\n' waits for the next read.
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Looked at before standard input, so a stop wins over commands still queued. Any event
        // counts: closing the pipe's write end shows up as POLLHUP, which poll reports without
        // being asked for it.
        if (ready < 0 || fds[1].revents != 0) {
            return;
        }
        char buffer[4096];
        // Uses read() and not std::cin, whose own buffer could hold lines that poll knows nothing
        // about.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            return;  // end of input: keep serving, stop listening for commands
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // Accepts CRLF input; otherwise "list\r" would be an unknown command.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            RunCommand(server, line);
        }
    }
}

int CheckFolder(const std::string& folder) {
    // Findings go to standard output and the totals to standard error, so the list can be piped on
    // its own. Two warnings and no error give "0 errors, 2 warnings" and status 0.
    std::size_t errors = 0;
    std::size_t warnings = 0;
    for (const contentserver::Finding& finding : contentserver::CheckAppFolder(folder)) {
        const bool error = finding.level == contentserver::Finding::Level::Error;
        (error ? errors : warnings) += 1;
        std::cout << (error ? "error: " : "warning: ") << finding.text << '\n';
    }
    // Standard output may be buffered; flushing it here keeps the totals behind the findings when
    // both streams share a terminal.
    std::cout.flush();
    std::cerr << "content-server: " << errors << (errors == 1 ? " error, " : " errors, ") << warnings
              << (warnings == 1 ? " warning" : " warnings") << " in '" << folder << "'\n";
    return errors > 0 ? 1 : 0;
}

// What the command line asks for.
struct CommandLine {
    std::string folder;
    bool check = false;
    // The initial values here are also the defaults the help shows, for the options that call
    // capture_default_str.
    std::string host = "127.0.0.1";
    int port = 0;
    bool allowRemote = false;
    // May stay empty for --check; CredentialsToServe refuses an empty one when serving.
    std::string settingsFile;
    // In seconds; 14400 is 4 hours.
    long long tokenLifetime = 14400;
    // Kept as text. Describe's validator has parsed each one already, and Serve parses it again to
    // install it.
    std::vector<std::string> faults;
    bool controlStdin = false;
    // Set together with keyFile or not at all; Describe makes each option need the other.
    std::string certFile;
    std::string keyFile;
    std::size_t threads = 0;
    // Empty means that no site is served.
    std::string siteFolder;
    bool isolate = false;
};

// The help's last part: the fault syntax with examples, and the control commands.
std::string Footer() {
    return "Faults, --fault " + contentserver::FaultSyntax() +
           "  Examples:\n"
           "    --fault '*:latency=300'                  every request waits 300 ms\n"
           "    --fault '/images/*:rate=20000'           pictures arrive at 20 kB/s\n"
           "    --fault '/mods/*:cut=1000'               mod downloads break after 1000 bytes\n"
           "    --fault '/oauth2/token:status=503,body=down for maintenance'\n"
           "    --fault '/oauth2/token:expire=5'         tokens expire after 5 s\n"
           "With --control-stdin, one command per line, each answered by 'ok' or 'error: ...':\n"
           "  fault FAULT       add a fault, or replace the one with the same pattern\n"
           "  clear PATTERN    remove that fault;   clear   remove all;   list   print them\n"
           "Stop with Ctrl-C or SIGTERM.\n";
}

// Ties each option to a field of `line` by reference, so `line` has to stay alive until parsing is
// over. Values out of range, missing files and malformed faults are rejected during the parse,
// before anything is started.
void Describe(CLI::App& app, CommandLine& line) {
    app.add_option("FOLDER", line.folder, "The app folder to serve (or to check)")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_flag("--check", line.check,
                 "Check FOLDER before it is uploaded, instead of serving it: the documents as the app reads "
                 "them, every picture and mod file they name. One line per finding; exit status 1 when "
                 "there is an error, 0 otherwise (warnings alone). Needs no --settings.");
    app.add_option("--host", line.host, "Address to listen on; only loopback unless --allow-remote")
        ->capture_default_str();
    app.add_option("--port", line.port, "Port to listen on; 0 picks a free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_flag("--allow-remote", line.allowRemote,
                 "Listen on a non-loopback address too (anyone who reaches it can use the credentials)");
    // Not marked as required, because --check works without it.
    app.add_option(
           "--settings", line.settingsFile,
           "The player's settings file (AppKey, AppSecret, RefreshToken are used); must be chmod 600; "
           "required for serving")
        ->check(CLI::ExistingFile);
    // The bounds are long long to match the field's type. The lower one rules out tokens that
    // would be expired when issued.
    app.add_option("--token-lifetime", line.tokenLifetime, "Seconds an issued access token stays valid")
        ->check(CLI::Range(1LL, 1'000'000'000LL))
        ->capture_default_str();
    app.add_option("--fault", line.faults, "Inject a fault (repeatable; see below)")
        ->check(CLI::Validator(
            [](std::string& text) {
                // For CLI11 an empty string means the value is valid and any other string is the
                // error message. The parsed fault is dropped and `text` stays unchanged.
                try {
                    contentserver::ParseFault(text);
                    return std::string();
                } catch (const std::invalid_argument& error) {
                    return std::string(error.what());
                }
            },
            "FAULT"));
    app.add_flag("--control-stdin", line.controlStdin,
                 "Read fault commands from standard input while serving (see below)");
    auto* certOption = app.add_option("--cert", line.certFile,
                                      "Serve HTTPS with this PEM certificate (or chain); needs --key")
                           ->check(CLI::ExistingFile);
    auto* keyOption =
        app.add_option("--key", line.keyFile, "The PEM private key of --cert")->check(CLI::ExistingFile);
    certOption->needs(keyOption);
    keyOption->needs(certOption);
    app.add_option("--threads", line.threads, "Worker threads; 0 keeps the HTTP library's default");
    app.add_option("--site", line.siteFolder,
                   "Also serve the files of this folder at / (GET and HEAD; / is its index.html), so a web "
                   "page and the endpoints share one origin")
        ->check(CLI::ExistingDirectory);
    app.add_flag("--isolate", line.isolate,
                 "Make every answer cross-origin isolating (Cross-Origin-Opener-Policy: same-origin, "
                 "Cross-Origin-Embedder-Policy: require-corp), for a page that uses SharedArrayBuffer");
    app.footer(Footer());
}

// The credentials to serve with, or the exit status of a refusal (said on stderr).
std::variant<contentserver::Credentials, int> CredentialsToServe(const CommandLine& line) {
    // The refusals come before the file is read, so the credentials are not loaded for an address
    // that is turned down. Status 2 is the one main gives for usage errors too.
    if (line.settingsFile.empty()) {
        std::cerr << "content-server: --settings FILE is required to serve a folder (the player's settings "
                     "file, chmod 600)\nRun with --help for more information.\n";
        return 2;
    }
    if (!IsLoopback(line.host) && !line.allowRemote) {
        std::cerr << "content-server: refusing to listen on '" << line.host
                  << "': it is not a loopback address, so other machines could use the credentials. "
                     "Pass --allow-remote to do it anyway.\n";
        return 2;
    }
    try {
        return contentserver::ReadCredentials(line.settingsFile);
    } catch (const contentserver::SettingsError& error) {
        std::cerr << "content-server: " << error.what() << '\n';
        return 2;
    }
}

// Every thread started after this inherits the mask, so the signals reach only sigwait.
sigset_t BlockStopSignals() {
    // Has to run before the server or the command reader starts a thread. A thread with these
    // signals unblocked could receive one, and its default action would end the process without
    // StopAndExit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Copies the settings the server takes as options; the folder and the credentials go to its
// constructor separately.
contentserver::Options OptionsOf(const CommandLine& line) {
    contentserver::Options options;
    options.host = line.host;
    options.port = line.port;
    options.tokenLifetime = std::chrono::seconds(line.tokenLifetime);
    options.workerThreads = line.threads;
    options.certFile = line.certFile;
    options.keyFile = line.keyFile;
    options.siteFolder = line.siteFolder;
    options.crossOriginIsolated = line.isolate;
    return options;
}

// 0 once serving, else the exit status (said on stderr).
int StartServing(contentserver::Server& server, const CommandLine& line) {
    try {
        // Handlers are tried in order, so PortInUse stands before the general one. A taken port
        // gives 2, like a wrong argument; any other failure gives 1.
        server.Start();
    } catch (const contentserver::PortInUse& error) {
        std::cerr << "content-server: " << error.what() << '\n';
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "content-server: " << error.what() << '\n';
        return 1;
    }
    // Printed only after Start has returned, and flushed, so a script can wait for this line and
    // then connect. With --port 0 it is also how the script learns the port.
    std::cout << server.Port() << std::endl;
    std::cerr << "content-server: serving '" << line.folder << "' at " << server.BaseUrl() << '\n';
    if (!line.siteFolder.empty()) {
        std::cerr << "content-server: serving the site '" << line.siteFolder << "' at " << server.BaseUrl()
                  << "/\n";
    }
    // Reached for such an address only with --allow-remote, since CredentialsToServe has refused
    // it otherwise.
    if (!IsLoopback(line.host)) {
        std::cerr << "content-server: warning: listening on a non-loopback address"
                  << (line.siteFolder.empty() ? "" : "; anyone who reaches it can read the site's files")
                  << '\n';
    }
    return 0;
}

// Serves until one of `signals` arrives, reading commands meanwhile when asked to. 0, or 1 when the
// command reader cannot start.
int ServeUntilSignalled(contentserver::Server& server, bool controlStdin, const sigset_t& signals) {
    int stopPipe[2] = {-1, -1};
    // Stays without a thread unless commands are wanted; joinable() below tells the two cases
    // apart.
    std::thread commands;
    if (controlStdin) {
        if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
            std::cerr << "content-server: cannot make a pipe: " << std::strerror(errno) << '\n';
            return 1;
        }
        // Takes the pipe's read end by value and the server by reference. The reference stays
        // valid because the thread is joined before this function returns.
        commands = std::thread([&server, stop = stopPipe[0]] { ReadCommands(server, stop); });
    }
    int received = 0;
    // The signals are blocked, so one that came during startup is still pending and ends this wait
    // at once. Which of them it was makes no difference.
    sigwait(&signals, &received);
    if (commands.joinable()) {
        ::close(stopPipe[1]);  // wakes the command reader
        // The read end is closed only after the join, because until then the reader may still be
        // polling it.
        commands.join();
        ::close(stopPipe[0]);
    }
    return 0;
}

// A worker that waits on a kept-alive connection or on a half-sent request only notices the stop after
// the HTTP library's keep-alive or read timeout (seconds). The process is ending anyway, so this waits
// for the workers only briefly and then leaves their sockets to the kernel.
int StopAndExit(contentserver::Server& server) {
    // Shared with the detached thread, which may still need the promise after this function has
    // moved on.
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> workersDone = stopped->get_future();
    std::thread([&server, stopped] {
        server.Stop();
        stopped->set_value();
    }).detach();
    // Stop() gets 20 ms. If it returns in time, the thread is finished with `server`, and the
    // normal return path may destroy it.
    if (workersDone.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        std::cerr << "content-server: stopped; open connections were closed unanswered\n";
        // _Exit flushes nothing, so buffered output is written out first.
        std::fflush(nullptr);
        // Skips destructors and exit handlers. A normal return would destroy the server while the
        // detached thread is still inside Stop().
        std::_Exit(0);
    }
    std::cerr << "content-server: stopped\n";
    return 0;
}

int Serve(const CommandLine& line, contentserver::Credentials credentials) {
    // The order matters: signals are blocked before the server exists, so that its threads inherit
    // the mask, and the faults are in place before it starts, so that they apply from the first
    // request.
    const sigset_t signals = BlockStopSignals();
    contentserver::Server server(line.folder, std::move(credentials), OptionsOf(line));
    for (const std::string& text : line.faults) {
        server.SetFault(contentserver::ParseFault(text));
    }
    if (const int status = StartServing(server, line); status != 0) {
        return status;
    }
    if (const int status = ServeUntilSignalled(server, line.controlStdin, signals); status != 0) {
        return status;
    }
    return StopAndExit(server);
}

}  // namespace

// Exit status: 0 after a signal, for help, or for a check without errors; 1 when the check finds
// errors, the server fails to start or the command pipe cannot be made; 2 for usage errors,
// refused credentials or address, and a port in use.
int main(int argc, char** argv) {
    CLI::App app{
        "Serves FOLDER as the app folder of the storage service, over HTTP (or HTTPS) on loopback: the token "
        "endpoint "
        "POST /oauth2/token and the download endpoint /2/files/download. The first line on standard output "
        "is the port. One line per request goes to standard error (never a secret or token).",
        "content-server"};
    CommandLine line;
    Describe(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with status 0; every usage error is 2.
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    // Decided before the credentials are asked for, which is what lets --check run without
    // --settings.
    if (line.check) {
        return CheckFolder(line.folder);
    }
    auto credentials = CredentialsToServe(line);
    // get_if gives null when the variant holds credentials, so a non-null pointer is a refusal
    // whose message is already on standard error.
    if (const int* status = std::get_if<int>(&credentials)) {
        return *status;
    }
    return Serve(line, std::get<contentserver::Credentials>(std::move(credentials)));
}
