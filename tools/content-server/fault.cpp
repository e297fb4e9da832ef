/*
 * Translates faults between their one-line text and the Fault structure. ParseFault splits off the
 * pattern, reads the settings from left to right and throws std::invalid_argument for anything it
 * cannot accept, so a caller gets either a usable fault or a message. FaultText writes the
 * settings back in a fixed order that ParseFault can read again. In both directions the body comes
 * last, because it has no end mark and may contain commas.
 */
#include "content_server.h"

#include <charconv>
#include <limits>

namespace contentserver {
namespace {

// Accepts the text only if all of it is the number: "10ms" stops early, "" and "+5" do not parse,
// and a value too large for T gives an error instead of wrapping. Both bounds are inclusive. A
// minus sign is refused for unsigned types.
template <typename T>
T ParseNumber(std::string_view key, std::string_view text, T low, T high) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        throw std::invalid_argument("fault key '" + std::string(key) + "' needs a whole number from " +
                                    std::to_string(low) + " to " + std::to_string(high) + ", not '" +
                                    std::string(text) + "'");
    }
    return value;
}

}  // namespace

// Written by hand, so a key or limit changed in ParseFault has to be changed here too.
std::string FaultSyntax() {
    return "PATTERN:KEY=VALUE[,KEY=VALUE...]\n"
           "  PATTERN is a shell glob ('*' also matches '/') on the path argument of a download\n"
           "  (\"/images/*\") or on the request path of anything else (\"/oauth2/token\"); a download\n"
           "  whose argument cannot be decoded is matched by its request path. The first fault that\n"
           "  matches a request applies.\n"
           "  latency=MS     wait this long before answering\n"
           "  rate=BYTES     send the body at most this many bytes per second\n"
           "  status=CODE    answer with this status (before any check) ...\n"
           "  body=TEXT      ... and this body: the rest of the text, commas included\n"
           "  cut=BYTES      announce the whole body, send this many bytes, close the connection\n"
           "  hold=BYTES     send this many bytes of the body, then hold the rest back until the\n"
           "                 fault is cleared or replaced\n"
           "  expire=S       tokens issued by a matching token request live S seconds; on a download,\n"
           "                 a token older than S seconds counts as expired\n";
}

Fault ParseFault(std::string_view text) {
    // The first colon ends the pattern, so a pattern cannot contain one, while a body can. An
    // empty pattern is refused.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        throw std::invalid_argument("a fault reads PATTERN:KEY=VALUE,..., not '" + std::string(text) + "'");
    }
    Fault fault;
    fault.pattern = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    bool any = false;
    // Each round takes one setting off the front: "latency=200,cut=10" gives latency 200 and
    // leaves "cut=10". A repeated key overwrites the earlier value, and a single trailing comma is
    // accepted because nothing is left after it.
    while (!rest.empty()) {
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos) {
            throw std::invalid_argument("fault setting '" + std::string(rest) + "' lacks '=VALUE'");
        }
        const std::string_view key = rest.substr(0, equals);
        std::string_view value = rest.substr(equals + 1);
        any = true;
        // Must be tested before the search for a comma. In "status=503,body=a,cut=1" the body is
        // "a,cut=1" and no cut is set.
        if (key == "body") {
            fault.body = std::string(value);
            break;
        }
        const std::size_t comma = value.find(',');
        // Taken from the untrimmed value, so this has to precede the next line. Without a comma,
        // substr up to npos keeps the whole value.
        rest = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
        value = value.substr(0, comma);
        constexpr auto kMaxBytes = std::numeric_limits<std::uint64_t>::max();
        if (key == "latency") {
            fault.latency = std::chrono::milliseconds(ParseNumber<std::int64_t>(key, value, 0, 3'600'000));
        } else if (key == "rate") {
            // Starts at 1 because a rate of 0 in the structure means no limit. Cut and hold may be
            // 0, since being optional they can tell 0 from unset.
            fault.bytesPerSecond = ParseNumber<std::uint64_t>(key, value, 1, kMaxBytes);
        } else if (key == "status") {
            // The range excludes 0, which stands for no fixed answer.
            fault.status = ParseNumber<int>(key, value, 100, 599);
        } else if (key == "cut") {
            fault.cutAfterBytes = ParseNumber<std::uint64_t>(key, value, 0, kMaxBytes);
        } else if (key == "hold") {
            fault.holdAfterBytes = ParseNumber<std::uint64_t>(key, value, 0, kMaxBytes);
        } else if (key == "expire") {
            fault.tokenLifetime =
                std::chrono::seconds(ParseNumber<std::int64_t>(key, value, 0, 1'000'000'000));
        } else {
            throw std::invalid_argument("unknown fault key '" + std::string(key) +
                                        "' (known: latency, rate, status, body, cut, hold, expire)");
        }
    }
    // A body is sent only along with a fixed status, so alone it would silently do nothing.
    if (!fault.body.empty() && fault.status == 0) {
        throw std::invalid_argument("fault '" + fault.pattern + "' has a body but no status");
    }
    // "latency=0" or an empty body alone changes no answer, and `list` could not show it.
    Fault nothing;
    // Comparing with a fault that has only the same pattern covers all fields at once, including
    // any added later that take part in the equality.
    nothing.pattern = fault.pattern;
    if (!any || fault == nothing) {
        throw std::invalid_argument("fault '" + std::string(text) +
                                    "' sets nothing; give at least one of latency (above 0), rate, status, "
                                    "cut, hold or expire");
    }
    return fault;
}

// Settings come out in this function's order, not the one they were typed in: "/a*:cut=0,rate=5"
// becomes "/a*:rate=5,cut=0".
std::string FaultText(const Fault& fault) {
    std::string text = fault.pattern + ":";
    auto add = [&](const std::string& item) {
        // Only before the first item does the text end in a colon: the later ones follow a number,
        // and the body, which could end in one, is added last.
        text += (text.back() == ':' ? "" : ",") + item;
    };
    if (fault.latency.count() > 0) {
        add("latency=" + std::to_string(fault.latency.count()));
    }
    if (fault.bytesPerSecond > 0) {
        add("rate=" + std::to_string(fault.bytesPerSecond));
    }
    if (fault.cutAfterBytes) {
        add("cut=" + std::to_string(*fault.cutAfterBytes));
    }
    if (fault.holdAfterBytes) {
        add("hold=" + std::to_string(*fault.holdAfterBytes));
    }
    if (fault.tokenLifetime) {
        add("expire=" + std::to_string(fault.tokenLifetime->count()));
    }
    if (fault.status != 0) {
        add("status=" + std::to_string(fault.status));
    }
    // Last: the body takes the rest of the text.
    if (!fault.body.empty()) {
        add("body=" + fault.body);
    }
    return text;
}

}  // namespace contentserver
