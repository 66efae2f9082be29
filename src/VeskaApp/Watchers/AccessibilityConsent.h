#pragma once

namespace veska {

// The question before the shell turns the session's accessibility bus on: a modal dialog that says what it is
// for and that programs started before may need a restart to expose their text fields. True when the user
// agreed. GUI thread; runs a nested event loop until answered.
struct AccessibilityConsent {
    static bool ask();
};

}  // namespace veska
