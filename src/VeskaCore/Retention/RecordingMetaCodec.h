#pragma once

#include <string>
#include <string_view>

#include "VeskaCore/Retention/RecordingMeta.h"
#include "VeskaCore/Support/JsonError.h"

namespace veska {

// The metadata file of a recording: one compact JSON object,
//     {"id":"…","createdAt":"2026-01-02T03:04:05Z","textArrivedAt":"…","isWaiting":false}
// with "textArrivedAt" left out when absent and dates in whole seconds (the fraction is dropped).
struct RecordingMetaCodec {
    // Fails only for an id that is not valid UTF-8.
    static JsonResult<std::string> encode(const RecordingMeta& meta);

    // Strict: "id", "createdAt" and "isWaiting" must be there with the right types, dates must parse (a
    // fraction of a second, one to nine digits, is read and dropped), and a
    // null "textArrivedAt" is absent; other members are ignored. The stored id later names files, so an id that
    // could not name one file in the folder makes the whole file undecodable.
    static JsonResult<RecordingMeta> decode(std::string_view bytes);
};

}  // namespace veska
