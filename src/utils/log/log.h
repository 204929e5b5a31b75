#pragma once

// What code that writes log lines includes.
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"
