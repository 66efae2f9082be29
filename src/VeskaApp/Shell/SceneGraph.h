#pragma once

namespace veska {

// The program's choice of Qt Quick scene graph: the software one, unless QT_QUICK_BACKEND names another. The
// bubble and the microphone are a little text and a disc: the software scene graph draws them on the GUI thread
// without loading a GL driver, which halves the resident memory (about 109 MiB with llvmpipe, 52 MiB without).
// A requested frame is drawn without the platform's 5 ms wait for more requests (QT_QPA_UPDATE_IDLE_TIME, unless
// set), and sent to the X server in its request rather than through shared memory (QT_XCB_NO_MITSHM, unless
// set). Call before the first Qt Quick window exists; the measurements of the program make the same choice.
void useProgramSceneGraph();

}  // namespace veska
