// Beside the header so that its meta-object is generated.
#include "client_ui/uikit/controls/toast_type.h"
