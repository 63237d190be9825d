#!/usr/bin/python3
"""The deb-src entries scripts/ffmpeg-windows/deb_src_entries.py derives
from apt sources: both formats, what is kept, what is left out.

usage: deb_src_entries_test.py SCRIPT
"""
import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]

# (what, sources.list, {name in sources.list.d: text}, expected stanzas or None for a failure)
CASES = [
    ("one-line entries with options, comments and a deb-src line",
     "# a comment\n"
     "deb [arch=amd64 signed-by=/usr/share/keyrings/a.gpg] http://deb.example/debian bookworm main contrib\n"
     "deb-src http://deb.example/debian bookworm main\n"
     "deb http://security.example/debian-security bookworm-security main # trailing\n",
     {},
     ["Types: deb-src\nURIs: http://deb.example/debian\nSuites: bookworm\nComponents: main contrib\n"
      "Signed-By: /usr/share/keyrings/a.gpg",
      "Types: deb-src\nURIs: http://security.example/debian-security\nSuites: bookworm-security\nComponents: main"]),
    ("deb822 stanzas: several suites, a disabled one, a deb-src one, an embedded key",
     "",
     {"debian.sources":
      "Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm bookworm-updates\nComponents: main\n"
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n"
      "# switched off\nTypes: deb\nURIs: http://off.example/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n\n"
      "Types: deb-src\nURIs: http://src.example/debian\nSuites: bookworm\nComponents: main\n\n"
      "Types: deb deb-src\nURIs: http://keyed.example/apt\nSuites: stable\nComponents: main\n"
      "Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n xyz\n -----END PGP PUBLIC KEY BLOCK-----\n",
      "other.list.disabled": "deb http://ignored.example/debian bookworm main\n"},
     ["Types: deb-src\nURIs: http://deb.example/debian\nSuites: bookworm bookworm-updates\nComponents: main\n"
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg",
      "Types: deb-src\nURIs: http://keyed.example/apt\nSuites: stable\nComponents: main\n"
      "Signed-By: \n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n xyz\n -----END PGP PUBLIC KEY BLOCK-----"]),
    ("verification is never weakened: trusted=yes is not carried over",
     "deb [trusted=yes] http://unsigned.example/repo ./\n",
     {},
     ["Types: deb-src\nURIs: http://unsigned.example/repo\nSuites: ./"]),
    ("local media have no sources, and nothing left is an error",
     "deb cdrom:[Debian 12]/ bookworm main\ndeb file:/srv/mirror bookworm main\n",
     {},
     None),
]


def main():
    failures = 0
    for what, sources_list, parts, expected in CASES:
        with tempfile.TemporaryDirectory() as work:
            listing = os.path.join(work, "sources.list")
            parts_dir = os.path.join(work, "sources.list.d")
            os.mkdir(parts_dir)
            with open(listing, "w") as f:
                f.write(sources_list)
            for name, text in parts.items():
                with open(os.path.join(parts_dir, name), "w") as f:
                    f.write(text)
            result = subprocess.run([sys.executable, SCRIPT, listing, parts_dir], capture_output=True, text=True)
            if expected is None:
                ok = result.returncode != 0 and not result.stdout.strip() and result.stderr.strip()
                got = "status %d, stdout %r" % (result.returncode, result.stdout)
            else:
                stanzas = [s.strip("\n") for s in result.stdout.split("\n\n") if s.strip()]
                ok = result.returncode == 0 and stanzas == expected
                got = "status %d (%s), stanzas %r" % (result.returncode, result.stderr.strip(), stanzas)
            if not ok:
                failures += 1
                print("FAIL: %s: %s" % (what, got), file=sys.stderr)
    if failures:
        sys.exit(1)
    print("all %d cases passed" % len(CASES))


if __name__ == "__main__":
    main()
