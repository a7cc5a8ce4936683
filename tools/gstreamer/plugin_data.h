// Where the plugin finds what the library and the detector need when no
// property names it: beside the libraries in a build tree, else in the
// data folder installed with it. gst-launch-1.0 and other hosts live
// elsewhere, so neither the library's default (beside the executable) nor
// the tool's (beside itself) would do.
#pragma once

#include <string>

namespace fmgst {

std::string DefaultModelPath();
std::string DefaultEffectsRoot();

}  // namespace fmgst
