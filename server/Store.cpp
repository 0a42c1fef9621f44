/*
 * Keeps the process's images, history records and meshes in maps keyed by handles from one shared
 * counter, all guarded by one mutex, and collects console lines. Images and meshes are wrapped in
 * shared pointers before the lock is taken. Readers get those pointers, so removing or replacing
 * an entry leaves what a reader holds intact.
 */
#include "server/Store.h"

#include <limits>

#include "server/ServerError.h"

namespace qelt {

Store& Store::instance() {
  static Store s;
  return s;
}

int32_t Store::nextHandle() {
  // Checked before the increment: at the int32 maximum, ++last_ would overflow into non-positive
  // handles, so the store throws instead. Handles run 1, 2, 3... across images, histories and
  // meshes alike.
  if (last_ == std::numeric_limits<int32_t>::max()) throw ServerError("out of image handles");
  return ++last_;
}

int32_t Store::addImage(Image&& im) {
  auto p = std::make_shared<Image>(std::move(im));
  std::lock_guard lock(mu_);
  int32_t h = nextHandle();
  images_.emplace(h, std::move(p));
  return h;
}

ImagePtr Store::image(int32_t h) const {
  // Handles 0 and below never find anything, so the lock is skipped.
  if (h <= 0) return nullptr;
  std::lock_guard lock(mu_);
  auto it = images_.find(h);
  return it == images_.end() ? nullptr : it->second;
}

bool Store::removeImage(int32_t h) {
  // Declared before the lock_guard, so it is destroyed after the lock is released; the last
  // reference to the image is dropped outside the lock.
  ImagePtr doomed;  // freed outside the lock
  std::lock_guard lock(mu_);
  auto it = images_.find(h);
  if (it == images_.end()) return false;
  doomed = std::move(it->second);
  images_.erase(it);
  return true;
}

bool Store::updateImage(int32_t h, const std::function<bool(Image&)>& change) {
  // image() locks only briefly, and `change` runs unlocked on the copy. If the handle is removed
  // in the meantime, the later find fails and the call answers false.
  ImagePtr cur = image(h);
  if (!cur) return false;
  Image copy = *cur;  // shares pixel buffers; `change` replaces what it alters
  if (!change(copy)) return false;
  auto p = std::make_shared<Image>(std::move(copy));
  std::lock_guard lock(mu_);
  auto it = images_.find(h);
  if (it == images_.end()) return false;
  it->second = std::move(p);
  return true;
}

size_t Store::liveImages() const {
  std::lock_guard lock(mu_);
  return images_.size();
}

int32_t Store::addHistory(const HistoryRecord& r) {
  std::lock_guard lock(mu_);
  int32_t h = nextHandle();
  histories_.emplace(h, r);
  return h;
}

std::optional<HistoryRecord> Store::history(int32_t h) const {
  std::lock_guard lock(mu_);
  auto it = histories_.find(h);
  if (it == histories_.end()) return std::nullopt;
  return it->second;
}

int32_t Store::addMesh(Mesh&& m) {
  auto p = std::make_shared<const Mesh>(std::move(m));
  std::lock_guard lock(mu_);
  int32_t h = nextHandle();
  meshes_.emplace(h, std::move(p));
  return h;
}

std::shared_ptr<const Mesh> Store::mesh(int32_t h) const {
  std::lock_guard lock(mu_);
  auto it = meshes_.find(h);
  return it == meshes_.end() ? nullptr : it->second;
}

Console& Console::instance() {
  static Console c;
  return c;
}

void Console::start() {
  std::lock_guard lock(mu_);
  on_ = true;
}

void Console::stop() {
  std::lock_guard lock(mu_);
  on_ = false;
}

bool Console::on() const {
  std::lock_guard lock(mu_);
  return on_;
}

void Console::append(const std::string& line) {
  std::lock_guard lock(mu_);
  if (!on_) return;
  // The newline goes only between lines, so the text has no trailing newline; while the console is
  // off, lines are dropped.
  if (!text_.empty()) text_ += '\n';
  text_ += line;
}

std::string Console::take() {
  std::lock_guard lock(mu_);
  std::string out;
  // The swap leaves the buffer empty, so the next take returns only lines appended after this one.
  out.swap(text_);
  return out;
}

}  // namespace qelt
