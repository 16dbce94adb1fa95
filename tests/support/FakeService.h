// A server thread whose life the test decides: start() makes it alive, stop() only counts.
#pragma once

#include <string>
#include <vector>

#include "HostController.h"

namespace testing_support {

class FakeService : public host::ServiceThread {
 public:
  void start() override {
    if (alive) return;
    alive = true;
    ++starts;
  }
  void stop() override { ++stops; }
  bool threadAlive() const override { return alive; }
  void writeErrorLog(const std::string& errorText) const override { errorLog.push_back(errorText); }
  bool outlivesWindow() const override { return outlives; }

  bool alive = false;
  int starts = 0;
  int stops = 0;
  bool outlives = false;
  mutable std::vector<std::string> errorLog;
};

}  // namespace testing_support
