// The elements registered from the test's own copy, without loading the
// plugin: the tests see the code they were built with.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "gst_face_mosaic.h"
#include "gst_face_mosaic_detect.h"
#include "library_log_route.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    fmgst::RouteLibraryLog();
    gst_element_register(nullptr, "facemosaic", GST_RANK_NONE, gst_face_mosaic_get_type());
    gst_element_register(nullptr, "facemosaicdetect", GST_RANK_NONE, gst_face_mosaic_detect_get_type());
    return RUN_ALL_TESTS();
}
