// The transcript reducer folds whatever the service sends, one decoded message per line here ("reconnect"
// starts a new connection of the same take). Whatever arrives, folding and rendering must not fail, and the
// state must keep its promises: maxima that never go back within a connection, a sticky final, and uncertain
// spans that are valid ranges of the final text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "VeskaCore/Model/ServerEvent.h"
#include "VeskaCore/Reducer/ReducerState.h"
#include "VeskaCore/Reducer/RenderedOutput.h"
#include "VeskaCore/Reducer/TranscriptReducer.h"
#include "VeskaCore/Support/Unicode.h"

using fuzzing::check;

namespace {

void checkRendering(const veska::ReducerState& state) {
    const veska::RenderedOutput output = veska::render(state);
    check(output.isFinal == state.isFinal);
    check(output.lang == state.detectedLang);
    if (state.isFinal) {
        check(output.committedText.empty() && output.tentativeText.empty() && output.previewText.empty());
        check(output.finalText == state.finalText);
    }
    const std::int64_t limit = static_cast<std::int64_t>(veska::unicode::utf16Length(state.finalText.value_or("")));
    std::int64_t lastEnd = 0;
    for (const auto& span : state.uncertainSpans) {
        check(span.size() == 2 && span[0] >= lastEnd && span[0] < span[1] && span[1] <= limit);
        lastEnd = span[1];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    ReducerState state;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        if (line == "reconnect") {
            const ReducerState cleared = state.clearedForNewConnection();
            check(cleared.detectedLang == state.detectedLang && !cleared.isFinal);
            state = cleared;
            checkRendering(state);
            continue;
        }
        JsonResult<ServerEvent> event = ServerEvent::decode(line);
        if (!event) {
            continue;
        }
        const ReducerState before = state;
        state = reduce(std::move(state), *event);
        check(state.maxSegmentT1 >= before.maxSegmentT1);
        check(state.maxFusedCoverage >= before.maxFusedCoverage);
        check(state.isFinal || !before.isFinal);
        checkRendering(state);
    }
    return 0;
}
