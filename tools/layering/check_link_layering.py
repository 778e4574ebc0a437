#!/usr/bin/env python3
"""Checks the engine's layering at link time; prints each fault and exits 1 when there is one.

Each engine folder is one static library (engine_<folder>). A library may use only the symbols
that its own folder or the folders it builds on (the table in engine/CMakeLists.txt, as
check_layering.py reads it) define. This reads every library's symbols with nm and reports a
symbol that a library uses and that only folders it may not use define: behaviour of a class
that lives in a folder above the class, which the include check cannot see (a header of a low
folder declares it, a high folder defines it). Symbols no engine library defines (the system's,
the platform layer's, the other libraries') are not the engine's layering and are left alone.

It also holds the rule that a class's methods live in its folder: a library that defines (out of
line, not inline or from a template) a member of a class that the headers or sources of another
folder declare, and none of its own, is reported even when nothing calls that member.

Usage: check_link_layering.py <source root> <folder>=<library file>...
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layering import closure, read_layers, sources  # noqa: E402

# nm -P types that define a symbol (text, data, read-only data, bss, weak, unique).
DEFINING = set('TDRBVWGSiu')
# The ones that define it once, out of line: inline functions and template instances are weak.
STRONG = set('TDRB')
# A class or struct definition (not a forward declaration): its name before a base list or body.
CLASS = re.compile(r'\b(?:class|struct)\s+(?:alignas\([^)]*\)\s*)?(\w+)\s*(?:final\s*)?(?::(?!:)|\{)')


def symbols(library):
    """(defined, used) symbol sets of a static library."""
    out = subprocess.run(['nm', '-P', '-A', library], check=True, capture_output=True, text=True).stdout
    defined, used, strong = set(), set(), set()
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
            if kind in STRONG:
                strong.add(name)
    return defined, used - defined, strong


def demangle(names):
    try:
        out = subprocess.run(['c++filt'], input='\n'.join(names), check=True, capture_output=True, text=True).stdout
        return out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return list(names)


def class_homes(root):
    """Class name -> the engine folders whose files define a class or struct of that name."""
    homes = {}
    engine = os.path.join(root, 'engine')
    if not os.path.isdir(engine):
        return homes
    for path in sources(root, 'engine'):
        parts = path.split('/')
        if len(parts) < 3:
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            text = re.sub(r'//[^\n]*|/\*.*?\*/', '', f.read(), flags=re.S)
        for name in CLASS.findall(text):
            homes.setdefault(name, set()).add(parts[1])
    return homes


def owner_class(demangled):
    """The class whose member a demangled symbol names ("cc::Node::visit(...)" -> "Node"), or None."""
    depth, end, i = 0, len(demangled), 0
    while i < len(demangled):
        if demangled.startswith('operator', i):
            # An operator's own name may hold brackets: skip to its parameter list.
            j = demangled.find('(', i + 8 + (demangled.startswith('operator()', i) and 2))
            end = j if j >= 0 else len(demangled)
            break
        c = demangled[i]
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif c == '(' and depth == 0:
            end = i
            break
        i += 1
    name = demangled[:end]
    if name.startswith(('vtable for ', 'typeinfo for ', 'typeinfo name for ', 'guard variable for ')):
        return None
    # Drop template arguments, then take the part before the member's own name.
    while True:
        stripped = re.sub(r'<[^<>]*>', '', name)
        if stripped == name:
            break
        name = stripped
    scopes = [s for s in name.split('::') if s]
    return scopes[-2] if len(scopes) >= 2 else None


def check(layers, libraries, read=symbols, homes=None):
    """Faults, one line each: a library that uses a symbol only folders above it define, or that
    defines a member of a class of another folder."""
    tables = {folder: read(path) for folder, path in libraries.items()}
    homes = homes or {}
    definers = {}
    for folder, (defined, _, _) in tables.items():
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
        strong = sorted(tables[folder][2])
        for shown in demangle(strong):
            owner = owner_class(shown)
            where = homes.get(owner)
            if where and folder not in where:
                faults.append('engine_%s defines %s, a member of %s, whose class lives in %s' % (
                    folder, shown, owner, ', '.join('engine/' + w for w in sorted(where))))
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
    faults = check(layers, libraries, homes=class_homes(os.path.abspath(argv[0])))
    for f in faults:
        print(f)
    print('%d engine libraries, %d faults' % (len(libraries), len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
