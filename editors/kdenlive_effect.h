// Kdenlive's description of the frei0r filter: the XML file Kdenlive reads
// from its effects folders to build real controls for "frei0r.trellisant".
//
// Everything in it comes from the frei0r mapping (Frei0rParams) and the
// plug-in's declaration behind it; what is added here is only how each
// value is shown:
//  - popups: a list of the choice names (dividers left out), passed to
//    the filter as those names;
//  - float sliders: the declared valid range in pixels or percent, the
//    frei0r scale as Kdenlive's factor, keyframable;
//  - the angle: degrees, keyframable; the point: two keyframable values in
//    percent of the frame width and height;
//  - the colour as a colour, the checkbox as a bool, the integer slider as
//    a whole number that is not keyframed (the filter rounds it).
#pragma once

#include <string>

namespace trellisant::editors {

// The whole file, frei0r.trellisant.xml. Throws std::logic_error when a
// choice name cannot be written in Kdenlive's lists (holds ',' or ';').
std::string KdenliveEffectXml();

}  // namespace trellisant::editors
