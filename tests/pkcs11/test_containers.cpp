// The PKCS#11 library's container names over the core templates: the
// behaviour that differs from the core (errors as PKCS11Exception, the byte
// array's exact size, upper bounds and ordering).
#include <gtest/gtest.h>

#include "token_env.h"

using namespace QORPKCS11Lib;

TEST(PKCS11ContainersTest, VectorGrowthAndBounds) {
    PKCS11Vector<int> v;
    // Records the capacity after each Add, which pins the growth steps and not just the final
    // size.
    std::vector<size_t> capacities;
    for (int i = 0; i < 5; ++i) {
        v.Add(i);
        capacities.push_back(v.GetCapacity());
    }
    EXPECT_EQ((std::vector<size_t>{1, 2, 3, 4, 5}), capacities);

    // The constructor argument is a capacity, not a size: eight Adds fill it exactly, and the
    // ninth grows it to 10, not 9.
    PKCS11Vector<int> full(8);
    for (int i = 0; i < 8; ++i) full.Add(i);
    full.Add(8);
    EXPECT_EQ(10u, full.GetCapacity());

    PKCS11Vector<int> three;
    for (int i = 0; i < 3; ++i) three.Add(i);
    // InsertAt accepts an index equal to the size and then appends. With four elements, index 5 is
    // too far for InsertAt and index 4 already too far for GetAt and RemoveAt. The refused calls
    // leave the size at 4.
    three.InsertAt(7, 3);
    EXPECT_EQ(7, three.GetAt(3));
    EXPECT_P11_THROW(three.InsertAt(9, 5), ErrOutOfBounds, "");
    EXPECT_P11_THROW(three.GetAt(4), ErrOutOfBounds, "");
    EXPECT_P11_THROW(three.RemoveAt(4), ErrOutOfBounds, "");
    EXPECT_EQ(4u, three.GetSize());

    PKCS11Vector<int> empty;
    EXPECT_P11_THROW(empty.GetUpperBound(), ErrOutOfBounds, "");
    // SetSize on a vector only reserves room and adds no elements, unlike SetSize on the byte
    // array below.
    empty.SetSize(6);
    EXPECT_EQ(0u, empty.GetSize());
    EXPECT_GE(empty.GetCapacity(), 6u);
}

TEST(PKCS11ContainersTest, VectorOutOfMemoryIsCode10) {
    // Room for 2^60 elements cannot be had, and the failure has to arrive as the library's own
    // exception, not as std::bad_alloc.
    EXPECT_P11_THROW(PKCS11Vector<MechanismInfo> v(static_cast<size_t>(1) << 60), ErrOutOfMemory, "");
}

TEST(PKCS11ContainersTest, ByteArray) {
    const unsigned char ab[] = {1, 2};
    PKCS11Array<unsigned char> a(ab, 2);
    // Appending nothing returns 0 and changes nothing. Otherwise the result is the last valid
    // index: 2 + 2 bytes give size 4 and so 3.
    EXPECT_EQ(0u, a.Append(ab, 0));
    EXPECT_EQ(2u, a.GetSize());
    EXPECT_EQ(3u, a.Append(ab, 2));  // the new upper bound
    EXPECT_EQ(4u, a.GetSize());
    // The byte array refuses to shrink. Growing from 4 to 6 fills the new bytes 4 and 5 with zero,
    // and index 6 is the first one out of range.
    EXPECT_P11_THROW(a.SetSize(3), ErrOutOfBounds, "");
    a.SetSize(6);
    EXPECT_EQ(0, a[4]);
    EXPECT_EQ(0, a[5]);
    EXPECT_P11_THROW(a[6], ErrOutOfBounds, "");

    PKCS11Array<unsigned char> none;
    EXPECT_P11_THROW(none.GetUpperBound(), ErrOutOfBounds, "");
    EXPECT_TRUE(none.IsEmpty());

    // Shorter is less whatever the bytes; equal sizes compare bytes unsigned.
    const unsigned char x[] = {0xFF, 0xFF}, y[] = {0, 0, 0}, p[] = {1, 2}, q[] = {1, 3}, r[] = {1, 0x80};
    EXPECT_TRUE(PKCS11Array<unsigned char>(x, 2) < PKCS11Array<unsigned char>(y, 3));
    EXPECT_FALSE(PKCS11Array<unsigned char>(y, 3) < PKCS11Array<unsigned char>(x, 2));
    EXPECT_TRUE(PKCS11Array<unsigned char>(p, 2) < PKCS11Array<unsigned char>(q, 2));
    // As signed chars 0x80 would be -128 and sort before 3, so this pair fails if the comparison
    // loses its unsignedness.
    EXPECT_TRUE(PKCS11Array<unsigned char>(q, 2) < PKCS11Array<unsigned char>(r, 2));
    EXPECT_FALSE(PKCS11Array<unsigned char>(p, 2) < PKCS11Array<unsigned char>(p, 2));

    PKCS11Array<unsigned char> target(q, 2);
    const unsigned char longer[] = {9, 8, 7};
    // Copy keeps the target's size: of the three source bytes only two fit, and the result is the
    // number copied.
    EXPECT_EQ(2u, target.Copy(PKCS11Array<unsigned char>(longer, 3)));
    EXPECT_EQ(9, target[0]);
    EXPECT_EQ(2u, target.GetSize());

    target.RemoveAll();
    EXPECT_EQ(nullptr, target.GetData());
    EXPECT_EQ(0u, target.GetSize());
}

TEST(PKCS11ContainersTest, Strings) {
    StlString s;
    s = 'A';
    EXPECT_EQ(1u, s.length());
    EXPECT_STREQ("A", s.c_str());

    const char withNul[] = {'x', '\0', 'y', 'z'};
    StlString e("");
    // The length counts the embedded zero, but the text seen through c_str() ends there.
    e.append(withNul, 4);
    EXPECT_STREQ("x", e.c_str());

    StlStringW w(nullptr);
    EXPECT_TRUE(w.empty());
    EXPECT_NE(0, w.compare(L"a"));  // a null source is the empty text, never read
}
