/*
 * zksupt.h -- support library zksupt64.dll: memory, INI file paths and
 * reading or writing one INI value per call.
 *
 * Ownership: SMAllocMem and SMMakePathFileNameByPIDAndType return blocks that
 * the caller owns and releases with SMFreeMem, never with free().
 *
 * INI files: sections and keys match case-insensitively (ASCII), leading and
 * trailing blanks are not part of a name or value, the first matching section
 * and the first matching key in it are the ones read and written. A write
 * changes one line, or adds or removes one, and leaves every other byte of the
 * file as it was. A write replaces the file atomically (temporary file in the
 * same folder, flushed, renamed over it) and is serialised with writers in
 * other processes, so a reader or a crash sees the old file or the new one.
 */
#ifndef ZKSUPT_H
#define ZKSUPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes of the INI functions ------------------------------------
 * 262..264: the read was made but the stored value cannot be used; the value
 * buffer holds the default (as for 7 and 260).
 */
#define SM_STATUS_OK               0   /* the value was read or written */
#define SM_STATUS_NO_FILE          7   /* the INI file does not exist (read), or its folder could not be created (write) */
#define SM_STATUS_NOT_FOUND      260   /* the section or the key is absent */
#define SM_STATUS_EMPTY          262   /* the stored value is empty */
#define SM_STATUS_NOT_A_NUMBER   263   /* the stored value is neither a decimal number nor true/false, yes/no, on/off */
#define SM_STATUS_DOES_NOT_FIT   264   /* the stored number is outside 16 bits, or the text is longer than the value buffer */
#define SM_STATUS_BAD_ARGUMENT   280   /* a null or empty name or path, an unknown value type, a size that does not fit the type, reserved flag bits set */
#define SM_STATUS_REFUSED        281   /* the value or name could not be stored as one line: it holds CR, LF or NUL, its size does not match its NUL, or a name holds '=', ']' or starts with '[' or ';' */
#define SM_STATUS_IO_ERROR       282   /* the file could not be read or replaced; it is unchanged */
#define SM_STATUS_LOCK_TIMEOUT   283   /* another process held the file's write lock for too long; nothing was written */
#define SM_STATUS_MALFORMED      284   /* the file is not a text INI file (NUL bytes, a UTF-16 byte order mark, larger than 16 MiB); nothing was written */
#define SM_STATUS_ACCESS_DENIED  285   /* the file or its folder is closed to the caller; nothing was written */

/* ---- Value types ---------------------------------------------------------- */
#define SM_INI_TYPE_TEXT     1   /* NUL-terminated text, size = length + 1 */
#define SM_INI_TYPE_BOOL16   4   /* 16-bit boolean, size 2; written as "1" or "0" */

/* ---- Trailing 16-bit flags of the INI functions ----------------------------
 * SM_INI_PROFILE_QUOTES: quote as the Windows profile functions do. Reads drop
 * one pair of matching quotes ("..." or '...') around a stored value; writes
 * add a pair where the value would otherwise lose its surrounding blanks or
 * its own quotes on such a read. Without it values are read and written as
 * they stand. All other bits are reserved and must be 0.
 */
#define SM_INI_PROFILE_QUOTES  0x0001u

/* ---- Match flags of SMReadINIEnums32Value ----------------------------------
 * 0: the stored text, without surrounding blanks, matches a row's name
 * ignoring ASCII case. SM_ENUM_MATCH_CASE: letter case must match too.
 */
#define SM_ENUM_MATCH_CASE     0x0001u

/* ---- Paths -----------------------------------------------------------------
 * Product 34 with path type 64 and the extension "ini" names the agent's INI
 * folder: <root>\ini\<fileName>. The root is, in this order, the environment
 * variable ZKSUPT_ROOT, the REG_SZ value "DataRoot" of
 * HKEY_LOCAL_MACHINE\SOFTWARE\Quor Computer Corporation\Kelvatrone\Mirelstack\Support,
 * or %ProgramData%\Quor Computer Corporation\Kelvatrone\Mirelstack.
 */
#define SM_PRODUCT_AGENT   34
#define SM_PATH_TYPE_DATA  64

typedef struct SMEnumEntry {
    const char* name;
    uint32_t value;
} SMEnumEntry;

/* A block of byteCount bytes, zero-filled, or null. Free with SMFreeMem. */
void* SMAllocMem(uint32_t byteCount);

/* Releases a block from SMAllocMem or SMMakePathFileNameByPIDAndType; null is
 * ignored. */
void SMFreeMem(void* block);

/* The full path of an INI file, newly allocated (free with SMFreeMem), or null
 * for an unknown product, path type or extension, or a file name that is
 * empty, longer than 64 characters, or not a bare name (separators, "..",
 * a drive, a device name such as NUL or CON, characters not allowed in file
 * names). */
char* SMMakePathFileNameByPIDAndType(int32_t productId, int32_t pathType,
                                     const char* extension, const char* fileName);

/* Reads one value. *size is the capacity of value in bytes (at least 2 for
 * SM_INI_TYPE_BOOL16, at least length + 1 for text) and receives the bytes
 * stored on success. On any status other than 0 the value buffer holds the
 * default: defaultSize bytes of defaultValue are copied in unless defaultValue
 * is null or is value itself. Statuses: 0, 7, 260, 262, 263, 264, 280, 282,
 * 284, 285. */
int32_t SMReadINIPathFileValue(const char* section, const char* key, int32_t valueType,
                               void* value, int32_t* size,
                               const void* defaultValue, int32_t defaultSize,
                               const char* path, uint16_t flags);

/* Writes one value, creating the folder, the file, the section or the key as
 * needed. A SM_INI_TYPE_TEXT write of a null value with size 0 removes the key
 * (every occurrence in its section). Statuses: 0, 7, 280, 281, 282, 283, 284,
 * 285. */
int32_t SMWriteINIPathFileValue(const char* section, const char* key, int32_t valueType,
                                const void* value, int32_t size,
                                const char* path, uint16_t flags);

/* The value of the first of rowCount rows whose name matches the stored text
 * (see SM_ENUM_MATCH_CASE), or 0 when no file, section, key or row matches or
 * an argument is null. */
uint32_t SMReadINIEnums32Value(const char* section, const char* key,
                               const SMEnumEntry* table, int32_t rowCount,
                               uint16_t matchFlags, const char* path, uint16_t flags);

#ifdef __cplusplus
}
#endif

#endif /* ZKSUPT_H */
