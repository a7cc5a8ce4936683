// The two entries of the log library, as the effect library calls them.
// Format strings follow the Windows wide printf conventions: %s is a wide
// (UTF-16) string, %S a narrow one. On Windows they are imported by ordinal.
#pragma once

#if defined(_WIN32) && defined(FACEMOSAIC_LOG_BUILDING)
#define FACEMOSAIC_LOG_ENTRY
#elif defined(_WIN32)
#define FACEMOSAIC_LOG_ENTRY __declspec(dllimport)
#else
#define FACEMOSAIC_LOG_ENTRY __attribute__((visibility("default")))
#endif

extern "C" {
// Carries only the hardware-to-WARP fall-back notice.
FACEMOSAIC_LOG_ENTRY void LogNotice(const char16_t* format, ...);
// Every other line.
FACEMOSAIC_LOG_ENTRY void LogMessage(const char16_t* format, ...);
}
