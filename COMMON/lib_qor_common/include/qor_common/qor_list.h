/* Doubly linked list of byte items that the list copies and owns. */
#ifndef QOR_LIST_H
#define QOR_LIST_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Most items a list holds. */
#define QOR_LIST_MAX_ITEMS 4294967039u

typedef void func_qor_list_free_item(void *data);

/* Comparison of two keys; positive when the first belongs after the second. */
typedef int func_qor_list_sort_cb(void *data1, unsigned int size1, void *data2, unsigned int size2, void *cbparam);

/* Makes a new buffer from an item's data (released with free). */
typedef void *func_qor_list_dup_item(void *data, unsigned int size);

typedef struct qor_list_item {
    struct qor_list_item *pPrev;
    struct qor_list_item *pNext;
    void *pData; /* own copy, null when uiLength is 0 */
    unsigned int uiLength;
} qor_list_item;

typedef struct qor_list {
    qor_list_item *pHead;
    qor_list_item *pTail;
    qor_list_item *pCurrent;
    unsigned int uiNumber;
    func_qor_list_free_item *funcFree;
} qor_list;

/* Cursor moves of QOR_List_SetCurrentItem. */
#define QOR_LIST_HEAD 1
#define QOR_LIST_TAIL 2
#define QOR_LIST_PREV 3
#define QOR_LIST_NEXT 4

qor_list *QOR_List_New(void);
qor_list *QOR_List_New_Ex(func_qor_list_free_item *f_free_item);
void QOR_List_Delete(qor_list *list);
void QOR_List_Delete_Ex(qor_list *list, func_qor_list_free_item *f_free_item);

int QOR_List_IsEmpty(qor_list *list);
unsigned int QOR_List_GetNumber(qor_list *list);

int QOR_List_SetCurrentItem(qor_list *list, int flag);
void *QOR_List_GetCurrentItemData(qor_list *list);
unsigned int QOR_List_GetCurrentItemLength(qor_list *list);
unsigned int QOR_List_GetCurrentItemIndex(qor_list *list);

qor_list_item *QOR_List_FindItemByData(qor_list *list, const void *data, unsigned int len);
qor_list_item *QOR_List_FindItemByIndex(qor_list *list, unsigned int index);
void *QOR_List_FindItemDataByIndex(qor_list *list, unsigned int index);

/* New count; -1 bad arguments, -3 list full. */
long QOR_List_InsertItem(qor_list *list, unsigned int index, const void *data, unsigned int len);
long QOR_List_AddItem(qor_list *list, const void *data, unsigned int len);

/* New count; -1 for a null item or one that is not in the list. */
long QOR_List_RemoveItem(qor_list *list, qor_list_item *item);
long QOR_List_RemoveItemHead(qor_list *list);
long QOR_List_RemoveItemTail(qor_list *list);

/* Bubble sort by `cb` over keys from `offset`; `size` 0 takes the rest of the
 * data, a positive size that many bytes, a negative size the text up to its
 * terminator. 1 sorted, 0 an item too short for the key, -1 bad arguments. */
int QOR_List_Sort(qor_list *list, func_qor_list_sort_cb *cb, void *cbparam);
int QOR_List_SortEx(qor_list *list, unsigned int offset, int size, func_qor_list_sort_cb *cb, void *cbparam);

int QOR_List_SortCB_memasc(void *data1, unsigned int size1, void *data2, unsigned int size2, void *cbparam);
int QOR_List_SortCB_memdesc(void *data1, unsigned int size1, void *data2, unsigned int size2, void *cbparam);
int QOR_List_SortCB_numasc(void *data1, unsigned int size1, void *data2, unsigned int size2, void *cbparam);
int QOR_List_SortCB_numdesc(void *data1, unsigned int size1, void *data2, unsigned int size2, void *cbparam);

qor_list *QOR_List_Dup(qor_list *list);
qor_list *QOR_List_Dup_Ex(qor_list *list, func_qor_list_dup_item *cb_item_data_dup,
                          func_qor_list_free_item *cb_item_data_free);

/* Copies the items of list2 to the end of list: number copied, -1 on failure. */
long QOR_List_Add(qor_list *list, qor_list *list2);
/* Moves the items of list2 to the end of list and frees list2's header. */
int QOR_List_Merge(qor_list *list, qor_list *list2);

int QOR_List_KeepDistinct(qor_list *list, func_qor_list_sort_cb *cb, void *cbparam);
int QOR_List_KeepDistinctEx(qor_list *list, unsigned int offset, int size, func_qor_list_sort_cb *cb, void *cbparam);

void QOR_List_Print(qor_list *list, FILE *fp);
/* Checks every invariant; a broken one stops the process with its text. */
void QOR_List_Check(qor_list *list);

#ifdef __cplusplus
}
#endif

#endif
