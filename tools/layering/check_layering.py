#!/usr/bin/env python3
"""Checks the include layering of the tree; prints each fault and exits 1 when there is one.

- engine/: every folder lists, in engine/CMakeLists.txt (`engine_folder(<folder> ON <folders>)`),
  the folders it builds on. A file in engine/<folder>/ may include headers of its own folder and
  of the folders below it (those it lists, and theirs); outside engine/ only platform/ (the OS
  layer). engine/EngineClasses.h sits above every folder, so nothing in engine/ includes it.
- elsewhere: a source and its header are one unit; no chain of includes between units of the
  folders outside engine/ may come back to where it started.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FOLDER = re.compile(r'engine_folder\(\s*(\w+)([^)]*)\)', re.S)
SOURCES = ('.h', '.hpp', '.cpp', '.c', '.inl')
# Folders of the host outside the engine whose units must not include each other in a circle.
CIRCLE_ROOTS = ('bridge', 'bindings', 'host', 'modules', 'net', 'platform', 'runtime')


def read_layers(root):
    text = open(os.path.join(root, 'engine', 'CMakeLists.txt')).read()
    text = re.sub(r'#[^\n]*', '', text)
    layers = {}
    for name, rest in FOLDER.findall(text):
        words = rest.split()
        deps, on = [], False
        for w in words:
            if w == 'ON':
                on = True
            elif w.isupper():
                on = False
            elif on:
                deps.append(w)
        layers[name] = deps
    return layers


def closure(layers, folder, seen=None):
    seen = set() if seen is None else seen
    for dep in layers.get(folder, []):
        if dep not in seen:
            seen.add(dep)
            closure(layers, dep, seen)
    return seen


def sources(root, top):
    for base, dirs, files in os.walk(os.path.join(root, top)):
        dirs[:] = [d for d in dirs if not d.startswith('.')]
        for f in sorted(files):
            if f.endswith(SOURCES):
                path = os.path.join(base, f)
                yield os.path.relpath(path, root).replace(os.sep, '/')


def includes(root, path):
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
        return INCLUDE.findall(f.read())


def check_engine(root, layers):
    faults = []
    for folder, deps in layers.items():
        for dep in deps:
            if dep not in layers:
                faults.append('engine/CMakeLists.txt: %s builds on unknown folder %s' % (folder, dep))
        if folder in closure(layers, folder):
            faults.append('engine/CMakeLists.txt: %s builds on itself through its folders' % folder)
    for path in sources(root, 'engine'):
        parts = path.split('/')
        if len(parts) < 3:
            continue  # the umbrella header and the build file at the top
        folder = parts[1]
        if folder not in layers:
            faults.append('%s: folder engine/%s is not in the layering table' % (path, folder))
            continue
        allowed = closure(layers, folder) | {folder}
        for inc in includes(root, path):
            head = inc.split('/')
            if head[0] == 'engine':
                if len(head) < 3:
                    faults.append('%s includes %s, which sits above every engine folder' % (path, inc))
                elif head[1] not in allowed:
                    faults.append('%s includes %s: engine/%s does not build on engine/%s' % (path, inc, folder, head[1]))
            elif head[0] in CIRCLE_ROOTS + ('tools', 'tests', 'bench', 'samples') and head[0] != 'platform':
                faults.append('%s includes %s, outside the engine and above it' % (path, inc))
    return faults


def unit_of(path):
    return os.path.splitext(path)[0]


def check_circles(root):
    edges = {}
    known = set()
    files = [p for top in CIRCLE_ROOTS if os.path.isdir(os.path.join(root, top)) for p in sources(root, top)]
    for p in files:
        known.add(unit_of(p))
    for p in files:
        u = unit_of(p)
        for inc in includes(root, p):
            v = unit_of(inc)
            if v != u and v in known:
                edges.setdefault(u, set()).add(v)
    # Tarjan's strongly connected components, iteratively.
    index, low, onstack, stack, out = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(known):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter[0]; counter[0] += 1
        stack.append(start); onstack.add(start)
        while work:
            node, it = work[-1]
            advanced = False
            for nxt in it:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]; counter[0] += 1
                    stack.append(nxt); onstack.add(nxt)
                    work.append((nxt, iter(sorted(edges.get(nxt, ())))))
                    advanced = True
                    break
                elif nxt in onstack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    w = stack.pop(); onstack.discard(w); comp.append(w)
                    if w == node:
                        break
                if len(comp) > 1:
                    out.append(sorted(comp))
    return ['include circle: ' + ' -> '.join(c) for c in out]


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
    layers = read_layers(root)
    if not layers:
        print('no engine_folder() table in engine/CMakeLists.txt')
        return 1
    faults = check_engine(root, layers) + check_circles(root)
    for f in faults:
        print(f)
    print('%d engine folders, %d faults' % (len(layers), len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
