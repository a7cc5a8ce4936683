// facemosaic: hides the faces that "face" region-of-interest metas name on
// each I420 buffer, in place, with the facemosaic library.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

GType gst_face_mosaic_get_type(void);
GType gst_face_mosaic_on_failure_get_type(void);

G_END_DECLS
