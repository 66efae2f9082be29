#include "VeskaCore/Reducer/RenderedOutput.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

std::string RenderedOutput::fullLiveText() const {
    // The flag alone is not enough: without a stored text the live layers are still joined.
    if (isFinal && finalText) {
        return *finalText;
    }
    std::string joined;
    for (const std::string* layer : {&committedText, &tentativeText, &previewText}) {
        if (layer->empty()) {
            continue;
        }
        // Testing the result avoids a leading blank: "", "a", "b" gives "a b".
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += *layer;
    }
    return joined;
}

bool operator==(const RenderedOutput& a, const RenderedOutput& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

}  // namespace veska
