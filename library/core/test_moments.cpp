/*
 * Reads PLAVO_STOP_AT once, on the first call, into a shared set of names, and stops the process
 * when a moment still in the set is reached.
 */
#include "library/core/test_moments.h"

#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace ZeRad {

void StopAtTestMoment(const char* moment) {
  static std::mutex mutex;
  static std::set<std::string>* waiting = [] {
    auto* names = new std::set<std::string>;
    if (const char* list = std::getenv("PLAVO_STOP_AT"); list != nullptr) {
      std::istringstream in(list);
      for (std::string name; std::getline(in, name, ',');)
        if (!name.empty()) names->insert(name);
    }
    return names;
  }();
  {
    std::lock_guard lock(mutex);
    // Erasing both tests and spends the name under the lock.
    if (waiting->erase(moment) == 0) return;
  }
  raise(SIGSTOP);
}

}  // namespace ZeRad
