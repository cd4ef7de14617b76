#pragma once

// A published property of an observable object: every write tells the owner
// before the value is stored and after, also when the new value equals the
// old one (callers that must not cause a redraw compare first). A property may
// carry two hooks, installed once by its owner: one that sees the new value
// before anything is announced (for observers that must receive the value
// itself), and one that runs with the previous value after storing (for the
// few writes that do more than store).

#include <functional>
#include <utility>

// The object that owns published properties. Aspects are the owner's own
// grouping of its properties (what a view redraws), passed through unchanged.
class PublishedOwner
{
public:
    // Before a write is stored, and after.
    virtual void publishing(int aspect) = 0;
    virtual void published(int aspect) = 0;

protected:
    ~PublishedOwner() = default;
};

template <typename T>
class Published
{
public:
    template <typename Aspect>
    Published(PublishedOwner &owner, Aspect aspect, T initial = T())
        : owner_(owner), aspect_(static_cast<int>(aspect)), value_(std::move(initial))
    {
    }
    Published(const Published &) = delete;
    Published &operator=(const Published &) = delete;

    const T &operator()() const { return value_; }
    const T &get() const { return value_; }
    const T *operator->() const { return &value_; }

    // Order of a write: willSet(new), owner.publishing, store, didSet(old),
    // owner.published.
    void set(T value)
    {
        if (sameValue_ && sameValue_(value, value_))
            return;
        if (willSet_)
            willSet_(value);
        owner_.publishing(aspect_);
        T previous = std::exchange(value_, std::move(value));
        if (didSet_)
            didSet_(previous);
        owner_.published(aspect_);
    }

    // One write of an edited copy: for tables and sets, whose every change is
    // one publication of the whole value.
    template <typename Edit>
    void modify(Edit &&edit)
    {
        T copy = value_;
        std::forward<Edit>(edit)(copy);
        set(std::move(copy));
    }

    void onWillSet(std::function<void(const T &next)> hook) { willSet_ = std::move(hook); }
    void onDidSet(std::function<void(const T &previous)> hook) { didSet_ = std::move(hook); }
    // For a property that views bind both ways: a write of the value already
    // held is dropped, so a view echoing the value back causes no second
    // announcement (and no loop).
    void publishOnlyChanges()
    {
        sameValue_ = [](const T &a, const T &b) { return a == b; };
    }

private:
    PublishedOwner &owner_;
    int aspect_;
    T value_;
    bool (*sameValue_)(const T &, const T &) = nullptr;
    std::function<void(const T &)> willSet_;
    std::function<void(const T &)> didSet_;
};
