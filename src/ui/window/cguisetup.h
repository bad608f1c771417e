#pragma once

// One start-up routine for the program, the GUI tests and build/tools/viewshots, so
// that all three draw the window alike.
class CGuiSetup {
public:
    CGuiSetup() = delete;

    // Before the application object exists: desktop settings ignored, the "fusion"
    // style, high-DPI scaling.
    static void beforeApplication();
    // After it: the window's images (a static library's resources must be
    // initialised by hand, or they are silently absent), the way screen readers
    // meet the window's controls and the focus frame (CWindowAccess). Safe to call
    // repeatedly.
    static void afterApplication();
    // Tests and screenshots: one fixed font (DejaVu Sans, from fonts-dejavu-core) so
    // that text widths are the same on every machine.
    static void useFixedFont();
};
