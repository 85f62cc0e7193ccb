#pragma once

namespace Fonts {

// Maps the face names the forms and the questionnaire were designed with onto installed faces
// that carry Cyrillic letters ("Arial" onto the metric-compatible "Liberation Sans", and the
// windows' "MS Sans Serif" onto the same face).
// Start-up calls it; drawing calls it too, so that no caller can forget. Safe to call again.
void installSubstitutes();

}  // namespace Fonts
