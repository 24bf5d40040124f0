/*
 * Installs a GLib exception handler for the object's lifetime that records each exception's what()
 * text, or "unknown", in messages_.
 */
#include "support/CaughtExceptions.h"

#include <glibmm/exceptionhandler.h>

#include <exception>

namespace nuvex::test {

CaughtExceptions::CaughtExceptions()
    : handler_(Glib::add_exception_handler([this] {
          try {
              // A bare throw rethrows the exception being handled, so the catch clauses below can
              // sort it by type.
              throw;
          } catch (const std::exception& e) {
              messages_.emplace_back(e.what());
          } catch (...) {
              messages_.emplace_back("unknown");
          }
      })) {}

CaughtExceptions::~CaughtExceptions() { handler_.disconnect(); }

}  // namespace nuvex::test
