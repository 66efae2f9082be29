#pragma once

#include <string_view>

namespace veska {

// The clipboard as the dictation log's copy sees it: replace the content with plain text. GUI thread; a
// failed write is not reported.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual void writePlainText(std::string_view text) = 0;
};

// The toolkit's clipboard (QGuiApplication::clipboard()). Needs the application object.
class QtTextClipboard final : public TextClipboard {
public:
    void writePlainText(std::string_view text) override;
};

}  // namespace veska
