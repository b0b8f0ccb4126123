/*
 * Keeps observers in a map ordered by increasing id under one mutex and hands out move-only Tokens
 * that hold the centre only weakly, so a token outliving it does nothing on reset. create stores
 * the weak self pointer that tokens and posted tasks use. Delivery snapshots the matching ids,
 * then rechecks each under the lock before calling it unlocked, so observers may add, remove or
 * post from inside a call.
 */
#include "base/NotificationCenter.h"

#include <utility>
#include <vector>

namespace ridenear::base {

NotificationCenter::Token::Token(Token&& other) noexcept
    : center_(std::move(other.center_)), id_(std::exchange(other.id_, 0)) {}

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        // The observer this token held is removed before it takes over the other's.
        reset();
        center_ = std::move(other.center_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void NotificationCenter::Token::reset() {
    if (id_ != 0) {
        if (auto center = center_.lock()) {
            center->remove(id_);
        }
        id_ = 0;
    }
}

std::shared_ptr<NotificationCenter> NotificationCenter::create(std::shared_ptr<RunLoop> loop) {
    std::shared_ptr<NotificationCenter> center(new NotificationCenter(std::move(loop)));
    center->self_ = center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    observers_.emplace(id, Entry{name, std::make_shared<Observer>(std::move(observer))});
    return Token(self_, id);
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [id, entry] : observers_) {
        count += entry.name == name ? 1 : 0;
    }
    return count;
}

void NotificationCenter::post(const std::string& name) {
    post(Notification{name, {}});
}

void NotificationCenter::post(Notification notification) {
    if (loop_->isOnLoopThread()) {
        deliver(notification);
        return;
    }
    // The task holds the centre weakly, so a centre destroyed before the loop runs it drops the
    // notification.
    loop_->post([weak = self_, notification = std::move(notification)] {
        if (auto center = weak.lock()) {
            center->deliver(notification);
        }
    });
}

void NotificationCenter::deliver(const Notification& notification) {
    std::vector<std::pair<std::uint64_t, std::weak_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : observers_) {
            if (entry.name == notification.name) {
                targets.emplace_back(id, entry.observer);
            }
        }
    }
    for (const auto& [id, weakObserver] : targets) {
        std::shared_ptr<Observer> observer;
        {
            std::lock_guard lock(mutex_);
            if (observers_.count(id) == 0) {
                continue;  // removed by an earlier observer of this notification
            }
            // The local shared_ptr keeps the function alive even if the observer removes itself
            // while it runs.
            observer = weakObserver.lock();
        }
        if (observer) {
            (*observer)(notification);
        }
    }
}

}  // namespace ridenear::base
