#include "tests/support/process_runtime_folder.h"

#include "tests/support/temp_dir.h"

#include <cstdlib>

namespace orvo_test {

void keepProcessRuntimeFolder() {
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current != nullptr && *current != '\0') return;
    // A function's static: destroyed after the statics made after this call.
    static const TempDir folder("orvo-runtime-");  // mode 0700, as a runtime folder must be
    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
}

}  // namespace orvo_test
