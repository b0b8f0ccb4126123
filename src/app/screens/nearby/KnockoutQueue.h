#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace ridenear::app {

// The refreshes in flight, oldest first. Removing one removes every one
// queued before it as well: once an answer has been taken, no older one may
// be taken after it. Dropping an entry lets it go (its exchanges end with it).
template <typename T>
class KnockoutQueue {
  public:
    bool isEmpty() const { return _queue.empty(); }
    void add(std::shared_ptr<T> item) { _queue.push_back(std::move(item)); }
    const std::vector<std::shared_ptr<T>>& getItems() const { return _queue; }

    // False (and nothing changes) when `item` is not queued; otherwise it
    // and everything queued before it leave the queue.
    bool remove(const T* item) {
        auto it = std::find_if(_queue.begin(), _queue.end(),
                               [item](const std::shared_ptr<T>& queued) { return queued.get() == item; });
        if (it == _queue.end()) {
            return false;
        }
        // Moved out first, so that what the dropped entries do as they go
        // cannot reach a queue in the middle of a change.
        std::vector<std::shared_ptr<T>> dropped(std::make_move_iterator(_queue.begin()),
                                                std::make_move_iterator(it + 1));
        _queue.erase(_queue.begin(), it + 1);
        return true;
    }

  private:
    std::vector<std::shared_ptr<T>> _queue;
};

}  // namespace ridenear::app
