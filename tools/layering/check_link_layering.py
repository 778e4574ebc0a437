#!/usr/bin/env python3
"""Checks the engine's layering at link time; prints each fault and exits 1 when there is one.

Each engine folder is one static library (engine_<folder>). A library may use only the symbols
that its own folder or the folders it builds on (the table in engine/CMakeLists.txt, as
check_layering.py reads it) define. This reads every library's symbols with nm and reports a
symbol that a library uses and that only folders it may not use define: behaviour of a class
that lives in a folder above the class, which the include check cannot see (a header of a low
folder declares it, a high folder defines it). Symbols no engine library defines (the system's,
the platform layer's, the other libraries') are not the engine's layering and are left alone.

Usage: check_link_layering.py <source root> <folder>=<library file>...
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layering import closure, read_layers  # noqa: E402

# nm -P types that define a symbol (text, data, read-only data, bss, weak, unique).
DEFINING = set('TDRBVWGSiu')


def symbols(library):
    """(defined, used) symbol sets of a static library."""
    out = subprocess.run(['nm', '-P', '-A', library], check=True, capture_output=True, text=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        # "<archive>[<member>]: <name> <type> [<value> <size>]"
        _, _, rest = line.partition(': ')
        parts = rest.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind == 'U':
            used.add(name)
        elif kind in DEFINING:
            defined.add(name)
    return defined, used - defined


def demangle(names):
    try:
        out = subprocess.run(['c++filt'], input='\n'.join(names), check=True, capture_output=True, text=True).stdout
        return out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return list(names)


def check(layers, libraries, read=symbols):
    """Faults, one line each: a library that uses a symbol only folders above it define."""
    tables = {folder: read(path) for folder, path in libraries.items()}
    definers = {}
    for folder, (defined, _) in tables.items():
        for name in defined:
            definers.setdefault(name, set()).add(folder)
    faults = []
    for folder in sorted(tables):
        if folder not in layers:
            faults.append('engine_%s: folder engine/%s is not in the layering table' % (folder, folder))
            continue
        allowed = closure(layers, folder) | {folder}
        wrong = sorted((name, sorted(definers[name])) for name in tables[folder][1]
                       if name in definers and not definers[name] & allowed)
        for (name, where), shown in zip(wrong, demangle([w[0] for w in wrong])):
            faults.append('engine_%s uses %s, defined only in %s' % (
                folder, shown, ', '.join('engine/' + w for w in where)))
    return faults


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    layers = read_layers(os.path.abspath(argv[0]))
    libraries = {}
    for arg in argv[1:]:
        folder, _, path = arg.partition('=')
        libraries[folder] = path
    faults = check(layers, libraries)
    for f in faults:
        print(f)
    print('%d engine libraries, %d faults' % (len(libraries), len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
