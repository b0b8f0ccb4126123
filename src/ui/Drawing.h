#pragma once

#include <string>

#include "ui/GraphicsContext.h"

namespace ridenear::ui {

class View;
class Window;

// Draws `view` and everything inside it, as it is on screen now (running
// animations included), in the coordinates of the view's superview; a view
// without a superview is drawn in its own frame's coordinates. Hidden and
// fully transparent views, and views outside the context's clip, are skipped.
void drawViewTree(const View& view, GraphicsContext& gc);

// Draws the whole screen: the window's views, then the alerts and action
// sheets shown above them.
void drawWindow(const Window& window, GraphicsContext& gc);

// What the screen shows as text, in reading order: one element a line,
// `KIND: TEXT`, indented two spaces a level; a table cell's texts are
// indented under its `cell` line. Alerts and action sheets come last.
std::string screenTextTree(const Window& window);

}  // namespace ridenear::ui
