// The facemosaic plugin: facemosaicdetect finds faces and names them on each
// frame, facemosaic hides the faces named.
#include <gst/gst.h>

#include "gst_face_mosaic.h"
#include "gst_face_mosaic_detect.h"
#include "library_log_route.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    fmgst::RouteLibraryLog();
    return gst_element_register(plugin, "facemosaic", GST_RANK_NONE, gst_face_mosaic_get_type()) &&
           gst_element_register(plugin, "facemosaicdetect", GST_RANK_NONE, gst_face_mosaic_detect_get_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, facemosaic,
                  "Finds faces in video and hides them with the facemosaic library", PluginInit, FACEMOSAIC_VERSION,
                  "unknown", "facemosaic", "facemosaic")
