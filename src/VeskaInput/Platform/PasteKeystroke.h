#pragma once

namespace veska {

// Synthesises the paste keystroke (Ctrl+V) into whatever window has the keyboard focus.
//
// Thread: the main executor. Errors: none thrown; postPaste() answers whether the keystroke was sent. The caller
// owns the object.
class PasteKeystroke {
public:
    virtual ~PasteKeystroke() = default;

    // Whether this process can synthesise key events at all ("post access").
    virtual bool canPost() = 0;
    // Sends the keystroke; keys the user still holds are released first, so they cannot merge with it.
    virtual bool postPaste() = 0;
};

}  // namespace veska
