/*
 * Runs the io_context on one owned thread; the guard keeps run() from returning while no work is
 * queued.
 */
#include "core/async.hpp"

namespace orp {

CoreLoop::CoreLoop() : guard_(context_.get_executor()) {}

CoreLoop::~CoreLoop() { stop(); }

void CoreLoop::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { context_.run(); });
}

void CoreLoop::stop() {
  guard_.reset();
  context_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace orp
