// The handler base has no code of its own; this file gives its header a
// home for the meta-object code.
#include "client_ui/shell/features/keyboard/key_event_handler.h"
