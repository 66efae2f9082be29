#include "VeskaCore/Reducer/RenderedOutput.h"

namespace veska {

std::string RenderedOutput::fullLiveText() const {
    if (isFinal && finalText) {
        return *finalText;
    }
    std::string joined;
    for (const std::string* layer : {&committedText, &tentativeText, &previewText}) {
        if (layer->empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += *layer;
    }
    return joined;
}

}  // namespace veska
