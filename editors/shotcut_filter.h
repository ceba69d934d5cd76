// Shotcut's filter for "frei0r.trellisant": the folder Shotcut lists a
// filter by, qml/filters/trellisant/, holding
//  - meta.qml: the filter's name, search keywords, MLT service and the
//    parameters its keyframe panel may animate;
//  - ui.qml: its controls, under the plug-in's groups: a combo box per
//    popup, a slider and a number box per number (the slider over the
//    plug-in's slider range, the number box up to its valid range, both in
//    pixels, percent or degrees), a colour picker, a check box, and
//    keyframe buttons for every number but the dither seed.
// Both are made from the same controls as Kdenlive's description.
#pragma once

#include <string>

namespace trellisant::editors {

std::string ShotcutMetaQml();
std::string ShotcutUiQml();

}  // namespace trellisant::editors
