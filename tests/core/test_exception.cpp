/*
 * Checks how the library's exceptions describe themselves and survive being copied, cloned and
 * rethrown through a base reference. StdLibException supplies numbered cases with known texts, and
 * a small derived class in another namespace covers an empty description and the reported class
 * name. Clone hands the caller a heap copy that outlives the catch block, and ReThrow later throws
 * it with its own type.
 */
#include <gtest/gtest.h>

#include <memory>

#include "qorstd/QORException.h"

using qorstd::QORException;
using qorstd::QORStringW;
using qorstd::StdLibException;

namespace testns {
// A derived exception without a description.
class Silent : public QORException {
public:
    Silent(int n, const wchar_t* m) : QORException(n, m) {}
    QORStringW GetErrorDescription() const override { return QORStringW(); }
    QORException* Clone() const override { return new Silent(*this); }
    // A throw expression uses the static type of its operand, so each derived class needs its own
    // override; an inherited one would throw the parent type. The same holds for Clone.
    void ReThrow() const override { throw Silent(*this); }
};
}  // namespace testns

// Also pins the published numbers of the containers' exception: hosts store
// the status codes built from them, so a name must keep its number and text.
TEST(ExceptionTest, ToStringForms) {
    // A null and an empty message both print as "<no message>". Numbers without a text of their
    // own, negative ones included, are kept and described as "Unknown error."
    struct Case {
        int number;
        const wchar_t* message;
        const wchar_t* expected;
    } cases[] = {
        {StdLibException::OutOfBounds, nullptr,
         L"qorstd::StdLibException (ErrorNumber: 100, ErrorMessage: <no message>, ErrorDescription: Out of bounds.)"},
        {StdLibException::OutOfMemory, L"",
         L"qorstd::StdLibException (ErrorNumber: 101, ErrorMessage: <no message>, ErrorDescription: Out of memory.)"},
        {102, L"why",
         L"qorstd::StdLibException (ErrorNumber: 102, ErrorMessage: why, ErrorDescription: Unknown error.)"},
        {-7, L"neg", L"qorstd::StdLibException (ErrorNumber: -7, ErrorMessage: neg, ErrorDescription: Unknown error.)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StdLibException(c.number, c.message).ToString(), c.expected);
    }
    EXPECT_EQ(testns::Silent(1, L"m").ToString(),
              L"testns::Silent (ErrorNumber: 1, ErrorMessage: m, ErrorDescription: <no description>)");
    EXPECT_EQ(testns::Silent(1, nullptr).GetClassName(), "testns::Silent");
}

TEST(ExceptionTest, CloneAndReThrowKeepTheDynamicType) {
    std::unique_ptr<QORException> kept;
    try {
        StdLibException::Throw(StdLibException::OutOfBounds, L"kept");
    } catch (const QORException& e) {
        // The clone must be taken inside the handler, because the caught object may be destroyed
        // when the handler ends.
        kept.reset(e.Clone());
    }
    ASSERT_NE(dynamic_cast<StdLibException*>(kept.get()), nullptr);
    EXPECT_EQ(kept->GetErrorNumber(), StdLibException::OutOfBounds);
    EXPECT_EQ(kept->GetErrorMessage(), L"kept");

    EXPECT_THROW(kept->ReThrow(), StdLibException);
    try {
        kept->ReThrow();
    } catch (const QORException& e) {
        EXPECT_EQ(e.GetErrorDescription(), L"Out of bounds.");
    }
}

TEST(ExceptionTest, CopyTakesNumberAndMessage) {
    StdLibException a(StdLibException::OutOfBounds, L"one");
    StdLibException b(StdLibException::OutOfMemory, nullptr);
    // Assignment also replaces a message that was null.
    b = a;
    EXPECT_EQ(b.GetErrorNumber(), StdLibException::OutOfBounds);
    EXPECT_EQ(b.GetErrorMessage(), L"one");
    StdLibException c(b);
    EXPECT_EQ(c.GetErrorMessage(), L"one");
}
