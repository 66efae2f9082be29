// Reads a recorded stream of dictation service events (one JSON message per line) and prints each as the
// client decodes it, one line per event. A line that does not decode is reported and skipped.
//
//     veska-decode-events take-events.jsonl
//
// Exit status: 0 after the whole file was read, 1 when it cannot be read, 2 for a wrong command line.
#include <charconv>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "VeskaCore/Model/ServerEvent.h"

namespace {

using namespace veska;

// Locale-independent shortest form, so the output does not change with the environment.
std::string number(double value) {
    // The shortest round-trip text of a double takes at most 24 characters, so 32 bytes always
    // suffice. to_chars writes no terminating zero, which is why the string is built from the
    // pointer range. Shortest may mean scientific form: 100000.0 gives "1e+05".
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

// Integers need their own exact match. Converted to double they would lose digits above 2^53, and
// 100000 would print as "1e+05".
template <class Int>
std::string number(Int value) requires std::is_integral_v<Int> {
    return std::to_string(value);
}

// Escapes newlines and double quotes so that a text spanning several lines still takes one output
// line. UTF-8 passes through intact, because neither tested byte occurs inside a multi-byte
// sequence.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Both ends go through number(), so span(1.5, 3) gives "1.5-3 s".
std::string span(double t0, double t1) { return number(t0) + "-" + number(t1) + " s"; }

// Joins values with commas and no spaces; an empty vector gives an empty string.
template <class T>
std::string list(const std::vector<T>& values) {
    std::string out;
    for (const auto& value : values) {
        if (!out.empty()) {
            out += ',';
        }
        // The choice must be made at compile time, since number() has no overload that accepts a
        // string.
        if constexpr (std::is_same_v<T, std::string>) {
            out += value;
        } else {
            out += number(value);
        }
    }
    return out;
}

// Puts each range in brackets with a space between them: {0,2} and {5,7} become "[0,2] [5,7]". The
// first range leaves a bracket in out, so out.empty() is true only for that one.
std::string pairs(const PairList& ranges) {
    std::string out;
    for (const auto& range : ranges) {
        out += (out.empty() ? "[" : " [") + list(range) + "]";
    }
    return out;
}

// " key=value" for a present optional, nothing for an absent one.
template <class T>
std::string field(const char* key, const std::optional<T>& value) {
    if (!value) {
        return {};
    }
    // The bool case has to come before the final branch: bool is an integral type, so number()
    // would accept it and print 1 or 0.
    if constexpr (std::is_same_v<T, bool>) {
        return std::string(" ") + key + (*value ? "=true" : "=false");
    } else if constexpr (std::is_same_v<T, std::string>) {
        return std::string(" ") + key + "=" + *value;
    } else if constexpr (std::is_same_v<T, PairList>) {
        return std::string(" ") + key + "=" + pairs(*value);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>> || std::is_same_v<T, std::vector<std::int64_t>>) {
        return std::string(" ") + key + "=" + list(*value);
    } else {
        return std::string(" ") + key + "=" + number(*value);
    }
}

// Visitor for the event payload. std::visit needs a result for every alternative, so a new event
// type does not compile until it has an overload here. Non-empty results begin with a space, which
// separates them from the kind column even when the kind fills it.
struct Describe {
    std::string operator()(const AckEvent& e) const {
        return field("seq", e.seq) + field("format", e.format) + field("sample_rate", e.sampleRate) +
               field("langs", e.langs) + field("replay_max_rate", e.replayMaxRate) + field("para", e.para);
    }
    std::string operator()(const QueuedEvent& e) const {
        return " position " + number(e.position) + ", " + number(e.ahead) + " ahead" + field("active", e.active) +
               field("max_active", e.maxActive);
    }
    std::string operator()(const AdmittedEvent& e) const {
        return field("uid", e.uid) + field("queued_ms", e.queuedMs) + field("buffered_s", e.bufferedS);
    }
    std::string operator()(const ChunkEvent& e) const {
        return " [" + e.engine + " #" + number(e.idx) + "] " + span(e.t0, e.t1) + (e.final ? " final" : "") +
               field("lag_ms", e.lagMs);
    }
    std::string operator()(const PartialEvent& e) const {
        return " [" + e.engine + " #" + number(e.idx) + "] " + quoted(e.text);
    }
    std::string operator()(const SegmentEvent& e) const {
        return " #" + number(e.idx) + " " + span(e.t0, e.t1) + " " + quoted(e.text) + field("lang", e.lang);
    }
    std::string operator()(const FusedEvent& e) const {
        return " call " + number(e.callIndex) + " over segments " + list(e.segmentIds) + " " + quoted(e.text) +
               field("source", e.fusedSource);
    }
    std::string operator()(const PreviewEvent& e) const {
        // Both outcomes carry their own spaces, so the quoted text stays separated whether or not
        // the window is sealed.
        return " window " + number(e.win) + " " + span(e.t0, e.t1) + (e.sealed ? " sealed " : " ") + quoted(e.text) +
               field("latency_ms", e.latencyMs);
    }
    std::string operator()(const LangEvent& e) const {
        return " " + e.lang + " p=" + number(e.p) + " at " + number(e.t) + " s from " + e.src;
    }
    std::string operator()(const FinalEvent& e) const {
        return " " + quoted(e.text) + field("lang", e.lang) + field("frames", e.nFrames) +
               field("uncertain", e.uncertain) + field("truncated", e.truncated);
    }
    std::string operator()(const ParaEvent& e) const {
        return " " + quoted(e.text) + field("breaks", e.breaks) + field("uncertain", e.uncertain);
    }
    std::string operator()(const PongEvent& e) const { return " t=" + number(e.t); }
    std::string operator()(const BusyEvent& e) const {
        return " " + e.reason + ", retry after " + number(e.retryAfterMs) + " ms" + field("code", e.code);
    }
    std::string operator()(const ErrorEvent& e) const {
        return " " + e.code + ": " + e.message + field("retryable", e.retryable);
    }
    std::string operator()(const UnknownEvent&) const { return " (not a kind this client reads; skipped)"; }
    // An empty result leaves just the line number and the kind on the output line.
    std::string operator()(const SchedEvent&) const { return {}; }
};

// Pads on the right and never truncates, so a longer text pushes the rest of its line along.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) {
        out.append(width - out.size(), ' ');
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " EVENTS.jsonl\n";
        return 2;
    }
    // Binary mode turns off newline translation, so a CRLF file leaves a '\r' at the end of each
    // line.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open the file\n";
        return 1;
    }
    std::string line;
    std::size_t lineNumber = 0;
    std::size_t decoded = 0;
    std::size_t failed = 0;
    // A last line without a newline is still processed, because getline fails only when it
    // extracts nothing.
    while (std::getline(in, line)) {
        ++lineNumber;
        // Blank lines are neither decoded nor tallied, but they have already been counted, so the
        // printed numbers match the positions in the file.
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        const std::string prefix = padded(std::to_string(lineNumber), 4);
        JsonResult<ServerEvent> event = ServerEvent::decode(line);
        if (!event) {
            const JsonError& error = event.error();
            // Errors go to standard output along with the events, which keeps them in file order.
            // They are counted but do not change the exit status.
            std::cout << prefix << padded("(error)", 9) << " " << error.description
                      << (error.memberPath.empty() ? "" : " at " + error.memberPath) << "\n";
            ++failed;
            continue;
        }
        // An unknown kind is a successful decode and adds to the decoded count. Its name comes
        // straight from the stream, so it is quoted to keep a newline in it from splitting the
        // output line.
        const std::string kind = event->is<UnknownEvent>() ? "? " + quoted(std::string(event->kind()))
                                                           : std::string(event->kind());
        std::cout << prefix << padded(kind, 9) << std::visit(Describe{}, event->payload) << "\n";
        ++decoded;
    }
    // The loop ends the same way at end of file and on a read error; bad() tells them apart. After
    // an error the summary is left out, and lineNumber is the last line that was read.
    if (in.bad()) {
        std::cerr << argv[1] << ": read failed after line " << lineNumber << "\n";
        return 1;
    }
    std::cout << decoded << " events decoded, " << failed << " lines refused\n";
    return 0;
}
