/*
 * zktirn.h -- public interface of the agent configuration library zktirn64.dll
 *
 * Ten functions with C linkage change or report three groups of settings:
 *   - the registration of the agent as an extension agent of the Windows
 *     SNMP service (TIRNEnableSNMP, TIRNDisableSNMP, TIRNGetSNMPStatus);
 *   - whether SNMP set-requests are enabled (TIRNEnableSNMPSets,
 *     TIRNDisableSNMPSets, TIRNGetSNMPSetsStatus);
 *   - the user access privilege level and the levels of the three user
 *     groups (TIRNSec...).
 *
 * Every function returns a 32-bit status code: 0 when the operation
 * completed, one of the codes below or a status of the support library
 * zksupt64.dll otherwise. The library keeps no pointer beyond a call;
 * the caller owns every variable it passes. Out-values are written only
 * where the function's documentation says so.
 */
#ifndef ZKTIRN_H
#define ZKTIRN_H

#include <stdint.h>

/* ZKTIRN_VERSION_MAJOR, _MINOR, _PATCH, _BUILD and ZKTIRN_VERSION_STRING
 * ("MAJOR.MINOR.PATCH.BUILD"), installed beside this header. */
#include "zktirn_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes --------------------------------------------------------
 * Besides these, two statuses of zksupt64.dll reach the caller unchanged:
 * the INI write status (returned by the four set functions whenever they get
 * as far as the write) and the INI read status of TIRNGetSNMPSetsStatus for
 * every value other than 0, 7, 260, 262, 263 and 264 (see zksupt.h).
 * A registry error code never reaches the caller.
 */
#define ZKTIRN_STATUS_SUCCESS              0    /* the operation completed */
#define ZKTIRN_STATUS_FAILED             (-1)   /* an INI path could not be built, or a registry value could not be written or deleted */
#define ZKTIRN_STATUS_INVALID_PARAMETER  271    /* a null out-pointer, a group or level other than 1, 3 or 7, or a level the group may not take */
#define ZKTIRN_STATUS_NO_MEMORY          272    /* the scratch buffer for reading registry values could not be obtained */
#define ZKTIRN_STATUS_SNMP_SERVICE_MISSING 300  /* a key of the SNMP service (ValidCommunities, ExtensionAgents) cannot be opened with full access */
#define ZKTIRN_STATUS_NOT_PRESENT        301    /* the agent's own key cannot be opened with full access, or the set-requests setting does not exist */

/* ---- Privilege levels and group identifiers ------------------------------ */
#define ZKTIRN_LEVEL_USER       1u   /* stored as "user" */
#define ZKTIRN_LEVEL_POWERUSER  3u   /* stored as "poweruser" */
#define ZKTIRN_LEVEL_ADMIN      7u   /* stored as "admin" */
/* A group identifier equals the group's base level: 1, 3 or 7. */

/* ---- SNMP registration ---------------------------------------------------
 * Each of the three sets *done to 1 as its last step, on every path,
 * whatever the result, whenever done is not null. A null pointer gives 271
 * before any registry key is opened.
 */

/* Registers the agent: writes the named registration, after removing the
 * lowest numbered registration "1".."99" if there is one. Already
 * registered: 0, nothing written. A failure after the removal puts the
 * removed registration back. Results: 0, -1, 271 (done null), 272, 300, 301. */
int32_t TIRNEnableSNMP(uint16_t* done);

/* Removes one registration: the named one if present, else the lowest
 * numbered one. Nothing registered: 0.
 * Results: 0, -1, 271 (done null), 272, 300, 301. */
int32_t TIRNDisableSNMP(uint16_t* done);

/* Reports in *registered 1 if the agent is registered (named or numbered),
 * else 0; *registered is written only when the result is 0.
 * Results: 0, 271 (done or registered null), 272, 300, 301. */
int32_t TIRNGetSNMPStatus(uint16_t* done, uint16_t* registered);

/* ---- SNMP set-requests --------------------------------------------------- */

/* Stores 1 in "snmpsets.enabled". createIfAbsent 0: an absent setting gives
 * 301 and nothing is written; any other value writes in any case.
 * Results: -1, 301, or the INI write status. */
int32_t TIRNEnableSNMPSets(uint16_t createIfAbsent);

/* Stores 0 in "snmpsets.enabled"; createIfAbsent as for TIRNEnableSNMPSets.
 * Results: -1, 301, or the INI write status. */
int32_t TIRNDisableSNMPSets(uint16_t createIfAbsent);

/* Reports the stored setting in *enabled. absentOk exactly 1: an absent
 * setting is reported as 0 with result 0; any other value: 301.
 * *enabled is left alone on -1; on every other result it is first set to 0
 * and then holds what the read left there.
 * Results: 0, -1, 271 (enabled null), 301, or the INI read status. */
int32_t TIRNGetSNMPSetsStatus(uint16_t absentOk, uint16_t* enabled);

/* ---- Privilege levels ---------------------------------------------------- */

/* Reports the effective user access level: the dynamic file's, else the
 * static file's, else 1. *level is written only when the result is 0.
 * Results: 0, -1, 271 (level null). */
int32_t TIRNSecGetUserAccessPrivLevel(uint32_t* level);

/* Stores the user access level 1, 3 or 7 by name.
 * Results: 271, -1, or the INI write status. */
int32_t TIRNSecSetUserAccessPrivLevel(uint32_t level);

/* Reports group 1, 3 or 7's level, never below its base level. *level is
 * written only when the result is 0. Results: 0, -1, 271. */
int32_t TIRNSecGetUserGroupPrivLevel(uint32_t group, uint32_t* level);

/* Raises a group's level above its base level, or resets it to the base
 * level, if the group's elevation permission in zksmst64.ini allows it. No
 * file, no key or an empty value there: the group's default (group 1 may
 * not be set, groups 3 and 7 may); a value that is not a boolean the
 * support library can read (263, 264) refuses like a stored 0; a file that
 * exists but cannot be read refuses with the read's status.
 * Results: 271, -1, the INI write status, or the INI read status. */
int32_t TIRNSecSetUserGroupPrivLevel(uint32_t group, uint32_t level);

#ifdef __cplusplus
}
#endif

#endif /* ZKTIRN_H */
