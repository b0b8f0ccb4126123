#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/RunLoop.h"

namespace ridenear::base {

// The in-app notification centre: notifications are posted by name with no
// object and an optional bag of values; observers register per name.
// Delivery happens on the main loop: a post made on the loop's thread
// delivers at once (before `post` returns), a post from any other thread is
// handed to the loop.
class NotificationCenter {
  public:
    struct Notification {
        std::string name;
        std::map<std::string, double> values;  // e.g. keyboard frame and animation duration
    };
    using Observer = std::function<void(const Notification&)>;

    // Removes the observer when destroyed (or on `reset`).
    class Token {
      public:
        Token() = default;
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { reset(); }
        void reset();
        explicit operator bool() const { return id_ != 0; }

      private:
        friend class NotificationCenter;
        Token(std::weak_ptr<NotificationCenter> center, std::uint64_t id)
            : center_(std::move(center)), id_(id) {}
        std::weak_ptr<NotificationCenter> center_;
        std::uint64_t id_ = 0;
    };

    static std::shared_ptr<NotificationCenter> create(std::shared_ptr<RunLoop> loop);

    // Observers added while a notification is being delivered see only later
    // notifications; observers removed meanwhile are not called.
    [[nodiscard]] Token addObserver(const std::string& name, Observer observer);
    void post(const std::string& name);
    void post(Notification notification);

    std::size_t observerCount(const std::string& name) const;

  private:
    explicit NotificationCenter(std::shared_ptr<RunLoop> loop) : loop_(std::move(loop)) {}
    void deliver(const Notification& notification);
    void remove(std::uint64_t id);

    std::weak_ptr<NotificationCenter> self_;
    std::shared_ptr<RunLoop> loop_;
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    struct Entry {
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::map<std::uint64_t, Entry> observers_;  // by id, so registration order is kept
};

}  // namespace ridenear::base
