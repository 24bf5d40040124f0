#pragma once

// The key-variable table lives with the services, where the AI engine's error texts read it too.
#include "services/KeyVariables.h"
