/*
 * Pairs exports of the DLL with floor functions that make the same calls directly. Within a row,
 * one wrapper is applied to both functions, so its cost falls on both sides alike, and each side
 * records its status and out-values in its own Outcome. A row also carries a setup that puts the
 * registry or the INI files in a known state and a dump of that state for comparison. Calls that
 * change the state need a prepare step that undoes the change before the next run. The rows keep
 * references to the sandboxes, which must outlive them.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "floors.h"
#include "ini_layout.h"
#include "rows.h"
#include "zktirn.h"

namespace zkbench {
namespace {

using floors::kAgentKeyPath;
using floors::kCommunitiesPath;
using floors::kExtensionAgentsPath;
using floors::kNamedRegistration;
using zktest::Entry;
using zktest::kAccessDynamicFile;
using zktest::kAccessKey;
using zktest::kAccessSection;
using zktest::kAccessStaticFile;
using zktest::kAgentFiles;
using zktest::kGroupDynamicFile;
using zktest::kGroupSection;
using zktest::kGroupStaticFile;
using zktest::kPermissionSection;
using zktest::kSetsFile;
using zktest::kSetsKey;
using zktest::kSetsSection;

// A measured-to-floor ratio of 1.05, so an export may cost up to 5 percent more than its floor.
constexpr double kExportTarget = 1.05;
constexpr char kRegistryGroup[] =
    "Registration exports against their floor (the same registry and support calls issued directly)";
constexpr char kIniGroup[] = "INI exports against their floor (the same support-library calls issued directly)";
constexpr char kFloor[] = "floor";

// What one call left behind: its status and out-values, preset to markers so
// that an unwritten one shows.
struct Outcome {
    int32_t status = 0;
    // Both out-values stay 0 in rows whose call has none, and second stays 0 where it has one.
    uint32_t first = 0;
    uint32_t second = 0;
    std::string Describe() const {
        char text[64];
        std::snprintf(text, sizeof text, "status=%d out=%u,%u", status, first, second);
        return text;
    }
};

// Printed as 48573. The status floor does not store its second value when a precheck fails, so its
// description then reads out=1,48573.
constexpr uint16_t kMarker16 = 0xBDBD;
constexpr uint32_t kMarker32 = 0xBDBDBDBD;

// Builds a side from any callable that fills an Outcome, plus the untimed
// description of its last result.
template <typename Fn>
std::pair<Side, std::function<std::string()>> MakeSide(std::function<void()> prepare, Fn fill) {
    // The run and the description share ownership of the Outcome, so it lives as long as either is
    // kept. It is reused from call to call, so fill has to set each field it reports or an old
    // result would show.
    auto last = std::make_shared<Outcome>();
    Side side{std::move(prepare), [last, fill] { fill(*last); }};
    return {side, [last] { return last->Describe(); }};
}

template <typename Fn>
Fn Export(const zktest::Module& dll, const char* name) {
    return dll.proc<Fn>(name);
}

// ---- Registry rows ---------------------------------------------------------

struct RegistryState {
    const zktest::RegistrySandbox& r;

    // Provides the three keys that the floor's prechecks open. Without them a call would return
    // 300 or 301 before it reached any registration query.
    void Machine() const {
        r.CreateKey(kCommunitiesPath);
        r.CreateKey(kAgentKeyPath);
        // Removing the whole list key clears named and numbered registrations left by an earlier
        // row before the key comes back empty.
        r.DeleteTree(kExtensionAgentsPath);
        r.CreateKey(kExtensionAgentsPath);
    }
    void Named() const { r.SetString(kExtensionAgentsPath, kNamedRegistration, kAgentKeyPath); }
    void NoNamed() const { r.DeleteValue(kExtensionAgentsPath, kNamedRegistration); }
    // The data has to be the agent's key path, because the floor's search compares it and passes
    // over a number that holds anything else.
    void Numbered(const char* name) const { r.SetString(kExtensionAgentsPath, name, kAgentKeyPath); }
};

using FlagFn = int32_t (*)(uint16_t*);
using StatusFn = int32_t (*)(uint16_t*, uint16_t*);

// A registration export beside its floor; both act on the one registry.
Row RegistryRow(const Context& c, const std::string& name, std::function<void()> setup,
                std::pair<Side, std::function<std::string()>> measured,
                std::pair<Side, std::function<std::string()>> base) {
    Row row;
    row.group = kRegistryGroup;
    row.name = name;
    row.baseline = kFloor;
    row.setup = std::move(setup);
    row.measured = std::move(measured.first);
    row.base = std::move(base.first);
    row.measuredOutcome = std::move(measured.second);
    row.baseOutcome = std::move(base.second);
    row.state = [&r = c.registry] { return r.Dump(); };
    row.target = kExportTarget;
    return row;
}

Row FlagRow(const Context& c, const char* exportName, FlagFn floor, const std::string& name,
            std::function<void()> setup, std::function<void()> prepare) {
    auto fn = Export<FlagFn>(c.dll, exportName);
    // Turns a function of this signature into a filler. The marker is set anew inside each call,
    // so a value stored by an earlier run cannot hide a call that stores nothing.
    auto fill = [](FlagFn f) {
        return [f](Outcome& o) {
            uint16_t done = kMarker16;
            o.status = f(&done);
            o.first = done;
        };
    };
    return RegistryRow(c, name, std::move(setup), MakeSide(prepare, fill(fn)), MakeSide(prepare, fill(floor)));
}

Row StatusRow(const Context& c, const std::string& name, std::function<void()> setup) {
    auto fn = Export<StatusFn>(c.dll, "TIRNGetSNMPStatus");
    auto fill = [](StatusFn f) {
        return [f](Outcome& o) {
            uint16_t done = kMarker16, registered = kMarker16;
            o.status = f(&done, &registered);
            o.first = done;
            o.second = registered;
        };
    };
    return RegistryRow(c, name, std::move(setup), MakeSide({}, fill(fn)),
                       MakeSide({}, fill(&floors::GetSnmpStatus)));
}

void AddRegistryRows(const Context& c, std::vector<Row>* rows) {
    const RegistryState s{c.registry};
    auto machine = [s] { s.Machine(); };
    auto registered = [s] {
        s.Machine();
        s.Named();
    };

    rows->push_back(StatusRow(c, "TIRNGetSNMPStatus, named registration present", registered));
    // The named value and the numbers 1 to 99 all miss, which makes 1 + 99 = 100 queries.
    rows->push_back(StatusRow(c, "TIRNGetSNMPStatus, nothing registered (3 prechecks, 100 queries)", machine));
    // With the named value present the floor stops after one query and changes nothing, so no
    // prepare is given.
    rows->push_back(FlagRow(c, "TIRNEnableSNMP", &floors::EnableSnmp, "TIRNEnableSNMP, already registered",
                            registered, {}));
    rows->push_back(FlagRow(c, "TIRNEnableSNMP", &floors::EnableSnmp,
                            "TIRNEnableSNMP, numbered registration at \"99\"", machine, [s] {
                                // Enabling replaces the numbered value with the named one, so both
                                // halves are undone here. If the named value stayed, the next run
                                // would end after its first query.
                                s.NoNamed();
                                // 99 is the last number tried, so the search runs through all of
                                // its 99 queries.
                                s.Numbered("99");
                            }));
    rows->push_back(FlagRow(c, "TIRNDisableSNMP", &floors::DisableSnmp,
                            "TIRNDisableSNMP, named registration present", machine, [s] { s.Named(); }));
    // Nothing in this row writes the named value, and setup cleared the list, so restoring the
    // number is enough.
    rows->push_back(FlagRow(c, "TIRNDisableSNMP", &floors::DisableSnmp,
                            "TIRNDisableSNMP, numbered registration at \"99\"", machine,
                            [s] { s.Numbered("99"); }));
    rows->push_back(FlagRow(c, "TIRNDisableSNMP", &floors::DisableSnmp,
                            "TIRNDisableSNMP, nothing registered (100 queries)", machine, {}));
}

// ---- INI rows --------------------------------------------------------------

// The agent's files as an installation leaves them: a header comment, an
// unrelated section, then the section the library reads.
std::string AgentFile(const std::string& section, const std::string& lines) {
    return "; written by the agent's installer\r\n"
           "[General]\r\n"
           "product=Mirelstack\r\n"
           "version=4.2.1\r\n"
           "\r\n"
           + zktest::Section(section, lines);
}

// Built once on first use, so a prepare step that writes it pays for the file write and not for
// the text.
const std::string& SetsOn() {
    static const std::string s = AgentFile(kSetsSection, "community=public\r\n" + Entry(kSetsKey, "1"));
    return s;
}
const std::string& SetsOff() {
    static const std::string s = AgentFile(kSetsSection, "community=public\r\n" + Entry(kSetsKey, "0"));
    return s;
}
const std::string& AccessStatic() {
    static const std::string s = AgentFile(kAccessSection, Entry(kAccessKey, "poweruser"));
    return s;
}
const std::string& AccessDynamic() {
    static const std::string s = AgentFile(kAccessSection, Entry(kAccessKey, "admin"));
    return s;
}
// Grants every group in the table, since the floor for setting a group level returns 271 when the
// permission reads 0.
const std::string& Permissions() {
    static const std::string s = [] {
        std::string lines;
        for (const zktest::AgentGroup& g : zktest::kAgentGroups) lines += Entry(g.permissionKey, "1");
        return AgentFile(kPermissionSection, lines);
    }();
    return s;
}
// Only group 3 varies, as it is the one the rows read and change. The table must hold groups 1, 3
// and 7, because each lookup is dereferenced.
std::string GroupLevels(const char* group3) {
    return AgentFile(kGroupSection, Entry(zktest::FindAgentGroup(1)->levelKey, "poweruser") +
                                        Entry(zktest::FindAgentGroup(3)->levelKey, group3) +
                                        Entry(zktest::FindAgentGroup(7)->levelKey, "admin"));
}

Row IniRow(const Context& c, const std::string& name, Side measured, std::function<std::string()> mo,
           Side base, std::function<std::string()> bo) {
    const zktest::IniSandbox& ini = c.ini;
    Row row;
    row.group = kIniGroup;
    row.name = name;
    row.baseline = kFloor;
    // All five files are rewritten, whichever the row uses, so edits by earlier rows do not carry
    // over into this one's state.
    row.setup = [&ini] {
        ini.Write(kSetsFile, SetsOn());
        ini.Write(kAccessStaticFile, AccessStatic());
        ini.Write(kAccessDynamicFile, AccessDynamic());
        ini.Write(kGroupStaticFile, Permissions());
        ini.Write(kGroupDynamicFile, GroupLevels("poweruser"));
    };
    row.measured = std::move(measured);
    row.base = std::move(base);
    row.measuredOutcome = std::move(mo);
    row.baseOutcome = std::move(bo);
    row.state = [&ini] {
        std::string state = ini.Listing();
        // A missing file is marked, which keeps it distinct from an empty one when two states are
        // compared.
        for (const char* file : kAgentFiles) state += ini.Read(file).value_or("(absent)");
        return state;
    };
    row.target = kExportTarget;
    return row;
}

// A row whose two sides call f(args...) and the floor g(args...) after the
// same prepare; the outcome records the status only.
template <typename Fn, typename... Args>
Row PlainIniRow(const Context& c, const std::string& name, Fn exported, Fn floor, std::function<void()> prepare,
                Args... args) {
    // The arguments are captured by value at both levels, because the sides run after this
    // function and its parameters are gone.
    auto fill = [args...](Fn f) { return [f, args...](Outcome& o) { o.status = f(args...); }; };
    auto [m, mo] = MakeSide(prepare, fill(exported));
    auto [b, bo] = MakeSide(prepare, fill(floor));
    return IniRow(c, name, m, mo, b, bo);
}

void AddIniRows(const Context& c, std::vector<Row>* rows) {
    const zktest::IniSandbox& ini = c.ini;
    using SetsFn = int32_t (*)(uint16_t);
    using GetSetsFn = int32_t (*)(uint16_t, uint16_t*);
    using GetLevelFn = int32_t (*)(uint32_t*);
    using SetLevelFn = int32_t (*)(uint32_t);
    using GetGroupFn = int32_t (*)(uint32_t, uint32_t*);
    using SetGroupFn = int32_t (*)(uint32_t, uint32_t);

    {
        auto fill = [](GetSetsFn f) {
            return [f](Outcome& o) {
                uint16_t value = kMarker16;
                o.status = f(1, &value);
                o.first = value;
            };
        };
        auto [m, mo] = MakeSide({}, fill(Export<GetSetsFn>(c.dll, "TIRNGetSNMPSetsStatus")));
        auto [b, bo] = MakeSide({}, fill(&floors::GetSnmpSetsStatus));
        rows->push_back(IniRow(c, "TIRNGetSNMPSetsStatus(1), setting stored", m, mo, b, bo));
    }
    // Enable rows start from a stored 0 and disable rows from a stored 1, so each write changes
    // the file. Capturing ini by reference binds to the sandbox and outlasts this function.
    auto setsOff = [&ini] { ini.Write(kSetsFile, SetsOff()); };
    auto setsOn = [&ini] { ini.Write(kSetsFile, SetsOn()); };
    // An argument of 0 makes the floor look for the key before it writes and return 301 if it is
    // absent; 1 goes straight to the write.
    rows->push_back(PlainIniRow<SetsFn>(c, "TIRNEnableSNMPSets(0), stored 0: existence read, write",
                                        Export<SetsFn>(c.dll, "TIRNEnableSNMPSets"), &floors::EnableSnmpSets,
                                        setsOff, uint16_t{0}));
    rows->push_back(PlainIniRow<SetsFn>(c, "TIRNEnableSNMPSets(1), stored 0: write",
                                        Export<SetsFn>(c.dll, "TIRNEnableSNMPSets"), &floors::EnableSnmpSets,
                                        setsOff, uint16_t{1}));
    rows->push_back(PlainIniRow<SetsFn>(c, "TIRNDisableSNMPSets(0), stored 1: existence read, write",
                                        Export<SetsFn>(c.dll, "TIRNDisableSNMPSets"), &floors::DisableSnmpSets,
                                        setsOn, uint16_t{0}));
    rows->push_back(PlainIniRow<SetsFn>(c, "TIRNDisableSNMPSets(1), stored 1: write",
                                        Export<SetsFn>(c.dll, "TIRNDisableSNMPSets"), &floors::DisableSnmpSets,
                                        setsOn, uint16_t{1}));
    {
        auto fill = [](GetLevelFn f) {
            return [f](Outcome& o) {
                uint32_t level = kMarker32;
                o.status = f(&level);
                o.first = level;
            };
        };
        auto [m, mo] = MakeSide({}, fill(Export<GetLevelFn>(c.dll, "TIRNSecGetUserAccessPrivLevel")));
        auto [b, bo] = MakeSide({}, fill(&floors::GetUserAccessLevel));
        // Setup stores poweruser (3) in the static file and admin (7) in the dynamic one. The
        // floor reads both, and the dynamic level wins.
        rows->push_back(IniRow(c, "TIRNSecGetUserAccessPrivLevel: static and dynamic read", m, mo, b, bo));
    }
    rows->push_back(PlainIniRow<SetLevelFn>(c, "TIRNSecSetUserAccessPrivLevel(3), stored admin",
                                            Export<SetLevelFn>(c.dll, "TIRNSecSetUserAccessPrivLevel"),
                                            &floors::SetUserAccessLevel,
                                            [&ini] { ini.Write(kAccessDynamicFile, AccessDynamic()); }, uint32_t{3}));
    {
        auto fill = [](GetGroupFn f) {
            return [f](Outcome& o) {
                uint32_t level = kMarker32;
                o.status = f(3, &level);
                o.first = level;
            };
        };
        auto [m, mo] = MakeSide({}, fill(Export<GetGroupFn>(c.dll, "TIRNSecGetUserGroupPrivLevel")));
        auto [b, bo] = MakeSide({}, fill(&floors::GetUserGroupLevel));
        rows->push_back(IniRow(c, "TIRNSecGetUserGroupPrivLevel(3)", m, mo, b, bo));
    }
    // 7 is above group 3, so the floor writes admin over the poweruser that prepare restored.
    rows->push_back(PlainIniRow<SetGroupFn>(c, "TIRNSecSetUserGroupPrivLevel(3, 7): permission read, write",
                                            Export<SetGroupFn>(c.dll, "TIRNSecSetUserGroupPrivLevel"),
                                            &floors::SetUserGroupLevel,
                                            [&ini] { ini.Write(kGroupDynamicFile, GroupLevels("poweruser")); },
                                            uint32_t{3}, uint32_t{7}));
    // A level equal to its group is stored by removing the key, so prepare has to bring the key
    // back before the next run.
    rows->push_back(PlainIniRow<SetGroupFn>(c, "TIRNSecSetUserGroupPrivLevel(3, 3): permission read, removal",
                                            Export<SetGroupFn>(c.dll, "TIRNSecSetUserGroupPrivLevel"),
                                            &floors::SetUserGroupLevel,
                                            [&ini] { ini.Write(kGroupDynamicFile, GroupLevels("admin")); },
                                            uint32_t{3}, uint32_t{3}));
}

}  // namespace

std::vector<Row> ExportRows(const Context& context) {
    std::vector<Row> rows;
    AddRegistryRows(context, &rows);
    AddIniRows(context, &rows);
    return rows;
}

}  // namespace zkbench
