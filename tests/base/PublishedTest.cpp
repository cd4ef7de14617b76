/*
 * Checks a value wrapper that tells its owner about each write. In these tests the will-set hook
 * and the owner's publishing call run while the old value is still readable, and the did-set hook
 * and published call follow the store. The recorder puts owner calls and hook calls in one list,
 * so comparing that list checks their order as well as their number.
 */
#include "base/Published.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the owner is told, and what the hooks see, in order.
struct Recorder final : PublishedOwner {
    std::vector<std::string> events;
    void publishing(int aspect) override { events.push_back("publishing " + std::to_string(aspect)); }
    void published(int aspect) override { events.push_back("published " + std::to_string(aspect)); }
};

enum class Aspect { first, second };

TEST(Published, AWriteIsAnnouncedBeforeItIsStoredThenReported)
{
    Recorder owner;
    Published<int> value{owner, Aspect::second, 7};
    value.onWillSet([&](const int &next) {
        owner.events.push_back("will " + std::to_string(value()) + " -> " + std::to_string(next));
    });
    value.onDidSet([&](const int &previous) {
        owner.events.push_back("did " + std::to_string(previous) + " -> " + std::to_string(value()));
    });
    // Construction with 7 leaves no event, so the expected list starts with this write.
    // Aspect::second reaches the owner as 1, its enumerator value.
    value.set(9);
    EXPECT_EQ(owner.events,
              (std::vector<std::string>{"will 7 -> 9", "publishing 1", "did 7 -> 9", "published 1"}));
    EXPECT_EQ(value(), 9);
}

TEST(Published, AnEqualValueIsAnnouncedToo)
{
    Recorder owner;
    Published<std::string> text{owner, Aspect::first, "a"};
    text.set("a");
    EXPECT_EQ(owner.events, (std::vector<std::string>{"publishing 0", "published 0"}));
}

TEST(Published, ModifyPublishesTheEditedValueOnce)
{
    Recorder owner;
    Published<std::vector<int>> list{owner, Aspect::first};
    std::vector<std::size_t> sizesSeenBefore;
    // Reading the size through the wrapper inside the hook gives 0, the size before the edit. One
    // entry for two push_backs shows that the hook runs per modify call.
    list.onWillSet([&](const std::vector<int> &) { sizesSeenBefore.push_back(list->size()); });
    list.modify([](std::vector<int> &values) {
        values.push_back(1);
        values.push_back(2);
    });
    EXPECT_EQ(list(), (std::vector<int>{1, 2}));
    EXPECT_EQ(owner.events.size(), 2u);
    EXPECT_EQ(sizesSeenBefore, (std::vector<std::size_t>{0}));
}

} // namespace
