// The OpenGL entry points OpenCV's core asks of the system's GLX library,
// for a program that links the core from its static archive.
//
// The archive brings OpenCV's OpenGL interoperability along with the rest of
// the module, and its OpenGL function loader is set up by a static
// constructor, so the linker keeps it although the program never makes an
// OpenGL buffer or texture. Linking GLX for it would load GLX, GL dispatch
// and X11 with their own libraries at every start. The program has no
// display: there is no current OpenGL context and no OpenGL function, and
// these say so.
extern "C" {

void* glXGetCurrentContext() { return nullptr; }
void* glXGetCurrentDisplay() { return nullptr; }

using QeltGlFunction = void (*)();
QeltGlFunction glXGetProcAddressARB(const unsigned char*) { return nullptr; }

}  // extern "C"
