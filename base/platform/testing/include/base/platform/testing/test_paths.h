/* Files of the source tree and of the build tree that tests and tools open, named relative to the tree's root. The
 * roots live in one small file generated per build folder, so that every other compilation is the same wherever
 * the tree was cloned and built, and the compiler cache serves it from any folder. The build gives this header to
 * every target whose definitions name such files (cmake/QvcTesting.cmake). Plain C, so C sources may include it. */
#ifndef PLATFORM_TESTING_TEST_PATHS_H
#define PLATFORM_TESTING_TEST_PATHS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The absolute path of `relative` in the source (build) tree; "" names the root. The text stays valid for the
 * program's lifetime. */
const char* qvc_source_path(const char* relative);
const char* qvc_binary_path(const char* relative);

#ifdef __cplusplus
}
#endif

#endif
