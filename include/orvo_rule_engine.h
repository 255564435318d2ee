/*
 * orvo_rule_engine: the public C interface.
 *
 * The engine answers one JSON request with one JSON response. It keeps no
 * per-device state: the host stores what a response gives back (a driver, a
 * plan) and passes it in again with the next request.
 *
 * Every response is a compact UTF-8 JSON object, either
 *   {"ok":true,"value":...}   or   {"ok":false,"error":"message"}
 * and a host decides success by "ok" alone.
 *
 * Memory contract
 *   1. The request text stays the host's. orvo_engine_eval reads it during the
 *      call only; it never keeps or frees it. It may lie in a block from
 *      orvo_engine_alloc or anywhere else.
 *   2. orvo_engine_eval never returns null. Each response text belongs to the
 *      host until it passes it, unchanged, to orvo_engine_free, exactly once.
 *      No other allocator may release it.
 *   3. Each block from orvo_engine_alloc is released exactly once, with
 *      orvo_engine_dealloc and the size it was allocated with.
 *   On Windows every block, response texts included, comes from the process
 *   heap.
 *
 * Threads: orvo_engine_eval may be called from several threads at once; the
 * memory functions are safe from any thread. There is no initialisation or
 * shutdown call.
 *
 * Stack: give every thread that calls orvo_engine_eval a stack of at least
 * 256 KiB. The engine's limits bound the stack of any request: the deepest
 * one they allow uses about 85 KiB natively on 64-bit Linux, and the test
 * suite holds every build to at most 160 KiB of a 256 KiB thread.
 *
 * Depth: no response nests arrays and objects deeper than the 128 levels a
 * request may, envelope included, so every driver and plan a response holds
 * can be passed back. A request that would build a deeper value fails with
 * "rule value nesting limit exceeded" or "result nesting limit exceeded".
 *
 * Windows: a 32-bit DLL; the four functions use the C calling convention and
 * are exported under these undecorated names with ordinals 1 to 4 in the
 * order declared below. The DLL carries the same version as this header in
 * its version resource (file and product version).
 *
 * Versions: ORVO_VERSION_* name the release this header belongs to. Within
 * one major version the four functions, the memory contract, the request
 * and response texts and stored drivers stay compatible (the host guide's
 * compatibility section says what each kind of release promises).
 */
#ifndef ORVO_RULE_ENGINE_H
#define ORVO_RULE_ENGINE_H

/* The release: kept equal to the build's project version (a test and the
 * configure step compare them). */
#define ORVO_VERSION_MAJOR 0
#define ORVO_VERSION_MINOR 1
#define ORVO_VERSION_PATCH 0
#define ORVO_VERSION_STRING "0.1.0"
/* One number that orders releases: major * 10000 + minor * 100 + patch. */
#define ORVO_VERSION_NUMBER (ORVO_VERSION_MAJOR * 10000 + ORVO_VERSION_MINOR * 100 + ORVO_VERSION_PATCH)

#include <stdint.h>

#if defined(_WIN32)
#define ORVO_CALL __cdecl
#if defined(ORVO_BUILDING_ENGINE)
#define ORVO_API __declspec(dllexport)
#else
#define ORVO_API __declspec(dllimport)
#endif
#else
#define ORVO_CALL
#define ORVO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh zero-filled block of `size` bytes (alignment 1) for building
 * request texts. Null when size is 0, above 2^31-1, or when memory is
 * exhausted. */
ORVO_API unsigned char* ORVO_CALL orvo_engine_alloc(uint32_t size);

/* Releases a block from orvo_engine_alloc; `size` is the size it was
 * allocated with. A null pointer or a size of 0 does nothing. */
ORVO_API void ORVO_CALL orvo_engine_dealloc(unsigned char* block, uint32_t size);

/* Answers one request: a NUL-terminated UTF-8 JSON text (null is answered
 * with {"ok":false,"error":"null input"}). Returns a fresh NUL-terminated
 * response text; never null. */
ORVO_API char* ORVO_CALL orvo_engine_eval(const char* request);

/* Releases a response text from orvo_engine_eval. Null does nothing. */
ORVO_API void ORVO_CALL orvo_engine_free(char* response);

#ifdef __cplusplus
}
#endif

#endif /* ORVO_RULE_ENGINE_H */
