/*
 * Exercises a doubly linked list with a cursor through its C functions. The tests build lists from
 * literals, change them, check the return values and then read the items back along the forward
 * links. That walk cannot notice a wrong back link, so many tests also call QOR_List_Check, which
 * aborts on a broken chain. Lists are held by a smart pointer, except where a call takes a list
 * over or a test needs to choose the moment of deletion.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qor_common/qor_list.h"

namespace {

struct ListDeleter {
    void operator()(qor_list* l) const { QOR_List_Delete(l); }
};
using List = std::unique_ptr<qor_list, ListDeleter>;

// Items are stored without their terminator, so whoever reads them back has to go by uiLength.
List Texts(std::initializer_list<const char*> items) {
    List l(QOR_List_New());
    for (const char* s : items) QOR_List_AddItem(l.get(), s, static_cast<unsigned int>(std::strlen(s)));
    return l;
}

List Ints(std::initializer_list<int32_t> items) {
    List l(QOR_List_New());
    for (int32_t v : items) QOR_List_AddItem(l.get(), &v, sizeof(v));
    return l;
}

std::vector<std::string> Contents(qor_list* l) {
    std::vector<std::string> out;
    for (qor_list_item* it = l->pHead; it != nullptr; it = it->pNext)
        out.emplace_back(static_cast<const char*>(it->pData), it->uiLength);
    return out;
}

// Copies four bytes out of each item without looking at uiLength, so it is only for lists built by
// Ints. The memcpy avoids assuming that the raw data is aligned for an int32_t.
std::vector<int32_t> IntContents(qor_list* l) {
    std::vector<int32_t> out;
    for (qor_list_item* it = l->pHead; it != nullptr; it = it->pNext) {
        int32_t v;
        std::memcpy(&v, it->pData, sizeof(v));
        out.push_back(v);
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST(ListTest, InsertAtPositions) {
    List l = Texts({"a", "b"});
    // A successful insert returns the new item count. Position 0 goes before the head and a
    // position equal to the count appends: "a b" becomes "h a b", then "h a b t", then "h a m b
    // t".
    EXPECT_EQ(QOR_List_InsertItem(l.get(), 0, "h", 1), 3);
    EXPECT_EQ(QOR_List_InsertItem(l.get(), 3, "t", 1), 4);
    EXPECT_EQ(QOR_List_InsertItem(l.get(), 2, "m", 1), 5);
    // With five items, 5 would be the last valid position; 6 is refused and the list stays as it
    // was.
    EXPECT_EQ(QOR_List_InsertItem(l.get(), 6, "x", 1), -1);
    EXPECT_EQ(Contents(l.get()), (Strings{"h", "a", "m", "b", "t"}));
    QOR_List_Check(l.get());
    EXPECT_EQ(QOR_List_InsertItem(nullptr, 0, "x", 1), -1);
    EXPECT_EQ(QOR_List_AddItem(nullptr, "x", 1), -1);
}

TEST(ListTest, ItemsWithoutDataKeepTheInvariant) {
    List l(QOR_List_New());
    // Null data with a length and data with length 0 both still add an item, stored with a null
    // pointer and length 0 so that the two fields agree.
    EXPECT_EQ(QOR_List_AddItem(l.get(), nullptr, 5), 1);
    EXPECT_EQ(QOR_List_AddItem(l.get(), "abc", 0), 2);
    for (qor_list_item* it = l->pHead; it != nullptr; it = it->pNext) {
        EXPECT_EQ(it->pData, nullptr);
        EXPECT_EQ(it->uiLength, 0u);
    }
    QOR_List_Check(l.get());
}

TEST(ListTest, CursorMoves) {
    List l = Texts({"a", "b", "c"});
    // Adding items does not set the cursor. Without a current item, length and index are both
    // 0xFFFFFFFF, the unsigned form of -1.
    EXPECT_EQ(QOR_List_GetCurrentItemLength(l.get()), 4294967295u);
    EXPECT_EQ(QOR_List_GetCurrentItemIndex(l.get()), 4294967295u);
    // A move returns 1 when it succeeds, 0 when there is nowhere to go and -1 for bad arguments.
    // NEXT has no starting point while the cursor is unset.
    EXPECT_EQ(QOR_List_SetCurrentItem(l.get(), QOR_LIST_NEXT), 0);
    EXPECT_EQ(QOR_List_SetCurrentItem(l.get(), QOR_LIST_TAIL), 1);
    // Moving past the tail leaves the cursor on the last item, index 2, instead of unsetting it.
    EXPECT_EQ(QOR_List_SetCurrentItem(l.get(), QOR_LIST_NEXT), 0);
    EXPECT_EQ(QOR_List_GetCurrentItemIndex(l.get()), 2u);
    EXPECT_EQ(QOR_List_SetCurrentItem(l.get(), QOR_LIST_PREV), 1);
    EXPECT_EQ(std::string(static_cast<char*>(QOR_List_GetCurrentItemData(l.get())), 1), "b");
    EXPECT_EQ(QOR_List_SetCurrentItem(l.get(), 7), -1);
    EXPECT_EQ(QOR_List_SetCurrentItem(nullptr, 1), -1);

    // Removing the current item unsets the cursor.
    EXPECT_EQ(QOR_List_RemoveItem(l.get(), l->pCurrent), 2);
    EXPECT_EQ(QOR_List_GetCurrentItemIndex(l.get()), 4294967295u);
    EXPECT_EQ(Contents(l.get()), (Strings{"a", "c"}));

    List empty(QOR_List_New());
    EXPECT_EQ(QOR_List_SetCurrentItem(empty.get(), QOR_LIST_HEAD), 0);
    EXPECT_EQ(QOR_List_IsEmpty(empty.get()), 1);
    EXPECT_EQ(QOR_List_IsEmpty(l.get()), 0);
    EXPECT_EQ(QOR_List_IsEmpty(nullptr), -1);
}

TEST(ListTest, RemoveAndFind) {
    List l = Texts({"a", "bb", "c"});
    EXPECT_EQ(QOR_List_FindItemByData(l.get(), "bb", 2), l->pHead->pNext);
    // A match needs the same length as well as the same bytes, so the prefix "b" does not find
    // "bb".
    EXPECT_EQ(QOR_List_FindItemByData(l.get(), "b", 1), nullptr);
    EXPECT_EQ(QOR_List_FindItemByIndex(l.get(), 3), nullptr);
    // Removal returns the number of items left, so 0 means the last item went and -1 that there
    // was nothing to remove.
    EXPECT_EQ(QOR_List_RemoveItemHead(l.get()), 2);
    EXPECT_EQ(QOR_List_RemoveItemTail(l.get()), 1);
    EXPECT_EQ(Contents(l.get()), (Strings{"bb"}));
    EXPECT_EQ(QOR_List_RemoveItem(l.get(), nullptr), -1);

    // An item of another list is refused and both lists stay intact.
    List other = Texts({"z"});
    EXPECT_EQ(QOR_List_RemoveItem(l.get(), other->pHead), -1);
    QOR_List_Check(l.get());
    QOR_List_Check(other.get());
    EXPECT_EQ(QOR_List_RemoveItemHead(l.get()), 0);
    EXPECT_EQ(QOR_List_RemoveItemHead(l.get()), -1);
    QOR_List_Check(l.get());
}

TEST(ListTest, SortNumbers) {
    List l = Ints({3, 1, 2});
    EXPECT_EQ(QOR_List_Sort(l.get(), QOR_List_SortCB_numasc, nullptr), 1);
    EXPECT_EQ(IntContents(l.get()), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(QOR_List_Sort(l.get(), QOR_List_SortCB_numdesc, nullptr), 1);
    EXPECT_EQ(IntContents(l.get()), (std::vector<int32_t>{3, 2, 1}));
    // An offset that leaves no key in a 4-byte item ends the sort with 0.
    EXPECT_EQ(QOR_List_SortEx(l.get(), 4, 0, QOR_List_SortCB_numasc, nullptr), 0);
    EXPECT_EQ(QOR_List_Sort(nullptr, QOR_List_SortCB_numasc, nullptr), -1);
    QOR_List_Check(l.get());

    // Keys compare as signed numbers; compared as unsigned, -7 and -1 would sort after 5.
    List neg = Ints({5, -7, 0, -1});
    EXPECT_EQ(QOR_List_Sort(neg.get(), QOR_List_SortCB_numasc, nullptr), 1);
    EXPECT_EQ(IntContents(neg.get()), (std::vector<int32_t>{-7, -1, 0, 5}));
}

TEST(ListTest, SortBytes) {
    List l = Texts({"abc", "b", "ab"});
    EXPECT_EQ(QOR_List_Sort(l.get(), QOR_List_SortCB_memasc, nullptr), 1);
    // The first differing byte decides, and a key that is a prefix of another comes first: "ab",
    // "abc", "b".
    EXPECT_EQ(Contents(l.get()), (Strings{"ab", "abc", "b"}));
    EXPECT_EQ(QOR_List_Sort(l.get(), QOR_List_SortCB_memdesc, nullptr), 1);
    EXPECT_EQ(Contents(l.get()), (Strings{"b", "abc", "ab"}));
    QOR_List_Check(l.get());
}

TEST(ListTest, SortIsStableAndKeepsTheCursor) {
    // Keys are the first byte; the second tells equal keys apart.
    List l = Texts({"b1", "a1", "b2", "a2", "c1", "a3"});
    QOR_List_SetCurrentItem(l.get(), QOR_LIST_HEAD);  // on "b1"
    EXPECT_EQ(QOR_List_SortEx(l.get(), 0, 1, QOR_List_SortCB_memasc, nullptr), 1);
    EXPECT_EQ(Contents(l.get()), (Strings{"a1", "a2", "a3", "b1", "b2", "c1"}));
    // The cursor follows its item and not its position: "b1" moves from index 0 to index 3.
    EXPECT_EQ(std::string(static_cast<char*>(QOR_List_GetCurrentItemData(l.get())), 2), "b1");
    QOR_List_Check(l.get());
}

TEST(ListTest, SortWithTextKeys) {
    // Negative size: the key is the text from the offset to its terminator.
    List l(QOR_List_New());
    const char items[][6] = {"xzz\0q", "xaa\0z", "xmm\0a"};
    // Five bytes are stored: three letters, the embedded terminator and one byte behind it. Offset
    // 1 then gives the keys "zz", "aa" and "mm".
    for (const auto& it : items) QOR_List_AddItem(l.get(), it, 5);
    EXPECT_EQ(QOR_List_SortEx(l.get(), 1, -1, QOR_List_SortCB_memasc, nullptr), 1);
    std::vector<std::string> firsts;
    for (qor_list_item* it = l->pHead; it; it = it->pNext) firsts.emplace_back(static_cast<char*>(it->pData));
    EXPECT_EQ(firsts, (Strings{"xaa", "xmm", "xzz"}));
}

TEST(ListTest, KeepDistinct) {
    List l = Texts({"a", "b", "a", "c", "b"});
    // Duplicates need not be neighbours: the second "a" and the second "b" are dropped although
    // other items stand between them and their equals.
    EXPECT_EQ(QOR_List_KeepDistinct(l.get(), QOR_List_SortCB_memasc, nullptr), 1);
    EXPECT_EQ(Contents(l.get()), (Strings{"a", "b", "c"}));
    QOR_List_Check(l.get());
}

TEST(ListTest, DupAddMerge) {
    List a = Texts({"1", "2"});
    List dup(QOR_List_Dup(a.get()));
    EXPECT_EQ(Contents(dup.get()), (Strings{"1", "2"}));
    // The duplicate has its own copy of the data, so each list can be deleted without the other.
    EXPECT_NE(dup->pHead->pData, a->pHead->pData);

    List b = Texts({"3", "4", "5"});
    // Add returns how many items it copied and leaves the source usable; b is merged further down.
    EXPECT_EQ(QOR_List_Add(dup.get(), b.get()), 3);
    EXPECT_EQ(Contents(dup.get()), (Strings{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(QOR_List_Add(dup.get(), nullptr), 0);
    EXPECT_EQ(QOR_List_Add(nullptr, b.get()), -1);

    // A list added to itself is doubled, not grown while it is walked.
    List self = Texts({"s", "t"});
    EXPECT_EQ(QOR_List_Add(self.get(), self.get()), 2);
    EXPECT_EQ(Contents(self.get()), (Strings{"s", "t", "s", "t"}));
    QOR_List_Check(self.get());

    // Merge takes over the second list, hence release(): otherwise the smart pointer would delete
    // it again.
    EXPECT_EQ(QOR_List_Merge(a.get(), b.release()), 0);
    EXPECT_EQ(Contents(a.get()), (Strings{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(QOR_List_GetNumber(a.get()), 5u);
    QOR_List_Check(a.get());
    EXPECT_EQ(QOR_List_Merge(a.get(), nullptr), -1);

    List empty(QOR_List_New());
    EXPECT_EQ(QOR_List_Merge(empty.get(), Texts({"x"}).release()), 0);
    EXPECT_EQ(Contents(empty.get()), (Strings{"x"}));
    QOR_List_Check(empty.get());
}

int g_freed = 0;
void CountingFree(void* p) {
    g_freed++;
    std::free(p);
}

// Returns a malloc block of exactly size bytes, with no terminator added.
void* Upper(void* data, unsigned int size) {
    char* p = static_cast<char*>(std::malloc(size));
    for (unsigned int i = 0; i < size; i++) p[i] = static_cast<char>(std::toupper(static_cast<char*>(data)[i]));
    return p;
}

void* FailOnB(void* data, unsigned int size) {
    return static_cast<char*>(data)[0] == 'b' ? nullptr : Upper(data, size);
}

TEST(ListTest, DupWithDuplicatorAndFreeFunction) {
    List a = Texts({"a", "b", "c"});
    List up(QOR_List_Dup_Ex(a.get(), Upper, nullptr));
    EXPECT_EQ(Contents(up.get()), (Strings{"A", "B", "C"}));
    // The copy of "a" has already been made when "b" fails; the whole duplication then yields
    // null, not a shortened list.
    EXPECT_EQ(QOR_List_Dup_Ex(a.get(), FailOnB, nullptr), nullptr);

    g_freed = 0;
    // Kept as a raw pointer so that the deletion happens before the counter is read.
    qor_list* owned = QOR_List_New_Ex(CountingFree);
    QOR_List_AddItem(owned, "x", 1);
    QOR_List_AddItem(owned, "y", 1);
    QOR_List_Delete(owned);
    EXPECT_EQ(g_freed, 2);
}

TEST(ListTest, Print) {
    List l = Texts({"ab", "c"});
    char buf[256] = {};
    FILE* f = fmemopen(buf, sizeof(buf), "w");
    QOR_List_Print(l.get(), f);
    // The stream is buffered; closing it writes the text into buf, which must happen before the
    // comparison.
    fclose(f);
    EXPECT_STREQ(buf,
                 "***** Display list containing 2 items. *****\n"
                 "00:\tLength=2\tData=ab\n"
                 "01:\tLength=1\tData=c\n");
}

TEST(ListDeathTest, CheckStopsOnABrokenChain) {
    List l = Texts({"a", "b"});
    // Only the back link is cut, so a forward walk would still see both items.
    l->pHead->pNext->pPrev = nullptr;
    EXPECT_DEATH(QOR_List_Check(l.get()), "Assertion");
    // The death test ran the check in a child process, so this list is still broken here and is
    // mended before its deleter runs.
    l->pHead->pNext->pPrev = l->pHead;
}

}  // namespace
