#pragma once

#include <vector>

#include "VeskaInput/Platform/PasteKeystroke.h"

namespace veska::testkit {

// Counts the paste keystrokes (and keeps their chords) and their settlings; `allowed` says whether keystrokes may be
// synthesised at all, `makeable` whether the layout can make this one (a refused keystroke is not counted).
class FakePasteKeystroke final : public PasteKeystroke {
public:
    bool allowed = true;
    bool makeable = true;
    int posted = 0;
    int settled = 0;
    std::vector<PasteChord> chords;
    bool canPost() override { return allowed; }
    bool postPaste(PasteChord chord) override {
        if (!makeable) {
            return false;
        }
        ++posted;
        chords.push_back(chord);
        return true;
    }
    void pasteSettled() override { ++settled; }
};

}  // namespace veska::testkit
