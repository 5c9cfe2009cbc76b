#include "status_table.h"

#include "zksupt.h"
#include "zktirn.h"

namespace zktirnctl {
namespace {

constexpr StatusRow kStatusRows[] = {
    {ZKTIRN_STATUS_SUCCESS, {}, "ZKTIRN_STATUS_SUCCESS", "the operation completed"},
    {ZKTIRN_STATUS_FAILED, Area::Registration, "ZKTIRN_STATUS_FAILED",
     "a registration value in the SNMP service's ExtensionAgents key could not be written or deleted: "
     "run as an administrator and try again"},
    {ZKTIRN_STATUS_FAILED, {}, "ZKTIRN_STATUS_FAILED",
     "zksupt64.dll could not name the agent's INI file: check that ZKSUPT_ROOT, or the support "
     "library's DataRoot registry value, names a usable folder"},
    {ZKTIRN_STATUS_INVALID_PARAMETER, Area::Privileges, "ZKTIRN_STATUS_INVALID_PARAMETER",
     "the group may not take that level: a group's level can be raised above its base level or reset "
     "to it, never set lower, and only where its elevation permission in zksmst64.ini allows it"},
    {ZKTIRN_STATUS_INVALID_PARAMETER, {}, "ZKTIRN_STATUS_INVALID_PARAMETER",
     "zktirn64.dll refused an argument: check that zktirnctl.exe and zktirn64.dll come from the same "
     "release"},
    {ZKTIRN_STATUS_NO_MEMORY, {}, "ZKTIRN_STATUS_NO_MEMORY",
     "zksupt64.dll could not provide memory: close other programs and try again"},
    {ZKTIRN_STATUS_SNMP_SERVICE_MISSING, {}, "ZKTIRN_STATUS_SNMP_SERVICE_MISSING",
     "the SNMP service is not installed or this account may not change its keys: install the SNMP "
     "service, or run as an administrator"},
    {ZKTIRN_STATUS_NOT_PRESENT, Area::SetRequests, "ZKTIRN_STATUS_NOT_PRESENT",
     "the set-requests setting does not exist yet: create it with --create (sets enable, sets disable) "
     "or report it as disabled with --absent-ok (sets status)"},
    {ZKTIRN_STATUS_NOT_PRESENT, {}, "ZKTIRN_STATUS_NOT_PRESENT",
     "the agent's registry key is missing or this account may not change it: install the agent, or "
     "run as an administrator"},
    {SM_STATUS_NO_FILE, {}, "SM_STATUS_NO_FILE",
     "the INI file does not exist or its folder could not be created: check the agent's data folder "
     "(ZKSUPT_ROOT)"},
    {SM_STATUS_NOT_FOUND, {}, "SM_STATUS_NOT_FOUND",
     "the INI file holds no such section or key: set the value first"},
    {SM_STATUS_EMPTY, {}, "SM_STATUS_EMPTY", "the stored value is empty: set it again"},
    {SM_STATUS_NOT_A_NUMBER, {}, "SM_STATUS_NOT_A_NUMBER",
     "the stored value is neither a number nor true/false, yes/no, on/off: set it again"},
    {SM_STATUS_DOES_NOT_FIT, {}, "SM_STATUS_DOES_NOT_FIT",
     "the stored value is out of range: set it again"},
    {SM_STATUS_BAD_ARGUMENT, {}, "SM_STATUS_BAD_ARGUMENT",
     "zksupt64.dll refused an argument of zktirn64.dll: check that both DLLs come from the same "
     "release"},
    {SM_STATUS_REFUSED, {}, "SM_STATUS_REFUSED",
     "zksupt64.dll refused to store the value because it cannot be written as one INI line: check "
     "that both DLLs come from the same release"},
    {SM_STATUS_IO_ERROR, {}, "SM_STATUS_IO_ERROR",
     "the INI file could not be read or replaced and is unchanged: check the disk and that no other "
     "program holds the file, then try again"},
    {SM_STATUS_LOCK_TIMEOUT, {}, "SM_STATUS_LOCK_TIMEOUT",
     "another program held the INI file's write lock for too long and nothing was written: try again"},
    {SM_STATUS_MALFORMED, {}, "SM_STATUS_MALFORMED",
     "the INI file is not a text INI file and nothing was written: repair or remove it"},
    // One status for both causes, and only the second is an account's: the
    // help names the read-only attribute first, which no administrator gets past.
    {SM_STATUS_ACCESS_DENIED, {}, "SM_STATUS_ACCESS_DENIED",
     "the INI file is read-only, or it or its folder is closed to this account, and nothing was written: "
     "clear the file's read-only attribute, or run as an account that may write it"},
    {SM_STATUS_NOT_A_FILE, {}, "SM_STATUS_NOT_A_FILE",
     "a folder stands where the INI file should be and nothing was read or written: move the folder "
     "away"},
};

// A status is known in every area or in none.
constexpr bool EveryStatusHasARowForAllAreas() {
    for (const StatusRow& row : kStatusRows) {
        bool general = false;
        for (const StatusRow& other : kStatusRows) general = general || (other.status == row.status && !other.area);
        if (!general) return false;
    }
    return true;
}
static_assert(EveryStatusHasARowForAllAreas(), "each status needs a row without an area");

constexpr StatusText kUnknownStatus = {
    "UNKNOWN_STATUS",
    "zktirn64.dll or zksupt64.dll reported a status this tool does not know: see zktirn.h and zksupt.h"};

}  // namespace

std::span<const StatusRow> StatusRows() { return kStatusRows; }

StatusText DescribeStatus(int32_t status, Area area) {
    const StatusRow* general = nullptr;
    for (const auto& row : kStatusRows) {
        if (row.status != status) continue;
        if (row.area == area) return {row.name, row.help};
        if (!row.area && general == nullptr) general = &row;
    }
    return general != nullptr ? StatusText{general->name, general->help} : kUnknownStatus;
}

}  // namespace zktirnctl
