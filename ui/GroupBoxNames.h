#pragma once

// Every group box is heard by its own caption; installed once at start-up. Qt names a control that
// no label names after the group box around it, and a group box is such a control: a group inside a
// group took the outer one's caption («Сведения о матери» for its «Телефоны»), and so did one
// without a caption of its own, which a screen reader then said twice.
namespace GroupBoxNames {

void install();

}  // namespace GroupBoxNames
