#pragma once

#include "VeskaInput/Platform/PasteKeystroke.h"

namespace veska::testkit {

// Counts the paste keystrokes; `canPost` says whether keystrokes may be synthesised at all.
class FakePasteKeystroke final : public PasteKeystroke {
public:
    bool allowed = true;
    int posted = 0;
    bool canPost() override { return allowed; }
    bool postPaste() override {
        ++posted;
        return true;
    }
};

}  // namespace veska::testkit
