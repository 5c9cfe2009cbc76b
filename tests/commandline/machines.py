"""Machines for zktirnctl.exe on the native side: each a Wine prefix of its
own, seeded by scripts/seed-machine (the SNMP service and the agent
installed), with the tool run in it through scripts/wine-run."""

import os
import pathlib
import subprocess

ROOT = pathlib.Path(__file__).resolve().parents[2]
SEED_MACHINE = ROOT / "scripts" / "seed-machine"
WINE_RUN = ROOT / "scripts" / "wine-run"
WINESERVER = "/usr/lib/wine/wineserver64"
# The agent's INI folder that scripts/seed-machine makes empty: where the
# support library looks on a machine that sets nothing (below %ProgramData%),
# so that every zktirnctl in the prefix, an installed one too, shares it.
INI_FOLDER = pathlib.Path("drive_c", "ProgramData", "Quor Computer Corporation", "Kelvatrone", "Mirelstack", "ini")
# The variable that would point the support library elsewhere: kept out of
# the tool's environment, whatever the caller's holds.
ROOT_VARIABLE = "ZKSUPT_ROOT"

SNAPSHOT_SCRIPT = (
    "@echo off\r\n"
    'reg query "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SNMP" /s\r\n'
    'reg query "HKLM\\SOFTWARE\\Quor Computer Corporation" /s\r\n'
)


def tool_environment():
    """This process's environment, without the support library's override."""
    return {name: value for name, value in os.environ.items() if name != ROOT_VARIABLE}


class Machine:
    def __init__(self, prefix, tool):
        self.prefix = pathlib.Path(prefix)
        self.name = self.prefix.name
        self.tool = pathlib.Path(tool)

    def seed(self, service=True, registered=False, ini=None):
        """Seeds afresh; ini maps INI file names to their text."""
        options = [] if service else ["--no-snmp-service"]
        options += ["--registered"] if registered else []
        subprocess.run([str(SEED_MACHINE), *options, str(self.prefix)], check=True)
        for name, text in (ini or {}).items():
            (self.prefix / INI_FOLDER / name).write_bytes(text.encode())

    def command(self, args, stdin=False):
        """The command line that runs zktirnctl.exe with args here."""
        wine = [str(WINE_RUN), "--prefix", str(self.prefix)] + (["--stdin"] if stdin else [])
        return wine + [str(self.tool), *args]

    def run(self, args, stdin=None):
        """Runs zktirnctl.exe here, with stdin as its standard input."""
        return subprocess.run(self.command(args, stdin is not None), input=stdin or "", capture_output=True, text=True,
                              env=tool_environment(), timeout=120)

    def snapshot(self):
        """The SNMP service's and the agent maker's registry keys, and every
        INI file with its bytes: what a command could have changed."""
        script = self.prefix / "drive_c" / "zktirn-snapshot.bat"
        script.write_bytes(SNAPSHOT_SCRIPT.encode())
        registry = subprocess.run(
            [str(WINE_RUN), "--prefix", str(self.prefix), "cmd", "/c", "C:\\zktirn-snapshot.bat"],
            capture_output=True, text=True, timeout=120).stdout
        folder = self.prefix / INI_FOLDER
        files = {p.name: p.read_bytes() for p in sorted(folder.iterdir())} if folder.is_dir() else {}
        return registry, files

    def stop(self):
        """Ends this prefix's Wine server (started by wine-run for it)."""
        subprocess.run([WINESERVER, "-k"], env=dict(os.environ, WINEPREFIX=str(self.prefix)),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
