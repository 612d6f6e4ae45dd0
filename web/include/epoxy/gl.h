// The browser build draws with WebGL 2, which is OpenGL ES 3.0: its header in place of the desktop
// loader's. The shared renderer asks the loader whether the context is desktop GL (to pick its
// shaders' version line); in a page it never is.
#pragma once
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

inline bool epoxy_is_desktop_gl() { return false; }
