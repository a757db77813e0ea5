/*
 * Keeps a doubly linked list whose items own private copies of the bytes handed in, with a count
 * and a single cursor stored in the list itself. New data enters through QOR_List_InsertItem and
 * single items leave through QOR_List_RemoveItem, which keep head, tail, neighbour links and
 * uiNumber in step. Sorting relinks items instead of moving their data and, like the duplicate
 * filter, takes its keys from GetKey. The cursor is shared state: duplicating a list or adding it
 * to another moves the source's cursor. QOR_List_Check walks the chain and aborts when the links
 * and the count disagree.
 */
#include "qor_common/qor_list.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qor_common_internal.h"

qor_list *QOR_List_New_Ex(func_qor_list_free_item *f_free_item)
{
    qor_list *list = qor_xcalloc(sizeof(*list));
    list->funcFree = f_free_item;
    return list;
}

qor_list *QOR_List_New(void)
{
    return QOR_List_New_Ex(NULL);
}

/* The callback given here wins over the list's own funcFree, and plain free is the fallback. It is
   called just for items that have data and releases that data; the item itself is freed here. */
void QOR_List_Delete_Ex(qor_list *list, func_qor_list_free_item *f_free_item)
{
    if (list == NULL)
        return;
    func_qor_list_free_item *f = f_free_item ? f_free_item : list->funcFree;
    qor_list_item *it = list->pHead;
    while (it != NULL) {
        qor_list_item *next = it->pNext;
        if (it->pData != NULL) {
            if (f != NULL)
                f(it->pData);
            else
                free(it->pData);
        }
        free(it);
        it = next;
    }
    free(list);
}

void QOR_List_Delete(qor_list *list)
{
    QOR_List_Delete_Ex(list, NULL);
}

int QOR_List_IsEmpty(qor_list *list)
{
    if (list == NULL)
        return -1;
    return list->uiNumber == 0 ? 1 : 0;
}

unsigned int QOR_List_GetNumber(qor_list *list)
{
    return list ? list->uiNumber : 0;
}

/* Returns 1 when the cursor was set, 0 when there is nowhere to go and -1 for bad arguments. A
   failed step leaves the cursor where it was, so a loop over the list ends with it on the last
   item. */
int QOR_List_SetCurrentItem(qor_list *list, int flag)
{
    if (list == NULL || flag < QOR_LIST_HEAD || flag > QOR_LIST_NEXT)
        return -1;
    if (list->uiNumber == 0 || list->pHead == NULL)
        return 0;
    switch (flag) {
    case QOR_LIST_HEAD:
        list->pCurrent = list->pHead;
        return 1;
    case QOR_LIST_TAIL:
        list->pCurrent = list->pTail;
        return 1;
    case QOR_LIST_PREV:
        if (list->pCurrent == NULL || list->pCurrent->pPrev == NULL)
            return 0;
        list->pCurrent = list->pCurrent->pPrev;
        return 1;
    default:
        if (list->pCurrent == NULL || list->pCurrent->pNext == NULL)
            return 0;
        list->pCurrent = list->pCurrent->pNext;
        return 1;
    }
}

void *QOR_List_GetCurrentItemData(qor_list *list)
{
    if (list == NULL || list->pCurrent == NULL)
        return NULL;
    return list->pCurrent->pData;
}

unsigned int QOR_List_GetCurrentItemLength(qor_list *list)
{
    if (list == NULL || list->pCurrent == NULL)
        return (unsigned int)-1;
    return list->pCurrent->uiLength;
}

unsigned int QOR_List_GetCurrentItemIndex(qor_list *list)
{
    if (list == NULL || list->pCurrent == NULL)
        return (unsigned int)-1;
    unsigned int i = 0;
    for (qor_list_item *it = list->pHead; it != NULL; it = it->pNext, i++)
        if (it == list->pCurrent)
            return i;
    return (unsigned int)-1;
}

qor_list_item *QOR_List_FindItemByIndex(qor_list *list, unsigned int index)
{
    if (list == NULL || index >= list->uiNumber)
        return NULL;
    qor_list_item *it = list->pHead;
    for (unsigned int i = 0; it != NULL && i < index; i++)
        it = it->pNext;
    return it;
}

void *QOR_List_FindItemDataByIndex(qor_list *list, unsigned int index)
{
    qor_list_item *it = QOR_List_FindItemByIndex(list, index);
    return it ? it->pData : NULL;
}

qor_list_item *QOR_List_FindItemByData(qor_list *list, const void *data, unsigned int len)
{
    if (list == NULL)
        return NULL;
    for (qor_list_item *it = list->pHead; it != NULL; it = it->pNext) {
        if (it->uiLength != len)
            continue;
        /* An empty item matches on its length alone, whatever `data` is; its pData is NULL and
           must not reach memcmp. */
        if (len == 0 || (data != NULL && memcmp(it->pData, data, len) == 0))
            return it;
    }
    return NULL;
}

/* Copies the data into a new item placed before position `index`; an index equal to uiNumber
   appends. Returns the new item count, -1 for a bad list or index and -3 when the list is full.
   NULL data or a zero length makes an empty item. The cursor is left alone. */
long QOR_List_InsertItem(qor_list *list, unsigned int index, const void *data, unsigned int len)
{
    if (list == NULL || index > list->uiNumber)
        return -1;
    if (list->uiNumber >= QOR_LIST_MAX_ITEMS)
        return -3;
    qor_list_item *item = qor_xcalloc(sizeof(*item));
    /* An item has data exactly when its length is non-zero. */
    if (data != NULL && len > 0) {
        item->pData = qor_xmalloc(len);
        memcpy(item->pData, data, len);
        item->uiLength = len;
    }
    if (list->pHead == NULL) {
        list->pHead = list->pTail = item;
    } else if (index == list->uiNumber) {
        item->pPrev = list->pTail;
        list->pTail->pNext = item;
        list->pTail = item;
    } else {
        qor_list_item *at = QOR_List_FindItemByIndex(list, index);
        item->pNext = at;
        item->pPrev = at->pPrev;
        if (at->pPrev != NULL)
            at->pPrev->pNext = item;
        else
            list->pHead = item;
        at->pPrev = item;
    }
    list->uiNumber++;
    return (long)list->uiNumber;
}

long QOR_List_AddItem(qor_list *list, const void *data, unsigned int len)
{
    if (list == NULL)
        return -1;
    return QOR_List_InsertItem(list, list->uiNumber, data, len);
}

static int IsMember(qor_list *list, qor_list_item *item)
{
    for (qor_list_item *it = list->pHead; it != NULL; it = it->pNext)
        if (it == item)
            return 1;
    return 0;
}

long QOR_List_RemoveItem(qor_list *list, qor_list_item *item)
{
    /* IsMember compares addresses only, so an item that is not in this chain is turned down before
       its fields are read. */
    if (list == NULL || item == NULL || !IsMember(list, item))
        return -1;
    if (item->pPrev != NULL)
        item->pPrev->pNext = item->pNext;
    else
        list->pHead = item->pNext;
    if (item->pNext != NULL)
        item->pNext->pPrev = item->pPrev;
    else
        list->pTail = item->pPrev;
    /* The cursor is cleared, not moved on: steps to the previous or next item then return 0 until
       it is set again to head or tail. */
    if (list->pCurrent == item)
        list->pCurrent = NULL;
    free(item->pData);
    free(item);
    list->uiNumber--;
    return (long)list->uiNumber;
}

long QOR_List_RemoveItemHead(qor_list *list)
{
    if (list == NULL)
        return -1;
    return QOR_List_RemoveItem(list, QOR_List_FindItemByIndex(list, 0));
}

long QOR_List_RemoveItemTail(qor_list *list)
{
    /* Without the test for an empty list, uiNumber - 1 would wrap round. */
    if (list == NULL || list->uiNumber == 0)
        return -1;
    return QOR_List_RemoveItem(list, QOR_List_FindItemByIndex(list, list->uiNumber - 1));
}

/* Swaps the places of two items in the chain; data and cursor stay with the
 * items. */
static int QOR_List_ExchangeItems(qor_list *list, qor_list_item *a, qor_list_item *b)
{
    if (list == NULL || a == NULL || b == NULL)
        return -1;
    if (a == b)
        return 1;
    if (b->pNext == a) { /* make a the earlier one of a neighbouring pair */
        qor_list_item *t = a;
        a = b;
        b = t;
    }
    /* Neighbours need their own case, because the general swap below would make each of them point
       at itself. For P a b N the result is P b a N. */
    if (a->pNext == b) {
        qor_list_item *before = a->pPrev, *after = b->pNext;
        b->pPrev = before;
        b->pNext = a;
        a->pPrev = b;
        a->pNext = after;
        if (before)
            before->pNext = b;
        else
            list->pHead = b;
        if (after)
            after->pPrev = a;
        else
            list->pTail = a;
        return 1;
    }
    qor_list_item *ap = a->pPrev, *an = a->pNext, *bp = b->pPrev, *bn = b->pNext;
    a->pPrev = bp;
    a->pNext = bn;
    b->pPrev = ap;
    b->pNext = an;
    if (ap)
        ap->pNext = b;
    else
        list->pHead = b;
    if (an)
        an->pPrev = b;
    else
        list->pTail = b;
    if (bp)
        bp->pNext = a;
    else
        list->pHead = a;
    if (bn)
        bn->pPrev = a;
    else
        list->pTail = a;
    return 1;
}

/* The key of one item; 0 when the item is too short for it. */
static int GetKey(qor_list_item *it, unsigned int offset, int size, void **key, unsigned int *klen)
{
    if (it->uiLength <= offset)
        return 0;
    /* Size 0 takes everything from the offset on, a positive size exactly that many bytes, and a
       negative one stops at the first zero byte or the end of the item. With uiLength 10 and
       offset 4, rest is 6: size 0 gives 6 bytes, size 4 gives 4, and size 8 fails. */
    unsigned int rest = it->uiLength - offset;
    const char *start = (const char *)it->pData + offset;
    if (size == 0) {
        *klen = rest;
    } else if (size > 0) {
        if ((unsigned int)size > rest)
            return 0;
        *klen = (unsigned int)size;
    } else {
        *klen = (unsigned int)strnlen(start, rest);
    }
    *key = (void *)start;
    return 1;
}

/* Bubble sort: passes over the chain repeat until one makes no exchange. Equal keys are not
   swapped, so they keep their order. 0 means that a key could not be taken, and the list may then
   be partly sorted. The callback must order keys consistently, or the passes may never end. */
int QOR_List_SortEx(qor_list *list, unsigned int offset, int size, func_qor_list_sort_cb *cb, void *cbparam)
{
    if (list == NULL || cb == NULL)
        return -1;
    int exchanged;
    do {
        exchanged = 0;
        qor_list_item *it = list->pHead;
        while (it != NULL && it->pNext != NULL) {
            qor_list_item *next = it->pNext;
            void *k1, *k2;
            unsigned int l1, l2;
            if (!GetKey(it, offset, size, &k1, &l1) || !GetKey(next, offset, size, &k2, &l2))
                return 0;
            /* For 3 1 2 in ascending order, the first pass swaps 3 with 1 and then with 2, giving
               1 2 3; the second pass finds nothing to swap and ends the sort. */
            if (cb(k1, l1, k2, l2, cbparam) > 0) {
                if (QOR_List_ExchangeItems(list, it, next) != 1)
                    return 0;
                exchanged = 1;
                /* `it` moved one place on; go on with its new neighbour. */
            } else {
                it = next;
            }
        }
    } while (exchanged);
    return 1;
}

int QOR_List_Sort(qor_list *list, func_qor_list_sort_cb *cb, void *cbparam)
{
    return QOR_List_SortEx(list, 0, 0, cb, cbparam);
}

int QOR_List_SortCB_memasc(void *data1, unsigned int size1, void *data2, unsigned int size2, void *cbparam)
{
    (void)cbparam;
    /* The common length decides first, then the shorter key wins: "ab" sorts before "abc". */
    unsigned int n = size1 < size2 ? size1 : size2;
    int r = n ? memcmp(data1, data2, n) : 0;
    if (r != 0)
        return r;
    if (size1 == size2)
        return 0;
    return size1 < size2 ? -1 : 1;
}

int QOR_List_SortCB_memdesc(void *data1, unsigned int size1, void *data2, unsigned int size2, void *cbparam)
{
    (void)cbparam;
    unsigned int n = size1 < size2 ? size1 : size2;
    int r = n ? memcmp(data2, data1, n) : 0;
    if (r != 0)
        return r;
    if (size1 == size2)
        return 0;
    return size1 > size2 ? -1 : 1;
}

/* Reads a signed integer in host byte order and widens it to 64 bits. memcpy is used because a key
   may start at an offset that is not aligned. Sizes other than 1, 2, 4 and 8 count as 0, so such
   keys compare as equal to each other. */
static int64_t GetInt64(const void *data, unsigned int size)
{
    switch (size) {
    case 1: {
        int8_t v;
        memcpy(&v, data, 1);
        return v;
    }
    case 2: {
        int16_t v;
        memcpy(&v, data, 2);
        return v;
    }
    case 4: {
        int32_t v;
        memcpy(&v, data, 4);
        return v;
    }
    case 8: {
        int64_t v;
        memcpy(&v, data, 8);
        return v;
    }
    default:
        return 0;
    }
}

int QOR_List_SortCB_numasc(void *data1, unsigned int size1, void *data2, unsigned int size2, void *cbparam)
{
    (void)cbparam;
    int64_t a = GetInt64(data1, size1), b = GetInt64(data2, size2);
    /* Compared, not subtracted, since the difference of two 64-bit values can overflow. */
    return a > b ? 1 : (a < b ? -1 : 0);
}

int QOR_List_SortCB_numdesc(void *data1, unsigned int size1, void *data2, unsigned int size2, void *cbparam)
{
    return -QOR_List_SortCB_numasc(data1, size1, data2, size2, cbparam);
}

/* Copies the items in order into a new list. With `dup`, the bytes come from the callback, which
   must return a block that free accepts and that holds at least `len` bytes; NULL from it gives up
   the whole copy. The walk uses the source's cursor and on success leaves it on the last item. The
   copy has no funcFree, so items that need more than free require a callback at deletion. */
qor_list *QOR_List_Dup_Ex(qor_list *list, func_qor_list_dup_item *dup, func_qor_list_free_item *free_cb)
{
    if (list == NULL)
        return NULL;
    qor_list *copy = QOR_List_New();
    if (list->uiNumber == 0)
        return copy;
    int more = QOR_List_SetCurrentItem(list, QOR_LIST_HEAD);
    while (more == 1) {
        void *data = QOR_List_GetCurrentItemData(list);
        unsigned int len = list->pCurrent->uiLength;
        void *d = NULL;
        if (dup != NULL) {
            d = dup(data, len);
            if (d == NULL)
                goto fail;
            data = d;
        }
        long r = QOR_List_AddItem(copy, data, len);
        /* QOR_List_AddItem has copied the bytes, so just the outer block is released; pointers
           stored inside it now belong to the copy. */
        free(d);
        if (r < 0)
            goto fail;
        more = QOR_List_SetCurrentItem(list, QOR_LIST_NEXT);
    }
    return copy;
fail:
    QOR_List_Delete_Ex(copy, free_cb);
    return NULL;
}

qor_list *QOR_List_Dup(qor_list *list)
{
    return QOR_List_Dup_Ex(list, NULL, NULL);
}

/* Appends copies of list2's items and returns how many were added. After a failure, the copies
   already appended stay in the list. */
long QOR_List_Add(qor_list *list, qor_list *list2)
{
    if (list == NULL)
        return -1;
    if (list2 == NULL || list2->uiNumber == 0)
        return 0;
    /* Only the items present now are copied: adding a list to itself would
     * otherwise walk into the copies it appends. */
    const unsigned int count = list2->uiNumber;
    long n = 0;
    int more = QOR_List_SetCurrentItem(list2, QOR_LIST_HEAD);
    /* Adding a list of 3 items to itself stops at n == 3 with 6 items, although the cursor could
       still move on. */
    while (more == 1 && (unsigned long)n < count) {
        if (QOR_List_AddItem(list, list2->pCurrent->pData, list2->pCurrent->uiLength) < 0)
            return -1;
        n++;
        more = QOR_List_SetCurrentItem(list2, QOR_LIST_NEXT);
    }
    return n;
}

/* Moves the items of list2 behind those of list without copying them, and frees the list2 handle.
   After a return of 0 the caller must not touch list2 again; after -1 both lists are unchanged.
   The moved items are later released by the rules of `list`, as list2's funcFree is not carried
   over. */
int QOR_List_Merge(qor_list *list, qor_list *list2)
{
    if (list == NULL || list2 == NULL || list == list2)
        return -1;
    if ((unsigned long long)list->uiNumber + list2->uiNumber > QOR_LIST_MAX_ITEMS)
        return -1;
    if (list2->pHead != NULL) {
        if (list->pTail != NULL) {
            list->pTail->pNext = list2->pHead;
            list2->pHead->pPrev = list->pTail;
        } else {
            list->pHead = list2->pHead;
        }
        list->pTail = list2->pTail;
        list->uiNumber += list2->uiNumber;
    }
    free(list2);
    return 0;
}

/* Keeps the first item of each group with equal keys and removes the later ones. Each item is
   compared with those behind it, so the list need not be sorted. Returns 0 when a key cannot be
   taken, by which time some duplicates may already be gone. */
int QOR_List_KeepDistinctEx(qor_list *list, unsigned int offset, int size, func_qor_list_sort_cb *cb, void *cbparam)
{
    if (list == NULL || cb == NULL)
        return -1;
    for (qor_list_item *it = list->pHead; it != NULL; it = it->pNext) {
        void *k1;
        unsigned int l1;
        if (!GetKey(it, offset, size, &k1, &l1))
            return 0;
        qor_list_item *other = it->pNext;
        while (other != NULL) {
            /* Taken before the comparison, since `other` may be freed below. `it` is not removed
               here, so k1 stays valid through the inner loop. */
            qor_list_item *next = other->pNext;
            void *k2;
            unsigned int l2;
            if (!GetKey(other, offset, size, &k2, &l2))
                return 0;
            if (cb(k1, l1, k2, l2, cbparam) == 0 && QOR_List_RemoveItem(list, other) < 0)
                return 0;
            other = next;
        }
    }
    return 1;
}

int QOR_List_KeepDistinct(qor_list *list, func_qor_list_sort_cb *cb, void *cbparam)
{
    return QOR_List_KeepDistinctEx(list, 0, 0, cb, cbparam);
}

void QOR_List_Print(qor_list *list, FILE *fp)
{
    if (list == NULL || fp == NULL)
        return;
    fprintf(fp, "***** Display list containing %u items. *****\n", list->uiNumber);
    unsigned int i = 0;
    for (qor_list_item *it = list->pHead; it != NULL; it = it->pNext, i++) {
        fprintf(fp, "%02u:\tLength=%u\tData=", i, it->uiLength);
        /* A stream that takes less than given ends the listing. */
        if (it->uiLength > 0 && fwrite(it->pData, 1, it->uiLength, fp) != it->uiLength)
            return;
        fputc('\n', fp);
    }
}

/* A macro, so that __LINE__ and #cond name the check that failed. The do-while makes it a single
   statement, fit for an unbraced if. Unlike assert, it is not switched off by NDEBUG. */
#define LIST_CHECK(cond)                                                                                   \
    do {                                                                                                   \
        if (!(cond)) {                                                                                     \
            fprintf(stderr, "%s:%d: QOR_List_Check: Assertion `%s' failed.\n", __FILE__, __LINE__, #cond); \
            abort();                                                                                       \
        }                                                                                                  \
    } while (0)

void QOR_List_Check(qor_list *list)
{
    if (list == NULL)
        return;
    LIST_CHECK((list->pHead == NULL) == (list->pTail == NULL));
    if (list->pHead != NULL && list->pHead == list->pTail)
        LIST_CHECK(list->uiNumber <= 1);
    if (list->pHead != NULL) {
        LIST_CHECK(list->pHead->pPrev == NULL);
        LIST_CHECK(list->pTail->pNext == NULL);
    }
    unsigned int iCount = 0;
    qor_list_item *last = NULL;
    for (qor_list_item *it = list->pHead; it != NULL; it = it->pNext) {
        iCount++;
        /* Ends the walk when the chain loops back on itself, as the count then passes uiNumber. */
        LIST_CHECK(iCount <= list->uiNumber);
        LIST_CHECK(it->pPrev == last);
        LIST_CHECK((it->pData != NULL) == (it->uiLength != 0));
        if (it->uiLength != 0) {
            /* Touches the first and last byte so that a bad pointer or length can show up here;
               volatile keeps the compiler from dropping the reads. */
            volatile const unsigned char *d = it->pData;
            (void)d[0];
            (void)d[it->uiLength - 1];
        }
        last = it;
    }
    LIST_CHECK(last == list->pTail);
    LIST_CHECK(iCount == list->uiNumber);
}
