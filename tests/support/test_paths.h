/* Where a test finds the repository's test support folder and the build
 * tree, decided when the test runs rather than written into its compile line
 * (an absolute checkout path there would make every fresh clone miss the
 * shared compiler cache).
 *
 * Every target that links orvo_test_support gets this header force-included
 * and the two macros below, so tests write them as whole expressions:
 *     std::string(ORVO_TEST_SUPPORT_DIR) + "/https_server.py"
 *     std::filesystem::path(ORVO_BINARY_DIR) / "test-scratch"
 *
 * A test program that runs another target of the build names it by a define
 * relative to the build tree (CMake's $<PATH:RELATIVE_PATH,...>, suffixed
 * _IN_BUILD) and joins it with ORVO_BINARY_DIR here.
 *
 * The environment variables of the same names win when set; otherwise the
 * build tree is the nearest folder above the running test program that holds
 * CMakeCache.txt, and the support folder is read from that cache. Plain C so
 * that C sources of a test target also compile with it. Thread-safe. */
#ifndef ORVO_TESTS_SUPPORT_TEST_PATHS_H
#define ORVO_TESTS_SUPPORT_TEST_PATHS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Absolute path of tests/support in the source tree; never null. */
const char* orvo_test_support_dir(void);
/* Absolute path of the build tree's top folder; never null. */
const char* orvo_test_binary_dir(void);

#ifdef __cplusplus
}
#endif

#define ORVO_TEST_SUPPORT_DIR (orvo_test_support_dir())
#define ORVO_BINARY_DIR (orvo_test_binary_dir())

#endif
