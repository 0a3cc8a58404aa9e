// One spare object per thread for the states of I/O statements.
//
// Internal to the runtime layer: only the free-form and formatted I/O engines use it; not
// installed, and not included by other layers.
//
// Statements of one thread follow one another, so the state (with its buffers) that the last
// statement gave back serves the next one without being allocated anew. Nothing else is kept
// from statement to statement: the taker sets the state up for its own statement.
#pragma once

#include <memory>
#include <utility>

namespace rt {

template <class T>
class SparePool {
public:
    // The object the last statement of this thread gave back, or nullptr when there is none
    // (the caller then makes one).
    static std::unique_ptr<T> take() { return std::exchange(kept(), nullptr); }

    // Keeps `object` for the next statement of this thread, unless one is kept already.
    static void give_back(std::unique_ptr<T> object) {
        if (object && !kept()) kept() = std::move(object);
    }

private:
    static std::unique_ptr<T>& kept() {
        static thread_local std::unique_ptr<T> spare;
        return spare;
    }
};

}  // namespace rt
