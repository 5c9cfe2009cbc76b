/*
 * zksupt.h -- support library zksupt64.dll: memory, INI file paths and
 * reading or writing one INI value per call.
 *
 * Ownership: SMAllocMem and SMMakePathFileNameByPIDAndType return blocks that
 * the caller owns and releases with SMFreeMem, never with free().
 *
 * INI files are read as the Windows profile functions read them. Lines end
 * at CRLF, LF or a lone CR; blanks (space, tab, vertical tab, form feed,
 * Ctrl-Z) around a line, a name or a value are not part of it. A line
 * starting with '[' and holding a ']' is a section header, named by the text
 * up to the line's last ']' ("[[source]]" is section "[source]"); text after
 * that ']' is ignored. A line starting with ';' is a comment. Any other line
 * is a key line, a '[' line without ']' too: the key is the text before the
 * first '=', the value the text after it; a line without '=' is the key
 * without a value, which reads as absent (260, with the default) and which a
 * write gives its value. Sections and keys match case-insensitively (ASCII);
 * the first matching section and the first line of the key in it are the
 * ones read and written. Where we differ from the profile functions:
 *  - A UTF-8 byte order mark is skipped and kept, and the text is bytes:
 *    names match and values are returned as they stand. Wine's profile
 *    functions convert such a file from UTF-8 to the ANSI code page
 *    (best-fitting what it lacks), and Windows is reported not to recognise
 *    the mark at all; both would change non-ASCII values on their way.
 *  - A line starting with ';' is never a key; they read ";k=1" as the key
 *    ";k", a name that we refuse.
 *  - They take some sections of files named like win.ini or system.ini from
 *    the registry (IniFileMapping); we always read the file.
 *
 * A write changes the value of one line, or adds or removes lines, and leaves
 * every other byte of the file as it was. New lines take the line ending of
 * the file's first line (CRLF in a new file); a new key goes after the last
 * key line of its section, a new section at the end of the file. A write
 * that would not change the file does not rewrite it. A write replaces the
 * file atomically and is serialised with writers in other processes and
 * threads, so a reader or a crash sees the old file or the new one. The
 * replacement keeps the file's hidden, system, archive and not-indexed
 * attributes and its owner, group and DACL (an owner the writer may not give
 * becomes the writer's).
 *
 * A write that returns 0 has made the new file durable, its bytes and its
 * name: a power loss or a system crash after it leaves that version of the
 * file or a later one, never an older one; a loss during the write leaves
 * the old file or the new one, whole (or none, where there was none). The
 * new file is flushed before it is renamed over the old one, so the rename
 * cannot reach the disk before the bytes it names; its folder is flushed
 * after the rename, since a rename (like any new name) persists only once
 * its folder does on POSIX file systems, and NTFS commits it to its log
 * lazily; and a folder the write creates is flushed in its parent before the
 * file is made in it. Where the file system refuses to flush a folder (a
 * network share), the renamed file is flushed instead, which on NTFS forces
 * its log past the rename: 0 then means the bytes are durable and the name
 * as durable as that file system makes a flushed file's. On the FAT family
 * (FAT, FAT32, exFAT) a folder's flush succeeds without writing the folder,
 * while a file's flush writes the file's entry and the folders above it:
 * there the renamed file is flushed instead of the folder, which makes its
 * name durable, and the folders the write created with it. The file system
 * is asked its name once for each folder a process writes in. A write that
 * finds the value already
 * stored changes and flushes nothing: the file is as durable as the write
 * that stored it made it. The support library's README says what Windows
 * and Wine document and do, and how a power loss is tested.
 *
 * The library's own entries in an INI folder all start with "~zk.", and the
 * path function refuses file names that do:
 *  - "~zk.lock", the folder's write lock: a writer creates it with CREATE_NEW,
 *    shares it with nobody, and the system deletes it when the writer's
 *    handle closes, also when its process dies. Every spelling of a path
 *    (drive letter, a mapped drive, \?\, 8.3 names, case) reaches the same
 *    folder and so the same lock, and only those who may create files in the
 *    folder can take it. Held by another writer for too long: 283 (see
 *    SM_STATUS_LOCK_TIMEOUT). An entry there that is not an empty lock file
 *    of ours (a link of any kind, also one to an empty file, to nothing or
 *    to itself, a hard link, a folder, a read-only or non-empty file): 282
 *    at once, never after the timeout, and neither it nor what it leads to
 *    is touched.
 *    285 means the file or the folder itself is closed to the caller.
 *  - "~zk.<16 random hexadecimal digits>.tmp", a write's temporary file,
 *    created with CREATE_NEW (a planted entry at a name drawn is never
 *    followed: another name is drawn), written, flushed and renamed over the
 *    file. What a killed writer leaves is removed by a later write, and only
 *    when the entry itself is a plain file with one link standing under that
 *    name: a link of that name stays, and so does what it leads to.
 * An entry is the library's own only when the entry itself is shown to be:
 * on Windows a reparse point (symbolic link, junction, mount point) is
 * opened as itself and refused, a second hard link shows in the link count;
 * under Wine, where a Unix symbolic link opens as what it leads to, the name
 * the system resolves the opened handle to, with its volume (the object
 * name: \??\C:\... under Wine, \Device\HarddiskVolume1\... on Windows),
 * must be the folder's followed by the entry's own. The names compare
 * exactly, since Wine's file system tells letter case and says nothing of it:
 * a link at ini\b.ini to ini\B.INI, or to INI\b.ini beside the folder, or
 * at Z:\tmp\ini\x to C:\tmp\ini\x, is not the library's own. A spelling
 * the system matched to an entry (another letter case, an 8.3 name) still
 * names it when the folder lists exactly one entry that the spelling can
 * match, under the name resolved.
 * A write opens the INI folder once (a folder that is itself a reparse
 * point, or under Wine a Unix symbolic link, is refused with 282, and
 * nothing is written through it; a link further up the path is followed, as
 * Windows follows it; reads follow the folder's link as they follow a
 * reparse point) and takes the lock, reads the file, creates
 * the temporary file and renames it relative to that handle, so a folder
 * swapped for a link or a junction during the write, or a folder above it
 * moved, sends nothing elsewhere: the write is whole in the folder it
 * opened, or fails with a status (under Wine, which keeps a path for each
 * open file, rapid swaps can still lose a write: the support library's
 * README). An INI file that is a link (a reparse
 * point, a file with more than one hard link, a Unix symbolic link under
 * Wine) is read through, and a write to it returns 282 and changes neither
 * the link nor what it leads to. A folder where the INI file should be
 * gives 286. A folder the library creates for the data root or its INI
 * folder gets a protected DACL: SYSTEM and Administrators full control,
 * Users read and execute (inherited by the files made in it); a folder that
 * exists is used as it is. A path that cannot be made (a device name on the
 * way, such as C:\zk\COM1) creates no folder.
 * Readers that use this library keep off a file while its folder's lock is
 * held (waiting at most 2 seconds, then reading anyway), so that they never
 * hold it open when its writer renames over it. A lock that outlasts that
 * wait is taken for a stuck writer: for 5 seconds after, fresh reads of that
 * folder in the same process read at once, so a caller of several reads
 * waits once; writers wait for the lock as always. Readers of other programs
 * that hold the file open
 * cannot be coordinated: under Wine a rename over an open file is refused, so
 * a write retries for about a second and then gives 283. Writers that use
 * the Windows profile functions (WritePrivateProfileString) take no lock of
 * ours and rewrite the file in place: beside our writers their updates, or
 * ours, can be lost. Give each file one writer, or write it through this
 * library everywhere.
 *
 * Reads are served from a per-process cache of parsed files (at most 32
 * files and 64 MiB, least recently used out), kept by the path as spelled
 * (separators and the \\?\ prefix aside): two files whose names differ only
 * in letter case, which a case-sensitive folder can hold with the same size
 * and times, each read their own bytes; one file reached by two spellings
 * is kept twice. Every read first checks the
 * file's size, last-write, creation and change times without opening it;
 * any difference from the cached version, and any file whose last-write or
 * change time was within 2 seconds of the moment it was read, is read
 * afresh. The change time moves with every write, in place too. What this
 * cannot see, on Windows only: a same-size rewrite whose last-write and
 * change times are then both set back to the cached ones
 * (SetFileInformationByHandle with FileBasicInfo). Under Wine the change time
 * is the Unix ctime, which no call sets back, so every rewrite is seen.
 * Writes always read the file afresh under its write lock, and drop this
 * process's cached copy.
 */
#ifndef ZKSUPT_H
#define ZKSUPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes of the INI functions ------------------------------------
 * 262..264: the read was made but the stored value cannot be used; the value
 * buffer holds the default (as for 7 and 260). 280 and above: nothing was
 * read or written.
 */
#define SM_STATUS_OK               0   /* the value was read or written (or the file already held it, or the key to remove was absent) */
#define SM_STATUS_NO_FILE          7   /* the INI file does not exist (read), or its folder could not be created (write) */
#define SM_STATUS_NOT_FOUND      260   /* the section or the key is absent */
#define SM_STATUS_EMPTY          262   /* a SM_INI_TYPE_BOOL16 value is stored empty */
#define SM_STATUS_NOT_A_NUMBER   263   /* a SM_INI_TYPE_BOOL16 value is neither a decimal number nor true/false, yes/no, on/off */
#define SM_STATUS_DOES_NOT_FIT   264   /* the stored number is outside 16 bits, or the text is longer than the value buffer */
#define SM_STATUS_BAD_ARGUMENT   280   /* a null or empty (or all-blank) name or path, a path that does not convert exactly from the ANSI code page or names no file on a disk (a device, a pipe, \\.\ and \\?\ forms other than drive and UNC), a path with a folder or file name ending in a space or a dot (see Paths), an unknown value type, a size that does not fit the type, reserved flag bits set */
#define SM_STATUS_REFUSED        281   /* the value or name could not be stored as one line that reads back the same: it holds CR, LF or NUL, a text's size does not end at its NUL, a key holds '=' or starts with ';', a key starting with '[' holds ']' or is given a value holding ']', a value has surrounding blanks without SM_INI_PROFILE_QUOTES, or the file would pass 16 MiB */
#define SM_STATUS_IO_ERROR       282   /* the file could not be read or replaced (also: an entry not of ours stands at the folder's lock name, the INI file to write is a link, the folder is a reparse point, under Wine a Unix symbolic link, or was swapped during the write, out of memory); it is unchanged. Or the device failed a flush after the new file was renamed into place (or after a folder was created for it): the file then holds the new value (or does not exist yet), which a power loss may undo */
#define SM_STATUS_LOCK_TIMEOUT   283   /* the file's write lock, or the file itself, was held by another process for too long (the lock for more than 5 seconds, the file through about a second of retries, whatever sharing the holder allows); nothing was written */
#define SM_STATUS_MALFORMED      284   /* the file is not a text INI file (NUL bytes, a UTF-16 byte order mark, larger than 16 MiB); nothing was read or written */
#define SM_STATUS_ACCESS_DENIED  285   /* the file is read-only, or it or its folder is closed to the caller; nothing was written */
#define SM_STATUS_NOT_A_FILE     286   /* the INI path names a folder, not a file; nothing was read or written */

/* ---- Value types ---------------------------------------------------------- */
#define SM_INI_TYPE_TEXT     1   /* NUL-terminated text, size = length + 1 */
#define SM_INI_TYPE_BOOL16   4   /* 16-bit boolean, size 2; written as "1" or "0" */

/* ---- Trailing 16-bit flags of the INI functions ----------------------------
 * SM_INI_PROFILE_QUOTES: quote as the Windows profile functions do. Reads drop
 * one pair of matching quotes ("..." or '...') around a stored value; writes
 * add a pair where the value would otherwise lose its surrounding blanks or
 * its own quotes on such a read, and keep the quotes of a quoted value they
 * replace. Without it values are read and written as they stand. All other
 * bits are reserved and must be 0.
 */
#define SM_INI_PROFILE_QUOTES  0x0001u

/* ---- Match flags of SMReadINIEnums32Value ----------------------------------
 * 0: the stored text, without surrounding blanks (and quotes, with
 * SM_INI_PROFILE_QUOTES), matches a row's name ignoring ASCII case.
 * SM_ENUM_MATCH_CASE: letter case must match too. Other bits are reserved.
 */
#define SM_ENUM_MATCH_CASE     0x0001u

/* ---- Paths -----------------------------------------------------------------
 * Product 34 with path type 64 and the extension "ini" (any case) names the
 * agent's INI folder: <root>\ini\<fileName>. The root is, in this order, the
 * environment variable ZKSUPT_ROOT, the REG_SZ (or REG_EXPAND_SZ) value
 * "DataRoot" of
 * HKEY_LOCAL_MACHINE\SOFTWARE\Quor Computer Corporation\Kelvatrone\Mirelstack\Support,
 * or %ProgramData%\Quor Computer Corporation\Kelvatrone\Mirelstack; an empty
 * setting counts as absent, trailing separators are dropped. The settings are
 * read as wide text; a root gives no path when it does not convert exactly to
 * the ANSI code page (no best fit: U+FF3C, the fullwidth backslash, never
 * becomes '\\'), is not absolute ("C:\..." or "\\server\share...";
 * "\\.\" and "\\?\" forms are refused), has a folder name ending in a
 * space or a dot, or, for DataRoot, is there but of another type or longer
 * than 32,000 characters: a DataRoot that cannot be used is never replaced
 * by the default.
 *
 * Any path the INI functions take names one place, for reads and writes
 * alike. It is made full as Windows makes it (GetFullPathName): a relative
 * path against the current folder, a drive-relative one (C:x.ini) against
 * the current folder of its drive; Win32 then drops trailing spaces and dots
 * of its last part and one trailing dot of a folder name (C:\d\ini.\x.ini
 * is C:\d\ini\x.ini). A file at a drive root (C:\x.ini, C:/x.ini,
 * \\?\C:\x.ini) is read and written in C:\, which holds its lock too (C:
 * alone names the drive's current folder, \\?\C: the volume). A path that
 * still has a folder or file name ending in a space or a dot
 * (C:\d\ini \x.ini, C:\d\...\x.ini, \\?\C:\d\ini \x.ini) is refused
 * with 280: Win32 drops those from a folder's path when the folder is opened
 * or created on its own, so the read would look in "ini " and the write in
 * "ini".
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
 * for an unknown product, path type or extension, an unusable root, or a file
 * name that is not a bare name of 1 to 64 characters: null, a separator ('\\'
 * or '/'), "..", ':' (a drive or a stream), one of < > " | ? * or a control
 * character, a trailing dot or space, a device name (CON, PRN, AUX, NUL,
 * CONIN$, CONOUT$, COM1-9, LPT1-9, with or without an extension), or a name
 * starting with "~zk." (any case: the library's own entries). */
char* SMMakePathFileNameByPIDAndType(int32_t productId, int32_t pathType,
                                     const char* extension, const char* fileName);

/* Reads one value. *size is the capacity of value in bytes (at least 2 for
 * SM_INI_TYPE_BOOL16, at least length + 1 for text) and receives the bytes
 * stored on success (2, or length + 1). A SM_INI_TYPE_BOOL16 value is read
 * from a decimal number 0..65535 or -32768..-1 (its 16-bit pattern), or from
 * true/false, yes/no, on/off in any case; an empty text value is a success.
 * On any status other than 0 the value buffer holds the default: defaultSize
 * bytes of defaultValue, as far as they fit *size, are copied in unless
 * defaultValue is null or is value itself (a text default cut short stays
 * NUL-terminated), and *size is left alone. Files open with full sharing and
 * are closed before the call returns (a read served from the cache opens
 * nothing). Statuses: 0, 7, 260, 262, 263, 264,
 * 280, 282, 283, 284, 285, 286. */
int32_t SMReadINIPathFileValue(const char* section, const char* key, int32_t valueType,
                               void* value, int32_t* size,
                               const void* defaultValue, int32_t defaultSize,
                               const char* path, uint16_t flags);

/* Writes one value, creating the folder, the file, the section or the key as
 * needed, and returns 0 once the new file is durable (see above). SM_INI_TYPE_BOOL16 is written as "1" (any non-zero value) or "0".
 * SM_INI_TYPE_TEXT takes size = length + 1, exactly. A SM_INI_TYPE_TEXT write
 * of a null value with size 0 removes the key (every occurrence in its
 * section); removing from a missing file creates nothing. Statuses: 0, 7, 280,
 * 281, 282, 283, 284, 285, 286. */
int32_t SMWriteINIPathFileValue(const char* section, const char* key, int32_t valueType,
                                const void* value, int32_t size,
                                const char* path, uint16_t flags);

/* The value of the first of rowCount rows whose name matches the stored text
 * (see SM_ENUM_MATCH_CASE; rows with a null name are skipped), or 0 when no
 * file, section, key or row matches, the file cannot be read, or an argument
 * is null or has reserved bits set. */
uint32_t SMReadINIEnums32Value(const char* section, const char* key,
                               const SMEnumEntry* table, int32_t rowCount,
                               uint16_t matchFlags, const char* path, uint16_t flags);

#ifdef __cplusplus
}
#endif

#endif /* ZKSUPT_H */
