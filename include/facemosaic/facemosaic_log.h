/*
 * facemosaic_log: the log library beside facemosaic.
 *
 * Every line the effect library writes arrives here, one whole line per call,
 * encoded as UTF-8 and ending in "\n". By default lines go to standard error.
 * A host may send them to a file or to its own callback instead; the
 * redirection applies to every effect object in the process.
 */
#ifndef FACEMOSAIC_FACEMOSAIC_LOG_H
#define FACEMOSAIC_FACEMOSAIC_LOG_H

#include <stddef.h>

#if defined(_WIN32)
#  if defined(FACEMOSAIC_LOG_BUILDING)
#    define FACEMOSAIC_LOG_API __declspec(dllexport)
#  else
#    define FACEMOSAIC_LOG_API __declspec(dllimport)
#  endif
#else
#  define FACEMOSAIC_LOG_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one line (UTF-8, NUL-terminated, ending in "\n") and its length. */
typedef void (*FacemosaicLogCallback)(void* user, const char* line, size_t length);

/*
 * Appends lines to the file at utf8Path (created when missing). A null path
 * goes back to standard error. Returns 0, or -1 if the file cannot be opened
 * (the previous destination stays).
 */
FACEMOSAIC_LOG_API int LogSetFile(const char* utf8Path);

/* Hands every line to callback; null goes back to standard error. Returns 0. */
FACEMOSAIC_LOG_API int LogSetCallback(FacemosaicLogCallback callback, void* user);

#ifdef __cplusplus
}
#endif

#endif
