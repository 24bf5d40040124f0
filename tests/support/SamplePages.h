#pragma once

#include "content/PageContext.h"

namespace nuvex::test {

// A page short enough for one request on any model.
PageContext shortPage();

// A page that a model with a context of 8192 tokens must read in three sections, one per heading.
PageContext threeSectionPage();

}  // namespace nuvex::test
