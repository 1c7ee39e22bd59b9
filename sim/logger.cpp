#include "sim/logger.h"
