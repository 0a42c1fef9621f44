/*
 * Hands out timers backed by a QTimer; each timeout runs the handler given to onTick through
 * Timer::fire.
 */
#include "platform/TimerSource.h"

#include <QTimer>

namespace platform {

namespace {

class QtTimer final : public Timer {
 public:
  QtTimer() {
    // Capturing this holds because timer_, and with it the connection, dies with the QtTimer.
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
  }
  void setInterval(int ms) override { timer_.setInterval(ms); }
  int interval() const override { return timer_.interval(); }
  void start() override { timer_.start(); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace

std::unique_ptr<Timer> QtTimerSource::createTimer() { return std::make_unique<QtTimer>(); }

}  // namespace platform
