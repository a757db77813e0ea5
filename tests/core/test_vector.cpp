/*
 * Checks the containers QORVector and QORArray: how capacity grows, which accesses throw, and what
 * becomes of elements and buffers on copy, move, insertion and failure. Tracked counts its living
 * instances, and the VectorTest fixture requires that count to be back at zero once a test body
 * has ended, so each of its tests also checks for leaks and double destruction. Fragile throws
 * from its copy constructor on demand to interrupt a growth. ErrorOf turns a StdLibException into
 * its number and Values turns a vector into plain integers, so that results compare in one line.
 * The exact capacities expected here are part of what the tests fix.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

using qorstd::QORArray;
using qorstd::QORIterator;
using qorstd::QORString;
using qorstd::QORVector;
using qorstd::StdLibException;

namespace {

// An element that counts its lives, so that tests see every construction
// and destruction the containers perform.
struct Tracked {
    // Constructors raise it and the destructor lowers it; assignment leaves it alone because both
    // objects already exist. Declaring the copy constructor suppresses an implicit move, so moving
    // a Tracked copies it and is counted as well.
    static int alive;
    int value;
    QORString text;  // owns heap memory: ASan reports use after destruction
    explicit Tracked(int v) : value(v), text(std::to_string(v).c_str()) { ++alive; }
    Tracked(const Tracked& o) : value(o.value), text(o.text) { ++alive; }
    Tracked& operator=(const Tracked& o) {
        value = o.value;
        text = o.text;
        return *this;
    }
    ~Tracked() { --alive; }
};
int Tracked::alive = 0;

// Runs f and returns the number of the StdLibException it throws, or 0 if it throws none. An
// exception of another type passes through to the test framework.
template <class F>
int ErrorOf(F f) {
    try {
        f();
    } catch (const StdLibException& e) {
        return e.GetErrorNumber();
    }
    return 0;
}

template <class V>
std::vector<int> Values(const V& v) {
    std::vector<int> r;
    for (size_t i = 0; i < v.GetSize(); ++i) r.push_back(v.GetAt(i).value);
    return r;
}

// An element whose copy constructor throws after a set number of copies.
struct Fragile {
    // Number of copies that still succeed. The test comes before the decrement: starting at 2, the
    // first two copies see 2 and 1, and the third sees 0 and throws. The counter is then -1, so
    // later copies succeed until it is set again.
    static int copiesLeft;
    int v;
    explicit Fragile(int x) : v(x) {}
    Fragile(const Fragile& o) : v(o.v) {
        if (copiesLeft-- == 0) throw 7;
    }
    Fragile& operator=(const Fragile&) = default;
};
int Fragile::copiesLeft = 0;

class VectorTest : public ::testing::Test {
protected:
    // Starting from zero keeps a leak in one test from failing the next.
    void SetUp() override { Tracked::alive = 0; }
    // Runs after the locals of the test body are gone. A positive count means a leak, a negative
    // one a second destruction.
    void TearDown() override { EXPECT_EQ(Tracked::alive, 0) << "an element leaked or was destroyed twice"; }
};

}  // namespace

TEST_F(VectorTest, GrowthSequenceAddsOneSlotThenAQuarterOfTheSize) {
    // Each step adds the larger of one slot and a quarter of the size, rounded down: 4 becomes 5,
    // 8 becomes 10, 15 becomes 18, and 188 plus 47 gives 235.
    const size_t expected[] = {1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  15,  18,
                               22, 27, 33, 41, 51, 63, 78, 97, 121, 151, 188, 235};
    QORVector<int> v;
    std::vector<size_t> seen;
    // The 189th element brings the capacity to 235, and 235 elements just fill it. One more would
    // add a capacity that the table does not list.
    for (int i = 0; i < 235; ++i) {
        v.Add(i);
        if (seen.empty() || seen.back() != v.GetCapacity()) seen.push_back(v.GetCapacity());
    }
    EXPECT_EQ(seen, std::vector<size_t>(std::begin(expected), std::end(expected)));
    for (int i = 0; i < 235; ++i) ASSERT_EQ(v[i], i);
}

TEST_F(VectorTest, ReserveAndEnsureExtraCapacity) {
    struct Case {
        // A request below the growth step is raised to it: 110 is asked for at size 100, but 100
        // plus 25 gives 125. From empty the step is only one slot, so the 7 asked for wins.
        size_t size, capacity, reserve, expected;
    } cases[] = {
        {100, 100, 110, 125},  // growth rule applies: a quarter of the size
        {100, 100, 100, 100},  // not above the capacity: nothing
        {0, 0, 7, 7},          // from empty: exactly what was asked
        {3, 10, 9, 10},
    };
    for (const Case& c : cases) {
        QORVector<int> v(c.capacity);
        for (size_t i = 0; i < c.size; ++i) v.Add(int(i));
        ASSERT_EQ(v.GetCapacity(), c.capacity);
        v.Reserve(c.reserve);
        EXPECT_EQ(v.GetCapacity(), c.expected) << "size " << c.size << " reserve " << c.reserve;
    }
    QORVector<int> e;
    // Asking for no extra room must not allocate, so the data pointer stays null. The argument
    // counts slots beyond the current size, hence 0 plus 5 gives 5 below.
    e.EnsureExtraCapacity(0);
    EXPECT_EQ(e.GetCapacity(), 0u);
    EXPECT_EQ(e.GetData(), nullptr);
    e.EnsureExtraCapacity(5);
    EXPECT_EQ(e.GetCapacity(), 5u);
}

TEST_F(VectorTest, EmptyVectorAccessorsAndBoundsErrors) {
    QORVector<Tracked> v;
    EXPECT_EQ(v.GetSize(), 0u);
    EXPECT_EQ(v.GetCapacity(), 0u);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetData(), nullptr);
    EXPECT_EQ(v.Begin(), nullptr);
    EXPECT_EQ(v.End(), nullptr);
    EXPECT_EQ(ErrorOf([&] { v.GetAt(0); }), StdLibException::OutOfBounds);
    EXPECT_EQ(ErrorOf([&] { v[0]; }), StdLibException::OutOfBounds);
    EXPECT_EQ(ErrorOf([&] { v.Front(); }), StdLibException::OutOfBounds);
    EXPECT_EQ(ErrorOf([&] { v.Back(); }), StdLibException::OutOfBounds);
    // The upper bound is the last valid index, size minus one. An empty vector has none, and the
    // unsigned subtraction would wrap, so an exception is expected.
    EXPECT_EQ(ErrorOf([&] { v.GetUpperBound(); }), StdLibException::OutOfBounds);
    v.RemoveAll();
    EXPECT_FALSE(v.GetIterator()->HasNext());

    v.Add(Tracked(1));
    v.Add(Tracked(2));
    EXPECT_EQ(ErrorOf([&] { v[2]; }), StdLibException::OutOfBounds);
    // SetAt and RemoveAt need an existing element, so index 2 is refused at size 2. InsertAt also
    // accepts the size itself, so its first bad index is 3. The refused calls must leave the
    // elements as they were.
    EXPECT_EQ(ErrorOf([&] { v.SetAt(Tracked(9), 2); }), StdLibException::OutOfBounds);
    EXPECT_EQ(ErrorOf([&] { v.RemoveAt(2); }), StdLibException::OutOfBounds);
    EXPECT_EQ(ErrorOf([&] { v.InsertAt(Tracked(9), 3); }), StdLibException::OutOfBounds);
    EXPECT_EQ(Values(v), (std::vector<int>{1, 2}));
    EXPECT_EQ(v.GetUpperBound(), 1u);
}

TEST_F(VectorTest, InsertRemoveAndSetKeepOrder) {
    QORVector<Tracked> v;
    v.InsertAt(Tracked(3), 0);  // at the size: appends, also on an empty vector
    // The contents go from 3 to 1 3, then 1 2 3, then 1 2 3 4, which covers an insert at the
    // front, in the middle and at the end.
    v.InsertAt(Tracked(1), 0);
    v.InsertAt(Tracked(2), 1);
    v.InsertAt(Tracked(4), 3);
    EXPECT_EQ(Values(v), (std::vector<int>{1, 2, 3, 4}));
    v.SetAt(Tracked(20), 1);
    v.RemoveAt(0);
    EXPECT_EQ(Values(v), (std::vector<int>{20, 3, 4}));
    v.RemoveAt(v.GetSize() - 1);
    EXPECT_EQ(Values(v), (std::vector<int>{20, 3}));
    EXPECT_EQ(v.Front().value, 20);
    EXPECT_EQ(v.Back().value, 3);
    v.RemoveAll();
    EXPECT_EQ(v.GetSize(), 0u);
    // The vector is still in scope, so this shows that RemoveAll itself destroys the elements
    // instead of leaving them to the destructor.
    EXPECT_EQ(Tracked::alive, 0);
}

// Adding or inserting an element of the same vector must copy it before the
// buffer that holds it is replaced or shifted.
TEST_F(VectorTest, AddingAnOwnElementToAFullVectorCopiesItFirst) {
    QORVector<Tracked> v;
    for (int i = 0; i < 8; ++i) v.Add(Tracked(i));
    // Only a full vector must replace its buffer on the next Add, which is the case this test
    // needs.
    ASSERT_EQ(v.GetSize(), v.GetCapacity());
    v.Add(v[0]);
    // The capacity is now 10 and the size 9, so this Add uses the spare slot. It copies the
    // element just added, which is why both new elements read 0.
    v.Add(v[v.GetSize() - 1]);
    EXPECT_EQ(v[8].value, 0);
    EXPECT_EQ(v[8].text, "0");
    EXPECT_EQ(v[9].text, "0");

    while (v.GetSize() < v.GetCapacity()) v.Add(Tracked(7));
    // The vector is full here, so the insert has to replace the very buffer its argument refers
    // to.
    v.InsertAt(v[2], 0);
    EXPECT_EQ(v[0].text, "2");
    v.InsertAt(v.Back(), 1);
    EXPECT_EQ(v[1].value, v.Back().value);

    // The first capacities are 1, 2 and 3, so both later calls to Add find the vector full and
    // take their source from the old buffer.
    QORVector<QORString> s;
    s.Add(QORString("first"));
    s.Add(s[0]);
    s.Add(s[1]);
    EXPECT_EQ(s[2], "first");
}

TEST_F(VectorTest, CopyAndAssignmentCapacities) {
    QORVector<Tracked> src(10);
    for (int i = 0; i < 3; ++i) src.Add(Tracked(i));

    // A copy takes over the capacity of the source, 10, and not just room for its three elements.
    QORVector<Tracked> copy(src);
    EXPECT_EQ(copy.GetCapacity(), 10u);
    EXPECT_EQ(Values(copy), (std::vector<int>{0, 1, 2}));

    // Assignment looks at whether the target can hold the elements. Two slots cannot hold three,
    // so the target gets the source's capacity of 10, while five slots can and stay five.
    QORVector<Tracked> small(2);
    small = src;
    EXPECT_EQ(small.GetCapacity(), 10u);
    QORVector<Tracked> five(5);
    five.Add(Tracked(9));
    five = src;
    EXPECT_EQ(five.GetCapacity(), 5u);
    EXPECT_EQ(Values(five), (std::vector<int>{0, 1, 2}));

    // Shorter source: capacity kept.
    QORVector<Tracked> one;
    one.Add(Tracked(42));
    five = one;
    EXPECT_EQ(five.GetCapacity(), 5u);
    EXPECT_EQ(Values(five), (std::vector<int>{42}));
}

TEST_F(VectorTest, SelfAssignmentKeepsElementsAndIterator) {
    QORVector<Tracked> v;
    v.Add(Tracked(1));
    // The vector owns the iterator it returns, so callers never delete it. Self-assignment must
    // release neither the iterator nor the elements.
    QORIterator<Tracked>* it = v.GetIterator();
    QORVector<Tracked>& alias = v;
    v = alias;
    EXPECT_EQ(Values(v), (std::vector<int>{1}));
    EXPECT_TRUE(it->HasNext());  // still the live, owned iterator

    QORArray<int> a;
    a.Add(5);
    QORIterator<int>* ai = a.GetIterator();
    QORArray<int>& aalias = a;
    a = aalias;
    EXPECT_EQ(a[0], 5);
    EXPECT_TRUE(ai->HasNext());
}

TEST_F(VectorTest, IteratorFollowsGrowthShrinkAndReset) {
    QORVector<Tracked> v;
    // Taken while the vector is empty and used after it has grown many times: the iterator has to
    // follow the vector's current buffer and size, not those it was created with.
    QORIterator<Tracked>* it = v.GetIterator();
    EXPECT_FALSE(it->HasNext());
    for (int i = 0; i < 20; ++i) v.Add(Tracked(i));  // several reallocations
    std::vector<int> seen;
    while (it->HasNext()) seen.push_back(it->GetNext().value);
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(seen.back(), 19);
    EXPECT_EQ(ErrorOf([&] { it->GetNext(); }), StdLibException::OutOfBounds);

    it->Reset();
    EXPECT_EQ(it->GetNext().value, 0);
    // The iterator stands at position 1 after reading 0. Removing two elements leaves 2 at
    // position 0 and 3 at position 1, so 2 is passed over.
    v.RemoveAt(0);
    v.RemoveAt(0);
    EXPECT_EQ(it->GetNext().value, 3);  // position 1 of the shrunk vector
    v.RemoveAll();
    EXPECT_FALSE(it->HasNext());
    it->Reset();
    EXPECT_FALSE(it->HasNext());

    // A new iterator replaces (and frees) the old one; ASan catches a leak.
    QORIterator<Tracked>* second = v.GetIterator();
    EXPECT_NE(second, nullptr);
}

TEST_F(VectorTest, VectorOfPointersNeverDeletesThePointees) {
    // These live on the stack, so the vector may drop the pointers but must not delete through
    // them, neither in RemoveAll nor in its destructor.
    Tracked a(1), b(2);
    {
        QORVector<Tracked*> v;
        v.Add(&a);
        v.Add(&b);
        v.RemoveAll();
        v.Add(&a);
    }
    EXPECT_EQ(Tracked::alive, 2);
    EXPECT_EQ(a.value, 1);
}

TEST_F(VectorTest, OversizedRequestsAreAllocationFailures) {
    QORVector<Tracked> v;
    v.Add(Tracked(1));
    // With one element present, size plus extra wraps round to 0. An unchecked sum would look like
    // a request already met.
    EXPECT_EQ(ErrorOf([&] { v.EnsureExtraCapacity(std::numeric_limits<size_t>::max()); }),
              StdLibException::OutOfMemory);
    // Here the sum fits in size_t, but multiplied by the element size it no longer does, so the
    // byte count needs a check of its own.
    EXPECT_EQ(ErrorOf([&] { v.EnsureExtraCapacity(std::numeric_limits<size_t>::max() / sizeof(Tracked)); }),
              StdLibException::OutOfMemory);
    EXPECT_EQ(ErrorOf([&] { QORVector<Tracked> big(std::numeric_limits<size_t>::max() / 2); }),
              StdLibException::OutOfMemory);
    QORArray<unsigned char> a;
    EXPECT_EQ(ErrorOf([&] { a.SetSize(std::numeric_limits<size_t>::max()); }), StdLibException::OutOfMemory);
    // The failed requests must not have touched the existing element or the capacity.
    EXPECT_EQ(Values(v), (std::vector<int>{1}));
    EXPECT_EQ(v.GetCapacity(), 1u);
}

// Copy construction that throws half-way leaves the vector destructible and unchanged.
TEST_F(VectorTest, ThrowingCopyDuringGrowthLeavesTheVectorIntact) {
    Fragile::copiesLeft = 100;
    QORVector<Fragile> v;
    // Four elements fill a capacity of four, so the next Add has to grow.
    for (int i = 0; i < 4; ++i) v.Add(Fragile(i));
    Fragile::copiesLeft = 2;  // growth copies 4 elements: the third copy throws
    EXPECT_THROW(v.Add(Fragile(9)), int);
    Fragile::copiesLeft = 100;
    EXPECT_EQ(v.GetSize(), 4u);
    // The old elements are still readable, so the old buffer may be released only after every copy
    // into the new one has succeeded.
    EXPECT_EQ(v[3].v, 3);
}

TEST(ArrayTest, SetSizeExposesWhatTheSlotsHeld) {
    QORArray<unsigned char> a;
    const unsigned char abcd[] = {0x41, 0x42, 0x43, 0x44};
    a.Assign(abcd, 4);
    // Shrinking only lowers the size and leaves the bytes in place. Growing back within the
    // capacity shows them again, so callers cannot count on zeroed slots.
    a.SetSize(1);
    a.SetSize(4);
    EXPECT_EQ(std::memcmp(a.GetData(), abcd, 4), 0);
    size_t cap = a.GetCapacity();
    a.SetSize(cap + 3);  // beyond the capacity: the kept bytes move, fresh slots are not cleared
    EXPECT_EQ(std::memcmp(a.GetData(), abcd, 4), 0);
#ifndef NDEBUG
    // Debug builds mark fresh storage, so that reading it shows.
    for (size_t i = 4; i < a.GetSize(); ++i) EXPECT_EQ(a[i], QORArray<unsigned char>::kFreshFill) << i;
#endif
}

TEST(ArrayTest, AppendInsertAndCapacities) {
    QORArray<unsigned char> empty;
    EXPECT_EQ(empty.Append(nullptr, 0), 0u);
    EXPECT_EQ(empty.GetData(), nullptr);

    std::vector<unsigned char> hundred(100, 7);
    QORArray<unsigned char> a(hundred.data(), 100);
    QORArray<unsigned char> b(a);
    const unsigned char one = 1;
    // Insert grows to exactly the size needed, 101, while Append on the equal array b follows the
    // growth rule and reaches 125. The two still compare equal, since capacity plays no part in
    // equality.
    a.Insert(a.End(), &one, &one + 1);
    EXPECT_EQ(a.GetCapacity(), 101u);
    b.Append(&one, 1);
    EXPECT_EQ(b.GetCapacity(), 125u);
    EXPECT_EQ(a, b);
    a.Insert(a.Begin(), &one, &one);  // empty range: nothing
    EXPECT_EQ(a.GetSize(), 101u);

    QORArray<unsigned char> c(10);
    const unsigned char x[] = {1, 2, 3};
    c.Append(x, 3);
    const unsigned char y[] = {8, 9};
    c.Insert(c.Begin() + 1, y, y + 2);  // within capacity: rotated into place
    const unsigned char expected[] = {1, 8, 9, 2, 3};
    EXPECT_EQ(c, QORArray<unsigned char>(expected, 5));
    EXPECT_EQ(c.GetCapacity(), 10u);
}

TEST(ArrayTest, SourcesInsideTheOwnBufferAreReadBeforeItIsReplaced) {
    const unsigned char x[] = {1, 2, 3, 4};
    QORArray<unsigned char> a(x, 4);  // full: Append must reallocate
    a.Append(a.GetData() + 1, 3);
    const unsigned char e1[] = {1, 2, 3, 4, 2, 3, 4};
    EXPECT_EQ(a, QORArray<unsigned char>(e1, 7));
    // Source and target are the same array, so the length of 7 has to be taken before the size
    // changes; the result is 14.
    a.Append(a);
    EXPECT_EQ(a.GetSize(), 14u);
    // Source and destination share one buffer: elements 4 to 6, which are 2 3 4, move to its
    // front.
    a.Assign(a.GetData() + 4, 3);
    const unsigned char e2[] = {2, 3, 4};
    EXPECT_EQ(a, QORArray<unsigned char>(e2, 3));
    QORArray<unsigned char> b(x, 4);
    // The inserted range 3 4 lies in the buffer that is being outgrown, and four elements plus two
    // make six.
    b.Insert(b.Begin(), b.Begin() + 2, b.End());  // grows: exact size
    const unsigned char e3[] = {3, 4, 1, 2, 3, 4};
    EXPECT_EQ(b, QORArray<unsigned char>(e3, 6));
}

TEST(ArrayTest, Equality) {
    QORArray<unsigned char> e1, e2;
    EXPECT_TRUE(e1 == e2);
    const unsigned char x[] = {1, 2};
    const unsigned char y[] = {1, 2, 0};
    // The shorter array is a prefix of the longer one, so the sizes have to be compared as well as
    // the bytes.
    EXPECT_TRUE(QORArray<unsigned char>(x, 2) != QORArray<unsigned char>(y, 3));
    EXPECT_TRUE(QORArray<unsigned char>(x, 2) == QORArray<unsigned char>(y, 2));
    int i1 = 5, i2 = 5;
    QORArray<int*> p1, p2;
    p1.Add(&i1);
    p2.Add(&i2);
    EXPECT_TRUE(p1 != p2);  // pointers compare as pointers
    p2.SetAt(&i1, 0);
    EXPECT_TRUE(p1 == p2);
}

TEST(ArrayTest, AssignmentReusesALargeEnoughBuffer) {
    const unsigned char x[] = {1, 2, 3};
    QORArray<unsigned char> src(10);
    src.Append(x, 3);
    QORArray<unsigned char> small(2);
    small = src;
    EXPECT_EQ(small.GetCapacity(), 10u);
    QORArray<unsigned char> big(50);
    // Remembering the address shows that the assignment wrote into the existing 50 slots. An equal
    // capacity alone would not rule out a new buffer.
    const unsigned char* before = big.GetData();
    big = src;
    EXPECT_EQ(big.GetData(), before);
    EXPECT_EQ(big, src);
}

// Hand-overs take the buffer: the same storage, no element copied, the
// source empty and usable again; a moved-to container frees what it held.
TEST_F(VectorTest, HandOversTakeTheBufferWithoutCopies) {
    QORVector<Tracked> v;
    for (int i = 0; i < 5; ++i) v.Add(Tracked(i));
    const Tracked* storage = v.GetData();
    // The count alone would not reveal a copy followed by destruction of the originals; together
    // with the unchanged storage address it does.
    const int alive = Tracked::alive;
    QORVector<Tracked> moved(std::move(v));
    EXPECT_EQ(moved.GetData(), storage);
    EXPECT_EQ(Tracked::alive, alive);
    EXPECT_EQ(Values(moved), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetData(), nullptr);
    v.Add(Tracked(9));  // the emptied source works as a fresh one
    QORVector<Tracked> target;
    target.Add(Tracked(7));
    target = std::move(moved);
    EXPECT_EQ(target.GetData(), storage);
    EXPECT_EQ(Values(target), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Tracked::alive, 6);  // 7 went with the assignment, 9 lives in v
    // A self-move through an alias, as generic code makes one.
    QORVector<Tracked>& self = target;
    // Releasing the target's elements before taking over the source would lose all five here,
    // because both are the same object.
    target = std::move(self);
    EXPECT_EQ(target.GetSize(), 5u);

    const unsigned char bytes[] = {1, 2, 3};
    QORArray<unsigned char> a(bytes, 3);
    const unsigned char* data = a.GetData();
    QORArray<unsigned char> b(std::move(a));
    EXPECT_EQ(b.GetData(), data);
    EXPECT_EQ(a.GetSize(), 0u);
    // Gives c a buffer of its own, so that the move assignment has something to free.
    QORArray<unsigned char> c(bytes, 1);
    c = std::move(b);
    EXPECT_EQ(c.GetData(), data);
    EXPECT_EQ(std::memcmp(c.GetData(), bytes, 3), 0);
    EXPECT_EQ(b.GetData(), nullptr);
    b.Append(bytes, 2);
    EXPECT_EQ(b.GetSize(), 2u);
}

// Small, document-sized under one huge page, and over several.
TEST(ArrayTest, GrowthKeepsTheBytesOfLargeBlocks) {
    // The sizes are 100 bytes, 600 KiB and 3 MiB.
    for (size_t size : {size_t(100), size_t(600) << 10, size_t(3) << 20}) {
        SCOPED_TRACE(size);
        QORArray<unsigned char> a;
        a.SetSize(size);
        // The low byte of seven times the index differs between neighbours and repeats only every
        // 256 bytes; index 37 gives 259 and is stored as 3. Bytes shifted by a few places
        // therefore show up.
        for (size_t i = 0; i < size; ++i) a[i] = static_cast<unsigned char>(i * 7);
        a.Reserve(size * 3);
        EXPECT_GE(a.GetCapacity(), size * 3);
        ASSERT_EQ(a.GetSize(), size);
        // Mismatches are counted and checked once, so a broken copy gives one failure instead of
        // up to three million.
        size_t wrong = 0;
        for (size_t i = 0; i < size; ++i) wrong += a[i] != static_cast<unsigned char>(i * 7);
        EXPECT_EQ(wrong, 0u);
    }
}
