// Timers made through a source, so that tests can tick them by hand.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void setInterval(int milliseconds) = 0;
  virtual int interval() const = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  // The handler run at each tick.
  void onTick(std::function<void()> handler) { handler_ = std::move(handler); }

 protected:
  void fire() {
    if (handler_) handler_();
  }

 private:
  std::function<void()> handler_;
};

class TimerSource {
 public:
  virtual ~TimerSource() = default;
  virtual std::unique_ptr<Timer> createTimer() = 0;
};

// Repeating timers of the Qt event loop.
class QtTimerSource final : public TimerSource {
 public:
  std::unique_ptr<Timer> createTimer() override;
};

}  // namespace platform
