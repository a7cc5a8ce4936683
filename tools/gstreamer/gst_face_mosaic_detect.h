// facemosaicdetect: finds faces in I420 frames with the tool's detector and
// tracker and names them on each buffer as "face" region-of-interest metas.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

GType gst_face_mosaic_detect_get_type(void);

G_END_DECLS
