// Animation blocks: View::animate and its kin record the property changes
// made inside a block and turn them into layer animations whose completion
// runs once all of them stopped.

#include <algorithm>

#include "ui/Runtime.h"
#include "ui/View.h"

namespace ridenear::ui {

// The records of the blocks being run (named, as the kit's state holds them).
namespace animation_blocks {

// The completion of one animation block: runs once every animation it
// started has stopped.
struct AnimationGroup {
    // Moved out when it fires, so the group can call it at most once.
    std::function<void(bool)> completion;
    // The number of attached animations that have not yet stopped. attachToGroup raises it and
    // stopped lowers it.
    int remaining = 0;
    // Turns false for good once any animation reports that it was removed before its end.
    bool allFinished = true;
    // Set only after the block has started all of its animations. Without it, an animation
    // stopping while the block is still running could bring remaining to 0 and fire the completion
    // too early.
    bool sealed = false;
    bool called = false;

    void stopped(bool finished) {
        allFinished = allFinished && finished;
        --remaining;
        maybeComplete();
    }
    // Every animation of the block has been started.
    void seal() {
        sealed = true;
        maybeComplete();
    }
    void maybeComplete() {
        // Example: a block that changes nothing leaves remaining at 0, so seal posts the
        // completion at once with true.
        if (sealed && remaining <= 0 && !called) {
            called = true;
            if (completion) {
                auto fn = std::move(completion);
                const bool finished = allFinished;
                // Posted to the main loop rather than called directly, so the completion runs
                // after the current call, such as animate or a layer's stop, has returned.
                Runtime::get().loop().post([fn, finished] { fn(finished); });
            }
        }
    }
};

// start and length are fractions of the block's duration, taken from the addKeyframe window that
// was current when the change was recorded.
struct KeyframeSegment {
    double start;
    double length;
    AnimationValue to;
};

// One track per view and key path. original holds the from-value of the first change recorded for
// that pair.
struct KeyframeTrack {
    std::weak_ptr<View> view;
    std::string keyPath;
    AnimationValue original;
    std::vector<KeyframeSegment> segments;
};

// disabled makes property changes apply without animation. keyframeStart and keyframeLength
// default to the whole block, 0 to 1.
struct Context {
    double duration = 0;
    double delay = 0;
    AnimationOptions options = 0;
    bool disabled = false;
    bool keyframes = false;
    double keyframeStart = 0;
    double keyframeLength = 1;
    std::shared_ptr<AnimationGroup> group;
    std::vector<KeyframeTrack> tracks;
};

}  // namespace animation_blocks

namespace {

using animation_blocks::AnimationGroup;
using animation_blocks::KeyframeSegment;
using animation_blocks::KeyframeTrack;
using AnimationContext = animation_blocks::Context;

// The blocks being run, innermost last, in the running kit's state.
std::vector<AnimationContext*>& contexts() {
    return Runtime::get().animationBlocks().contexts;
}

bool& animationsEnabledFlag() {
    return Runtime::get().animationBlocks().enabled;
}

// The innermost block being run, none outside blocks (or before the kit runs).
AnimationContext* currentContext() {
    // Uses Runtime::current(), which can be null, so that changes made before the kit runs are
    // simply applied.
    Runtime* runtime = Runtime::current();
    if (runtime == nullptr || runtime->animationBlocks().contexts.empty()) {
        return nullptr;
    }
    return runtime->animationBlocks().contexts.back();
}

// Pushes on construction and pops on destruction, so nested blocks restore the outer context even
// if the changes throw.
struct ContextScope {
    explicit ContextScope(AnimationContext& c) { contexts().push_back(&c); }
    ~ContextScope() { contexts().pop_back(); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

// The context of a new animation block; its group calls `completion`.
AnimationContext blockContext(double duration, double delay, AnimationOptions options,
                              std::function<void(bool)> completion) {
    AnimationContext ctx;
    ctx.duration = duration;
    ctx.delay = std::max(0.0, delay);
    ctx.options = options;
    // A disabled block still gets a group, so its completion is still posted through seal, with
    // true.
    ctx.disabled = duration <= 0 || !animationsEnabledFlag();
    ctx.group = std::make_shared<AnimationGroup>();
    ctx.group->completion = std::move(completion);
    return ctx;
}

// Runs a block's changes with `ctx` as the current context.
void runInContext(AnimationContext& ctx, const std::function<void()>& changes) {
    ContextScope scope(ctx);
    if (changes) {
        changes();
    }
}

// An animation a block starts runs for the block's duration after its
// delay, shows its start value while it waits, and repeats or reverses as
// the block's options say.
void applyBlockTiming(LayerAnimation& anim, const AnimationContext& ctx) {
    anim.duration = ctx.duration;
    anim.beginOffset = ctx.delay;
    anim.fillsBackwards = true;
    anim.autoreverses = (ctx.options & AnimationOption::Autoreverse) != 0;
    // Repeat plays forever; otherwise the count is 0, which plays once.
    anim.repeatCount = (ctx.options & AnimationOption::Repeat) != 0 ? kRepeatForever : 0;
}

std::shared_ptr<BasicAnimation> makeAnimation(const AnimationContext& ctx, const std::string& keyPath,
                                              const AnimationValue& from, const AnimationValue& to) {
    auto anim = BasicAnimation::make(keyPath);
    anim->fromValue = from;
    anim->toValue = to;
    applyBlockTiming(*anim, ctx);
    anim->timing = timingForOptions(ctx.options);
    return anim;
}

void attachToGroup(LayerAnimation& anim, const std::shared_ptr<AnimationGroup>& group) {
    ++group->remaining;
    // The lambda holds the group alive until every attached animation has stopped.
    anim.onStop = [group](bool finished) { group->stopped(finished); };
}

}  // namespace

void View::animate(double duration, double delay, AnimationOptions options, std::function<void()> changes,
                   std::function<void(bool)> completion) {
    AnimationContext ctx = blockContext(duration, delay, options, std::move(completion));
    runInContext(ctx, changes);
    // Sealed only after the changes have run, so each animation the block started is already
    // counted.
    ctx.group->seal();
}

void View::animate(double duration, std::function<void()> changes, std::function<void(bool)> completion) {
    animate(duration, 0, AnimationOption::None, std::move(changes), std::move(completion));
}

void View::animateKeyframes(double duration, double delay, AnimationOptions options,
                            std::function<void()> changes, std::function<void(bool)> completion) {
    AnimationContext ctx = blockContext(duration, delay, options, std::move(completion));
    ctx.keyframes = true;
    runInContext(ctx, changes);
    for (KeyframeTrack& track : ctx.tracks) {
        auto view = track.view.lock();
        if (!view) {
            continue;
        }
        // A stable sort keeps changes with equal starts in the order they were recorded.
        std::stable_sort(track.segments.begin(), track.segments.end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
        auto anim = KeyframeAnimation::make(track.keyPath);
        AnimationValue current = track.original;
        anim->values.push_back(current);
        anim->keyTimes.push_back(0);
        for (const KeyframeSegment& seg : track.segments) {
            const double start = std::clamp(seg.start, 0.0, 1.0);
            // The end is clamped to between the segment's start and 1, so a length running past
            // the block stops at 1.
            const double end = std::clamp(seg.start + seg.length, start, 1.0);
            if (start > anim->keyTimes.back()) {
                anim->values.push_back(current);
                anim->keyTimes.push_back(start);
            }
            anim->values.push_back(seg.to);
            anim->keyTimes.push_back(end);
            current = seg.to;
        }
        if (anim->keyTimes.back() < 1) {
            anim->values.push_back(current);
            anim->keyTimes.push_back(1);
        }
        applyBlockTiming(*anim, ctx);
        // Linear, so the key times alone set the pacing and the block's curve options are not
        // applied.
        anim->timing = TimingFunction::Linear;
        attachToGroup(*anim, ctx.group);
        view->layer().addAnimation(anim, track.keyPath);
    }
    ctx.group->seal();
}

void View::addKeyframe(double relativeStart, double relativeDuration, const std::function<void()>& changes) {
    AnimationContext* ctx = currentContext();
    // Outside a keyframe block the changes run at once; inside a plain animate block they are
    // recorded as ordinary animations.
    if (!ctx || !ctx->keyframes) {
        if (changes) {
            changes();
        }
        return;
    }
    // The window is saved and restored so nested calls do not leak their window into the next
    // change. Nested times are relative to the whole block, not to the outer keyframe.
    const double savedStart = ctx->keyframeStart;
    const double savedLength = ctx->keyframeLength;
    ctx->keyframeStart = relativeStart;
    ctx->keyframeLength = relativeDuration;
    if (changes) {
        changes();
    }
    ctx->keyframeStart = savedStart;
    ctx->keyframeLength = savedLength;
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
    // The pushed disabled context shadows any enclosing block, so changes made here are not
    // recorded. It has no group.
    AnimationContext ctx;
    ctx.disabled = true;
    runInContext(ctx, changes);
}

bool View::areAnimationsEnabled() {
    return animationsEnabledFlag();
}

void View::setAnimationsEnabled(bool enabled) {
    animationsEnabledFlag() = enabled;
}

void View::recordPropertyChange(const std::string& keyPath, const AnimationValue& from,
                                const AnimationValue& to) {
    AnimationContext* ctx = currentContext();
    // Changes outside blocks, in disabled blocks or between equal values start no animation.
    if (!ctx || ctx->disabled || from == to) {
        return;
    }
    if (ctx->keyframes) {
        auto self = sharedAs<View>();
        // A view not owned through a shared pointer is not recorded in keyframe blocks.
        if (!self) {
            return;
        }
        auto it = std::find_if(ctx->tracks.begin(), ctx->tracks.end(), [&](const KeyframeTrack& t) {
            return t.view.lock() == self && t.keyPath == keyPath;
        });
        if (it == ctx->tracks.end()) {
            // Only the first change for a pair records the from-value; later changes just add
            // segments.
            ctx->tracks.push_back({self, keyPath, from, {}});
            it = std::prev(ctx->tracks.end());
        }
        it->segments.push_back({ctx->keyframeStart, ctx->keyframeLength, to});
        return;
    }
    AnimationValue start = from;
    if ((ctx->options & AnimationOption::BeginFromCurrentState) != 0) {
        // Starts from the value currently shown, so a running animation is continued from where it
        // is instead of jumping to the model's old value.
        if (auto shown = layer_.presentationValue(keyPath)) {
            start = *shown;
        }
    }
    auto anim = makeAnimation(*ctx, keyPath, start, to);
    attachToGroup(*anim, ctx->group);
    layer_.addAnimation(anim, keyPath);
}


}  // namespace ridenear::ui
