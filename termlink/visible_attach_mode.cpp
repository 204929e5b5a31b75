#include "visible_attach_mode.h"

namespace termlink {

int runVisibleAttachMode(const std::vector<std::string>& arguments) {
    if (!parseVisibleAttachOptions(arguments)) {
        return 2;
    }
    return 2;
}

}  // namespace termlink
