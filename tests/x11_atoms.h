#pragma once

// A display without a window manager (Xvfb) lacks the atoms a window manager
// makes, which JUCE's windows and menus use when shown: make them, and keep
// the connection open so the server keeps them.
void internWindowManagerAtoms();

// Where the X server has a window (by its native handle): the top-left
// corner on the screen and the size, in pixels. False if it cannot tell.
struct ScreenRect
{
    int x = 0, y = 0, width = 0, height = 0;
};
bool windowOnScreen(unsigned long window, ScreenRect& rect);

// Moves the display's pointer to a point of the screen, as the player's
// hand does before a click (without a window manager, the keyboard focus
// follows the pointer).
void movePointerTo(int x, int y);
