#pragma once

#include "VeskaInput/Platform/PasteChord.h"

namespace veska {

// Synthesises a paste keystroke (Ctrl+V, or a terminal's own chord) into whatever window has the keyboard focus, on
// whatever keyboard layout is active.
//
// Thread: the main executor. Errors: none thrown; postPaste() answers whether the keystroke was sent. The caller
// owns the object.
class PasteKeystroke {
public:
    virtual ~PasteKeystroke() = default;

    // Whether this process can synthesise key events at all ("post access").
    virtual bool canPost() = 0;
    // Sends the keystroke; keys the user still holds are released first, so they cannot merge with it. False when
    // the keystroke could not be made (for example no key of the layout can produce it): nothing was typed.
    virtual bool postPaste(PasteChord chord) = 0;
    // The last paste is over (the target fetched the text, or it was given up): anything the keystroke changed
    // on the desktop for it, such as a key bound for the moment, is put back. Also safe with no paste pending.
    virtual void pasteSettled() {}
};

}  // namespace veska
