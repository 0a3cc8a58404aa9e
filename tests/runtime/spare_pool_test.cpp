/*
 * Tests rt::SparePool, which keeps one spare object per type and per thread: give_back stores at
 * most one object, and take hands it back once with its contents intact, then returns null. Each
 * test instantiates its own Object<N>, because the slot is static per type and would otherwise
 * carry an object from one test into the next.
 */
#include "runtime/spare_pool_internal.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace spare_pool_test {

// Each test uses a type of its own, so that what one keeps does not reach another.
template <int N>
struct Object {
    int value = 0;
};

template <int N>
std::unique_ptr<Object<N>> object_with(int value) {
    auto object = std::make_unique<Object<N>>();
    object->value = value;
    return object;
}

TEST(SparePool, NothingIsKeptAtFirst) { EXPECT_EQ(rt::SparePool<Object<1>>::take(), nullptr); }

TEST(SparePool, TheObjectGivenBackIsTakenOnceAsItWas) {
    using Pool = rt::SparePool<Object<2>>;
    Pool::give_back(object_with<2>(42));
    std::unique_ptr<Object<2>> taken = Pool::take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->value, 42);
    EXPECT_EQ(Pool::take(), nullptr);
}

TEST(SparePool, OnlyTheFirstOfTwoGivenBackIsKept) {
    using Pool = rt::SparePool<Object<3>>;
    // The second object is dropped, not queued: take returns the first one, value 1, and then
    // null.
    Pool::give_back(object_with<3>(1));
    Pool::give_back(object_with<3>(2));
    std::unique_ptr<Object<3>> taken = Pool::take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->value, 1);
    EXPECT_EQ(Pool::take(), nullptr);
}

TEST(SparePool, GivingBackNothingKeepsNothing) {
    using Pool = rt::SparePool<Object<4>>;
    Pool::give_back(nullptr);
    EXPECT_EQ(Pool::take(), nullptr);
}

TEST(SparePool, EachThreadKeepsItsOwn) {
    using Pool = rt::SparePool<Object<5>>;
    Pool::give_back(object_with<5>(7));
    bool other_found_one = true;
    // The other thread finds its slot empty although this thread gave one back, so the slots are
    // per thread; this thread's object, value 7, is still there after the join.
    std::thread other([&] { other_found_one = Pool::take() != nullptr; });
    other.join();
    EXPECT_FALSE(other_found_one);
    std::unique_ptr<Object<5>> taken = Pool::take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->value, 7);
}

}  // namespace spare_pool_test
