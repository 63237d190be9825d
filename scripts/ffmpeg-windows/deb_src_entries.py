#!/usr/bin/python3
"""Prints deb-src entries (deb822) for the machine's own binary sources.

Reads the one-line sources.list format and deb822 .sources files, keeps
the entries of type deb that are enabled and writes each as a deb-src entry
with the same URIs, suites and components and the same Signed-By, so that
apt verifies the source indexes with the keys it verifies the binary ones
with. Options that weaken verification (trusted=yes, allow-insecure) are
not carried over: an unsigned repository gets no source entry that works.

usage: deb_src_entries.py SOURCES_LIST SOURCES_PARTS_DIR
"""
import os
import re
import sys


def one_line_entries(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            match = re.match(r"^(\S+)\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)$", line)
            if not match or match.group(1) != "deb":
                continue
            options = {}
            for option in (match.group(2) or "").split():
                key, _, value = option.partition("=")
                options[key.lower()] = value
            entry = {"URIs": match.group(3), "Suites": match.group(4)}
            if match.group(5).strip():
                entry["Components"] = " ".join(match.group(5).split())
            if "signed-by" in options:
                entry["Signed-By"] = options["signed-by"].replace(",", " ")
            yield entry


def deb822_stanzas(path):
    """Stanzas as (field name, value) lists; continuation lines stay in the value."""
    stanza, field = [], None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                if stanza:
                    yield stanza
                stanza, field = [], None
                continue
            if line[0] in " \t" and field is not None:
                stanza[-1] = (stanza[-1][0], stanza[-1][1] + "\n" + line)
                continue
            name, _, value = line.partition(":")
            field = name.strip()
            stanza.append((field, value.strip()))
    if stanza:
        yield stanza


def deb822_entries(path):
    for stanza in deb822_stanzas(path):
        fields = {name.lower(): (name, value) for name, value in stanza}
        if "deb" not in fields.get("types", ("", ""))[1].split():
            continue
        if fields.get("enabled", ("", "yes"))[1].strip().lower() == "no":
            continue
        if "uris" not in fields or "suites" not in fields:
            continue
        entry = {"URIs": fields["uris"][1], "Suites": fields["suites"][1]}
        if "components" in fields:
            entry["Components"] = fields["components"][1]
        if "signed-by" in fields:
            entry["Signed-By"] = fields["signed-by"][1]
        yield entry


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    sources_list, parts = sys.argv[1], sys.argv[2]
    entries = []
    if os.path.isfile(sources_list):
        entries += one_line_entries(sources_list)
    if os.path.isdir(parts):
        for name in sorted(os.listdir(parts)):
            path = os.path.join(parts, name)
            if name.endswith(".list"):
                entries += one_line_entries(path)
            elif name.endswith(".sources"):
                entries += deb822_entries(path)
    # Local and removable media carry no sources.
    entries = [e for e in entries if not re.match(r"^\s*(cdrom|file|copy):", e["URIs"])]
    if not entries:
        sys.exit("no enabled deb entries in %s or %s" % (sources_list, parts))
    stanzas = []
    for entry in entries:
        lines = ["Types: deb-src"] + ["%s: %s" % (k, v) for k, v in entry.items()]
        stanzas.append("\n".join(lines))
    print("\n\n".join(stanzas))


if __name__ == "__main__":
    main()
