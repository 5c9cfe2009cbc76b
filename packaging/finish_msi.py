#!/usr/bin/python3
"""Finishes the installer that wixl made, in place, with msitools' libmsi.

    finish_msi.py MSI --package-code GUID [--time EPOCH]
                      [--file-version FILENAME=VERSION,LANGUAGE]...

wixl cannot write four things this installer needs:
  - the system PATH entry for INSTALLDIR\\bin (wixl has no Environment
    element): an Environment row on the PathEntry component, and the two
    actions that write and remove it;
  - the conditions that install either PathEntry (the install adds the
    entry, and its removal takes it away) or PathEntryFound (the entry was
    on PATH before: it stays), and the properties they compare, set before
    the components' conditions are read (wixl has no component Condition
    and sets properties only in deferred actions);
  - file versions (wixl leaves File.Version empty, so an upgrade could not
    tell a newer DLL from an older one); a versioned file carries no
    MsiFileHash row, as Windows Installer requires;
  - a package code and summary times that depend only on the inputs (wixl
    takes a random code and the current time), so that two builds of one
    commit give the same file. msibuild can set the code but not the times,
    hence libmsi.
"""
import argparse
import sys

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

# 100-nanosecond intervals between 1601-01-01 (FILETIME) and 1970-01-01.
FILETIME_UNIX_EPOCH = 116444736000000000
FILETIME_PER_SECOND = 10_000_000

# Name flags: = set on install, - remove on uninstall, * system variable;
# ;[~] puts the entry in front of the value already there. Not [~]; (after
# it): Wine's msiexec removes an entry with the separator that follows it,
# never the one before, so the last entry leaves a ';' behind; a major
# upgrade removes the older release before it writes the newer one and then
# leaves ";;" in front of the entry, where Wine's cmd stops its search. In
# front, every removal takes its own separator. The cost: bin is searched
# before the system's folders; it holds nothing named as a system program.
PATH_ENTRY = ("PathEntry", "=-*PATH", "[INSTALLDIR]bin;[~]", "PathEntry")

# Their places in the standard InstallExecuteSequence: removal before files
# go (RemoveFiles is 3500), writing after they land (InstallFiles is 4000).
ENVIRONMENT_ACTIONS = (("RemoveEnvironmentStrings", 3300), ("WriteEnvironmentStrings", 5200))

# Whether the install owns the PATH entry. Windows Installer reads component
# conditions in CostFinalize, so the entry is compared with the system PATH
# (ZkSystemPath, found by the AppSearch) before that, while INSTALLDIR is
# still as given: typed with or without its final backslash, found in the
# registry (with it), or not set (the default folder). A value passed from a
# Unix shell through Wine with its final backslash inside quotes arrives
# with that backslash doubled; such an entry is not recognised, and is
# treated as the install's own. Each compared text ends with the
# separator, and the PATH gets one at its end, so that
# "C:\Program Files\zktirn\bin" is found as an entry, also as the first
# one (Windows Installer hands a REG_EXPAND_SZ value over with "#%" in
# front; Wine's expands it), and "...\bin2" is not; the comparison ignores
# case.
# The default folder, as zktirn.wxs names it.
DEFAULT_BIN = "[ProgramFiles64Folder]zktirn\\bin"
PATH_PROPERTIES = (
    # (custom action, property, value, condition)
    ("ZkSetPathList", "ZkPathList", "[ZkSystemPath];", ""),
    ("ZkSetPathEntry", "ZkPathEntry", "[INSTALLDIR]bin;", "INSTALLDIR"),
    ("ZkSetPathEntrySlash", "ZkPathEntrySlash", "[INSTALLDIR]\\bin;", "INSTALLDIR"),
    ("ZkSetDefaultPathEntry", "ZkPathEntry", DEFAULT_BIN + ";", "NOT INSTALLDIR"),
)
# Type 51: sets a property to a formatted text, at once (not deferred).
SET_PROPERTY = 51
# After AppSearch (50) has found INSTALLDIR and the PATH, before
# CostFinalize (1000) reads the conditions; in both sequences, since a
# private property is not handed from one to the other.
PATH_PROPERTIES_SEQUENCE = 990
# The install owns the entry when an earlier release of it added the entry,
# when an older release that kept no record is upgraded (every such release
# added it), or when the entry is not on PATH yet.
OWNS_PATH_ENTRY = ('ZkPathEntryOrigin = "added" OR (WIX_UPGRADE_DETECTED AND NOT ZkPathEntryOrigin) '
                   "OR NOT (ZkPathList ~>< ZkPathEntry OR (ZkPathEntrySlash AND ZkPathList ~>< ZkPathEntrySlash))")
COMPONENT_CONDITIONS = (("PathEntry", OWNS_PATH_ENTRY), ("PathEntryFound", f"NOT ({OWNS_PATH_ENTRY})"))


def run(db, sql, *values):
    query = Libmsi.Query.new(db, sql)
    record = None
    if values:
        record = Libmsi.Record.new(len(values))
        for field, value in enumerate(values, start=1):
            if isinstance(value, int):
                record.set_int(field, value)
            else:
                record.set_string(field, value)
    query.execute(record)
    query.close()


def file_keys(db):
    """FileName -> File key, for names that occur once."""
    query = Libmsi.Query.new(db, "SELECT `File`, `FileName` FROM `File`")
    query.execute(None)
    keys = {}
    seen = set()
    while (row := query.fetch()) is not None:
        # A long name may come as SHORT~1|long name.
        name = row.get_string(2).split("|")[-1]
        if name in seen:
            keys.pop(name, None)
        else:
            keys[name] = row.get_string(1)
        seen.add(name)
    query.close()
    return keys


def add_path_entry(db):
    run(db, "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
            "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
            "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)")
    run(db, "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
            "VALUES (?, ?, ?, ?)", *PATH_ENTRY)
    for action, sequence in ENVIRONMENT_ACTIONS:
        run(db, "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES (?, ?)",
            action, sequence)


def add_path_entry_conditions(db):
    for action, prop, value, _ in PATH_PROPERTIES:
        run(db, "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES (?, ?, ?, ?)",
            action, SET_PROPERTY, prop, value)
    for sequence in ("InstallExecuteSequence", "InstallUISequence"):
        for number, (action, _, _, condition) in enumerate(PATH_PROPERTIES, start=PATH_PROPERTIES_SEQUENCE):
            run(db, f"INSERT INTO `{sequence}` (`Action`, `Condition`, `Sequence`) VALUES (?, ?, ?)",
                action, condition, number)
    for component, condition in COMPONENT_CONDITIONS:
        run(db, "UPDATE `Component` SET `Condition` = ? WHERE `Component` = ?", condition, component)


def set_file_versions(db, versions):
    keys = file_keys(db)
    for name, (version, language) in versions.items():
        if name not in keys:
            sys.exit(f"finish_msi: {name} is not in the File table once")
        run(db, "UPDATE `File` SET `Version` = ?, `Language` = ? WHERE `File` = ?",
            version, language, keys[name])
        run(db, "DELETE FROM `MsiFileHash` WHERE `File_` = ?", keys[name])


def set_summary(db, package_code, epoch):
    summary = Libmsi.SummaryInfo.new(db, 3)
    summary.set_string(Libmsi.Property.UUID, package_code)
    if epoch is not None:
        filetime = FILETIME_UNIX_EPOCH + epoch * FILETIME_PER_SECOND
        summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
        summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
    summary.persist()


def file_version(text):
    name, sep, rest = text.partition("=")
    version, sep2, language = rest.partition(",")
    if not (sep and sep2 and name and version and language):
        raise argparse.ArgumentTypeError(f"expected FILENAME=VERSION,LANGUAGE: {text}")
    return name, (version, language)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("msi")
    parser.add_argument("--package-code", required=True)
    parser.add_argument("--time", type=int, help="summary times, in seconds since 1970")
    parser.add_argument("--file-version", type=file_version, action="append", default=[])
    args = parser.parse_args()

    db = Libmsi.Database.new(args.msi, Libmsi.DbFlags.TRANSACT, None)
    add_path_entry(db)
    add_path_entry_conditions(db)
    set_file_versions(db, dict(args.file_version))
    set_summary(db, args.package_code, args.time)
    db.commit()


if __name__ == "__main__":
    main()
