// The traps' book over made-up serial numbers: which errors are taken, for
// how long a trap's span is remembered, and what a refusal leaves.

#include "trap_book.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr bool presenting = true, quiet = false;

// A trap open from 10 to 13 covers the requests 10, 11 and 12.
TEST(TrapBook, TakesTheErrorsOfTheRequestsATrapCovered)
{
    trap_book b;
    EXPECT_EQ(b.take(5), x_error::fatal) << "no trap was ever open";
    ASSERT_TRUE(b.open(10, presenting));
    EXPECT_EQ(b.take(10), x_error::refused) << "an error of the open trap's first request";
    EXPECT_EQ(b.take(11), x_error::refused) << "an error of a request while the trap is open";
    b.close(13);
    struct serial_case {
        unsigned long serial;
        x_error is;
    } cases[] = {{9, x_error::fatal}, {10, x_error::refused}, {12, x_error::refused}, {13, x_error::fatal}, {400, x_error::fatal}};
    for (const serial_case& c : cases)
        EXPECT_EQ(b.take(c.serial), c.is) << "serial " << c.serial;
}

TEST(TrapBook, RemembersATrapOfOneRequestAndForgetsOneOfNone)
{
    trap_book b;
    b.open(20, quiet);
    b.close(21);
    EXPECT_EQ(b.spans(), 1);
    EXPECT_EQ(b.take(20), x_error::ignored);
    b.open(30, quiet);
    b.close(30);
    EXPECT_EQ(b.spans(), 1) << "a trap that covered no request";
    EXPECT_EQ(b.take(30), x_error::fatal);
}

// An error comes in long after its request, with other traps in between:
// the span stays until the server has answered past it, and only then goes.
TEST(TrapBook, KeepsASpanUntilTheServerAnsweredPastIt)
{
    trap_book b;
    b.open(100, presenting);
    b.close(104);
    for (unsigned long s = 110; s < 200; s += 10) {
        b.settle(102); // the server has not yet answered the first trap's last request
        b.open(s, quiet);
        b.close(s + 2);
    }
    EXPECT_EQ(b.take(103), x_error::refused) << "the late error of the first trap";
    EXPECT_EQ(b.take(105), x_error::fatal) << "a request between two traps";
    b.settle(103);
    EXPECT_EQ(b.take(103), x_error::fatal) << "answered past: no error of it can come";
    EXPECT_EQ(b.take(111), x_error::ignored);
    b.settle(1000);
    EXPECT_EQ(b.spans(), 0);
}

// With no answer from the server, more traps than the book holds: none is
// lost, the oldest ones merge, and a merged span is presenting if either
// of the two was, whichever came first.
TEST(TrapBook, MergesTheOldestSpansWhenFullAndLosesNoTrap)
{
    for (const int presenting_trap : {0, 1}) {
        SCOPED_TRACE("the presenting trap is trap " + std::to_string(presenting_trap));
        trap_book b;
        const int traps = trap_book::capacity * 3;
        for (int i = 0; i < traps; ++i) {
            b.open(10 + 10ul * i, i == presenting_trap);
            b.close(12 + 10ul * i);
        }
        EXPECT_EQ(b.spans(), trap_book::capacity);
        for (int i = 0; i < traps; ++i)
            EXPECT_NE(b.take(11 + 10ul * i), x_error::fatal) << "trap " << i;
        EXPECT_EQ(b.take(11 + 10ul * presenting_trap), x_error::refused) << "the merged span keeps the presenting trap's kind";
        EXPECT_EQ(b.take(10ul * traps + 15), x_error::fatal) << "after the last trap";
    }
}

TEST(TrapBook, RefusalIsPresentingOnlyAndTakenOnce)
{
    trap_book b;
    EXPECT_FALSE(b.take_refusal());
    b.open(10, quiet);
    b.close(12);
    EXPECT_EQ(b.take(10), x_error::ignored);
    EXPECT_FALSE(b.take_refusal()) << "a quiet trap's error";
    b.open(12, presenting);
    b.close(14);
    EXPECT_EQ(b.take(13), x_error::refused);
    EXPECT_TRUE(b.take_refusal());
    EXPECT_FALSE(b.take_refusal()) << "cleared once taken";
    // A quiet error coming after a refusal, before it is read, leaves it.
    EXPECT_EQ(b.take(13), x_error::refused);
    EXPECT_EQ(b.take(10), x_error::ignored);
    EXPECT_TRUE(b.take_refusal()) << "a quiet error after the refusal cleared it";
}

// A trap that waits for the server inside itself asks whether its own
// requests were refused: an earlier trap's late refusal is not its own,
// and stays to be taken; its own quiet one marks it, not the refusals.
TEST(TrapBook, OpenTrapKnowsWhetherItsOwnRequestsWereRefused)
{
    trap_book b;
    b.open(1, presenting);
    b.close(5);
    ASSERT_TRUE(b.open(10, quiet));
    EXPECT_FALSE(b.open_refused()) << "nothing answered yet";
    EXPECT_EQ(b.take(4), x_error::refused);
    EXPECT_FALSE(b.open_refused()) << "an earlier trap's error";
    EXPECT_EQ(b.take(11), x_error::ignored);
    EXPECT_TRUE(b.open_refused());
    b.close(12);
    EXPECT_FALSE(b.open_refused()) << "no trap is open";
    EXPECT_TRUE(b.take_refusal()) << "the earlier trap's refusal, still there to take";
    EXPECT_FALSE(b.take_refusal()) << "and only that";
    b.open(12, quiet);
    EXPECT_FALSE(b.open_refused()) << "a new trap starts unrefused";
}

// A trap inside another would close the outer one's span at its own end.
TEST(TrapBook, RefusesToOpenATrapInsideAnother)
{
    trap_book b;
    ASSERT_TRUE(b.open(10, presenting));
    EXPECT_FALSE(b.open(12, quiet));
    EXPECT_TRUE(b.is_open());
    b.close(15);
    EXPECT_FALSE(b.is_open());
    EXPECT_EQ(b.take(14), x_error::refused) << "the outer trap's span, whole";
    EXPECT_TRUE(b.open(15, quiet)) << "once closed, a trap opens again";
}

} // namespace
