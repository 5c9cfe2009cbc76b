// The switch that enables or disables SNMP set-requests: one boolean in the
// dynamic file "zksndy64.ini".
#include "ini_location.h"
#include "operations.h"
#include "zksupt.h"
#include "zktirn.h"

namespace zktirn {
namespace {

constexpr char kSetsFile[] = "zksndy64.ini";
constexpr char kSetsSection[] = "MIB Manager";
constexpr char kSetsKey[] = "snmpsets.enabled";
constexpr uint16_t kSetsEnabled = 1;
constexpr uint16_t kSetsDisabled = 0;
// The get reports an absent setting as success only for exactly this flag.
constexpr uint16_t kAbsentIsSuccess = 1;

bool IsAbsent(int32_t readStatus) {
    return readStatus == SM_STATUS_NO_FILE || readStatus == SM_STATUS_NOT_FOUND;
}

// Read made, but the stored value unusable: the default stays in the buffer.
bool IsUnusableValue(int32_t readStatus) {
    return readStatus == SM_STATUS_EMPTY || readStatus == SM_STATUS_NOT_A_NUMBER ||
           readStatus == SM_STATUS_DOES_NOT_FIT;
}

// Reads the setting into *value, which is also the default: what it holds
// before the call stays there when nothing usable is stored.
int32_t ReadSetting(const char* path, uint16_t* value) {
    int32_t size = kBoolValueSize;
    return SMReadINIPathFileValue(kSetsSection, kSetsKey, SM_INI_TYPE_BOOL16, value, &size, value,
                                  kBoolValueSize, path, kIniAccessFlags);
}

int32_t StoreSetting(uint16_t createIfAbsent, uint16_t newValue) {
    const auto path = MakeIniPath(kSetsFile);
    if (!path) return ZKTIRN_STATUS_FAILED;
    if (createIfAbsent == 0) {
        uint16_t existing = newValue;
        if (IsAbsent(ReadSetting(path.get(), &existing))) return ZKTIRN_STATUS_NOT_PRESENT;
    }
    return SMWriteINIPathFileValue(kSetsSection, kSetsKey, SM_INI_TYPE_BOOL16, &newValue,
                                   kBoolValueSize, path.get(), kIniAccessFlags);
}

}  // namespace

int32_t EnableSnmpSets(uint16_t createIfAbsent) { return StoreSetting(createIfAbsent, kSetsEnabled); }

int32_t DisableSnmpSets(uint16_t createIfAbsent) { return StoreSetting(createIfAbsent, kSetsDisabled); }

int32_t GetSnmpSets(uint16_t absentOk, uint16_t* enabled) {
    // Nothing to report into: refuse before any file is touched.
    if (enabled == nullptr) return ZKTIRN_STATUS_INVALID_PARAMETER;
    int32_t readStatus = 0;
    {
        const auto path = MakeIniPath(kSetsFile);
        if (!path) return ZKTIRN_STATUS_FAILED;
        *enabled = 0;
        readStatus = ReadSetting(path.get(), enabled);
    }
    if (readStatus == SM_STATUS_OK || IsUnusableValue(readStatus)) return ZKTIRN_STATUS_SUCCESS;
    if (IsAbsent(readStatus))
        return absentOk == kAbsentIsSuccess ? ZKTIRN_STATUS_SUCCESS : ZKTIRN_STATUS_NOT_PRESENT;
    return readStatus;
}

}  // namespace zktirn
