#pragma once

#include <string>

#include "VeskaCore/Support/Result.h"

namespace veska {

// Why a JSON document could not be read or written. Decoders return it as a value; nothing JSON-related
// escapes as an exception.
struct JsonError {
    enum class Kind {
        corruptData,    // not UTF-8, not JSON, or a number the parser cannot hold
        typeMismatch,   // a member of the wrong JSON type
        missingMember,  // a required member is not there
        nullValue,      // a required member is null
        outOfRange,     // a number that the target integer cannot hold exactly
        invalidValue,   // a value that cannot be written (invalid UTF-8 text, NaN or infinity)
    };

    Kind kind = Kind::corruptData;
    std::string description;
    // Where the fault is, from the document's root: `segment_ids[2]`, `engine_texts.en`; empty for the whole
    // document.
    std::string memberPath;

    friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <class T>
using JsonResult = Result<T, JsonError>;

}  // namespace veska
