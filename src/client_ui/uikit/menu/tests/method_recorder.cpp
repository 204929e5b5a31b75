#include "client_ui/uikit/menu/tests/method_recorder.h"
