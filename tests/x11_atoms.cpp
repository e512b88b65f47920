/*
 * Helpers for tests on an X display. Each function opens its own display connection once, in a
 * function-local static, and keeps it for the rest of the process. Where no display can be opened,
 * each one quietly does nothing or returns false.
 */
#include "tests/x11_atoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

void internWindowManagerAtoms()
{
    static Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                              "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO" })
        XInternAtom(display, name, False);
}

bool windowOnScreen(unsigned long window, ScreenRect& rect)
{
    static Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr || window == 0)
        return false;
    // XSync first, so that requests already sent reach the server before the attributes are read.
    XSync(display, False);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return false;
    Window child = 0;
    // The window's own origin (0, 0), translated into its root window, gives its top-left corner
    // on the screen; child is required by the call and is not used.
    if (XTranslateCoordinates(display, window, attributes.root, 0, 0, &rect.x, &rect.y, &child) == 0)
        return false;
    rect.width = attributes.width;
    rect.height = attributes.height;
    return true;
}

void movePointerTo(int x, int y)
{
    static Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
}
