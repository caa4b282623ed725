#pragma once
// Portable rules of window picking: which windows are never framed, where the red frame goes,
// what its label says and the log line of one picking step.
#include <cstdint>
#include <functional>
#include <string>

#include "base/diagnostics.hpp"
#include "platform/geometry.hpp"

namespace krv {

// The desktop background's windows are never picked.
bool IsSkippedWindowClass(const std::string& className);

// The red frame over a window rectangle, held to the display that holds it: not above or left
// of it and no wider or higher than it (the right and bottom edges are not pulled in).
Rect PickerFrameBounds(const Rect& windowRect, const Rect& display);

// The label's text for a frame of the given size; `translate` maps an English text.
std::string PickerLabelText(const std::string& windowTitle, int32_t frameWidth, int32_t frameHeight,
                            const std::function<std::string(const std::string&)>& translate);
// The widest the label may be inside a frame.
int32_t PickerLabelMaxWidth(int32_t frameWidth);
// Top-left of a label centred in the frame (client coordinates, integer halves).
Point CentredIn(int32_t outerW, int32_t outerH, int32_t innerW, int32_t innerH);

// "ClassName: 1A2B [Edit]" and, for a child window, CR LF "Top level: 3C [#32770]".
std::string PickDescription(uintptr_t window, const std::string& className, bool isChild, uintptr_t topLevel,
                            const std::string& topClassName);
// "Window 1A2B; Selection left: 1, top: 2, width: 3, height: 4".
std::string WindowSelectionLogLine(uintptr_t window, const Rect& frame);

}  // namespace krv
