// The fakes are header-only; this unit gives the support library a source to build from.
#include "support/ui/FakePage.h"
