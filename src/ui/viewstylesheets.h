#pragma once

#include <QString>

// Style sheets shared by the window's views and forms.

// The scroll bar of the scrolled views (the add-on list, the login, settings and
// welcome views).
QString viewScrollBarStylesheet();

// The line edits of the window, the login form and the settings form.
QString formEditStylesheet();

// The frame label laid over a bordered button: a thin grey rounded frame that
// vanishes while the pointer is over the button.
QString borderedButtonFrameStylesheet();
