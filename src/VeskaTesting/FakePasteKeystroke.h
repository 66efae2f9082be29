#pragma once

#include "VeskaInput/Platform/PasteKeystroke.h"

namespace veska::testkit {

// Counts the paste keystrokes and their settlings; `allowed` says whether keystrokes may be synthesised at all,
// `makeable` whether the layout can make this one (a refused keystroke is not counted).
class FakePasteKeystroke final : public PasteKeystroke {
public:
    bool allowed = true;
    bool makeable = true;
    int posted = 0;
    int settled = 0;
    bool canPost() override { return allowed; }
    bool postPaste() override {
        if (!makeable) {
            return false;
        }
        ++posted;
        return true;
    }
    void pasteSettled() override { ++settled; }
};

}  // namespace veska::testkit
