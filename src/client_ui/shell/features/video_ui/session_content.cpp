#include "client_ui/shell/features/video_ui/session_content.h"
