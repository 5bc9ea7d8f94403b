#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace morvane {

// Our windows are plain widgets and never draw with OpenGL, yet on X Qt's
// xcb platform loads its GLX integration at start, and with it Mesa's
// software renderer (libLLVM alone is 45 MB): the warning maps in about half
// the time without it and the editor takes less than half the memory. Called
// before the QApplication is made; a value the user set is left alone.
// Other platforms never read the variable.
inline void leave_opengl_unloaded() {
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
}

}  // namespace morvane
