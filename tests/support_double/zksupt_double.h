/*
 * The contract double of zksupt64.dll: a second build of the support
 * library's six functions that records every call with its arguments and
 * returns scripted results. A contract test program is linked against it and
 * runs from the double's folder, beside a copy of zktirn64.dll, so that the
 * copy it loads binds to the double; the test scripts and reads the double
 * through the functions below.
 */
#ifndef ZKSUPT_DOUBLE_H
#define ZKSUPT_DOUBLE_H

#include <stdint.h>

#include "zksupt.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ZKDoubleFunction {
    ZKD_ALLOC = 1,   /* SMAllocMem */
    ZKD_FREE,        /* SMFreeMem */
    ZKD_MAKE_PATH,   /* SMMakePathFileNameByPIDAndType */
    ZKD_READ_VALUE,  /* SMReadINIPathFileValue */
    ZKD_WRITE_VALUE, /* SMWriteINIPathFileValue */
    ZKD_READ_ENUM    /* SMReadINIEnums32Value */
};

#define ZKD_TEXT 260
#define ZKD_BYTES 64
#define ZKD_ROWS 8

/* One call as the double saw it. Strings are copied; a null string argument
 * leaves its text empty and sets its ...Null field. */
typedef struct ZKDoubleCall {
    int32_t function;             /* ZKD_... */
    uint32_t thread;              /* GetCurrentThreadId() of the caller */
    /* SMAllocMem */
    uint32_t byteCount;
    /* The block returned by SMAllocMem or SMMakePath..., or passed to SMFreeMem. */
    void* block;
    /* SMMakePathFileNameByPIDAndType */
    int32_t productId, pathType;
    char extension[ZKD_TEXT];
    char fileName[ZKD_TEXT];
    int32_t extensionNull, fileNameNull;
    /* INI functions */
    char section[ZKD_TEXT];
    char key[ZKD_TEXT];
    char path[ZKD_TEXT];
    int32_t sectionNull, keyNull, pathNull;
    const char* pathPointer;      /* the address passed as path */
    int32_t valueType;
    const void* value;            /* the address passed as value */
    const int32_t* sizePointer;   /* SMReadINIPathFileValue: the address of the size */
    int32_t size;                 /* read: *size at entry; write: the size passed */
    const void* defaultValue;
    int32_t defaultSize;
    /* read: the value buffer's first bytes at entry (min(*size, ZKD_BYTES));
     * write: the bytes at value (min(size, ZKD_BYTES)); valueCount says how many. */
    unsigned char valueBytes[ZKD_BYTES];
    int32_t valueCount;
    uint16_t flags;               /* the trailing 16-bit flags */
    /* SMReadINIEnums32Value */
    const SMEnumEntry* table;
    int32_t rowCount;
    uint16_t matchFlags;
    int32_t rowsCopied;           /* min(rowCount, ZKD_ROWS) when table is not null */
    struct {
        char name[32];
        int32_t nameNull;
        uint32_t value;
    } rows[ZKD_ROWS];
    int64_t result;               /* what the double returned (pointers as integers) */
} ZKDoubleCall;

/* Forgets every call and every scripted result; blocks still live stay live. */
void ZKDoubleReset(void);

/* Scripting. Each applies to the n-th call of its kind since the last reset
 * (1-based); calls without a script get the defaults below. */
void ZKDoubleFailPathBuild(uint32_t n); /* the n-th SMMakePath... returns null (default: a path) */
void ZKDoubleFailAlloc(uint32_t n);     /* the n-th SMAllocMem returns null (default: a block) */
/* The next unscripted SMReadINIPathFileValue returns status and, if store is
 * non-zero, first stores the 16-bit value in the value buffer (default: 260,
 * buffer untouched). Queued in order. */
void ZKDoublePushRead(int32_t status, int32_t store, uint16_t value);
void ZKDoublePushEnum(uint32_t value);  /* next SMReadINIEnums32Value result (default 0) */
void ZKDoublePushWrite(int32_t status); /* next SMWriteINIPathFileValue result (default 0) */

/* Records beyond this count are counted but not kept (default 100000). */
void ZKDoubleSetRecordLimit(int32_t limit);

/* Results. */
int32_t ZKDoubleCallCount(void);        /* calls since the last reset */
int32_t ZKDoubleGetCall(int32_t index, ZKDoubleCall* out); /* 1 if index is recorded */
int32_t ZKDoubleLiveBlocks(void);       /* blocks handed out and not yet freed */
int32_t ZKDoubleBadFrees(void);         /* frees of null, unknown or already freed blocks since reset */

#ifdef __cplusplus
}
#endif

#endif /* ZKSUPT_DOUBLE_H */
