/*
 * Comparison goes through the tuples from fields(), so a member missing there would silently drop
 * out of equality.
 */
#include "VeskaCore/Reducer/ReducerState.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

ReducerState ReducerState::clearedForNewConnection() const {
    // Starts from defaults and copies the language by hand, so a newly added field is reset on
    // reconnect unless it is copied here too.
    ReducerState cleared;
    cleared.detectedLang = detectedLang;
    return cleared;
}

bool operator==(const ReducerState::FusedEntry& a, const ReducerState::FusedEntry& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

bool operator==(const ReducerState::SegmentEntry& a, const ReducerState::SegmentEntry& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

bool operator==(const ReducerState::PreviewEntry& a, const ReducerState::PreviewEntry& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

bool operator==(const ReducerState& a, const ReducerState& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

}  // namespace veska
