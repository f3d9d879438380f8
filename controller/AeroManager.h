// Desktop composition switching of other platforms; X11 has none to switch, so every operation
// is empty. The controller keeps one instance for the shape of its start-up.
#pragma once

class AeroManager {
public:
    static bool isCompositionEnabled() { return false; }
    static bool isCompositionSupported() { return false; }
};
