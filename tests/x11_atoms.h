#pragma once

// A display without a window manager (Xvfb) lacks the atoms a window manager
// makes, which JUCE's windows and menus use when shown: make them, and keep
// the connection open so the server keeps them.
void internWindowManagerAtoms();
