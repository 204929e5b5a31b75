// Beside the header so that its meta-object (the token names) is generated.
#include "client_ui/uikit/theme/theme_color_token.h"
