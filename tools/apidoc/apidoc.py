#!/usr/bin/env python3
"""Writes the scripts' API reference (docs/api/) from the binding descriptions, what the host
registers when it runs, and the engine's enumerations of the numbers scripts pass.

The descriptions (bindings/<unit>/*.bind, read by the binding generator's own reader) give
each generated row its arguments, result and kind. The host itself, run once with
tools/apidoc/dump.lua, tells which classes, hand-written rows, module functions and globals
exist (hand-written rows are registered by C++ code, not described). The tables of numbers
come from the enumerations that tools/apidoc/numbers.txt names.

    python3 tools/apidoc/apidoc.py --simulator build/bin/simulator            # write docs/api
    python3 tools/apidoc/apidoc.py --simulator build/bin/simulator --check    # fail when stale
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "bindgen"))
import describe  # noqa: E402

BANNER = "<!-- Made by tools/apidoc/apidoc.py from the binding descriptions; do not edit. -->\n"

# Lua modules with a page of their own; everything else that the host registers goes to the
# page of globals.
MODULE_TITLES = {
    "cc": "the engine's core classes, physics, audio, networking, 3d and the extensions' classes",
    "ccs": "the studio's loaders, timelines, armatures and components",
    "ccui": "the ui widgets",
    "sp": "skeleton animations",
    "ccexp": "the experimental tile maps",
    "gl": "OpenGL calls for cc.GLNode draw handlers",
    "tolua": "object helpers: casts, peers, null tests",
}


# ---- descriptions ----

def read_descriptions():
    """Lua type -> (ClassDesc, module) over every binding unit."""
    classes = {}
    bindings = os.path.join(ROOT, "bindings")
    for unit in sorted(os.listdir(bindings)):
        folder = os.path.join(bindings, unit)
        if not os.path.isfile(os.path.join(folder, "registration.order")):
            continue
        module = describe.read_module(folder)
        for lua_type, cls in module.classes.items():
            classes[lua_type] = (cls, module)
    return classes


def kind_text(kind):
    word = kind.word
    return {"function": "function", "unconvertible": "value"}.get(word, word)


def result_text(kind):
    word = kind.word
    return {"receiver": "self", "nothing pushed": "nothing", "no result": "nothing", "none": "nothing",
            "new": "the new object"}.get(word, word)


def signatures(row):
    """Each accepted form of a row as '(a, b[, c])', with its result."""
    forms = []
    groups = {}
    for case in row.cases:
        groups.setdefault(case.written, []).append(case)
    for written in sorted(groups):
        cases = sorted(groups[written], key=lambda c: c.count)
        longest = cases[-1]
        shortest = cases[0]
        required = [kind_text(k) for k in longest.kinds[:shortest.count]]
        optional = [kind_text(k) for k in longest.kinds[shortest.count:]]
        inner = ", ".join(required)
        if optional:
            inner += ("[, " if required else "[") + ", ".join(optional) + "]"
        if longest.at_least:
            inner += ", ..." if inner else "..."
        result = longest.result or row.result
        forms.append("(%s) → %s" % (inner, result_text(result)))
    return forms


# ---- what the host registers ----

def dump_host(simulator):
    with tempfile.TemporaryDirectory() as project:
        os.makedirs(os.path.join(project, "src"))
        with open(os.path.join(HERE, "dump.lua"), encoding="utf-8") as f:
            script = f.read()
        with open(os.path.join(project, "src", "main.lua"), "w", encoding="utf-8") as f:
            f.write(script)
        out = os.path.join(project, "api.json")
        env = dict(os.environ, APIDOC_OUT=out, DISPLAY="", HOST_OFFSCREEN_GL="0", HOST_AUDIO_SILENT="1",
                   ASAN_OPTIONS="detect_leaks=0")
        subprocess.run([simulator, "-workdir", project], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=False)
        if not os.path.isfile(out):
            sys.exit("apidoc: %s wrote no API dump" % simulator)
        with open(out, encoding="utf-8") as f:
            return json.load(f)


def as_list(value):
    # cjson writes an empty Lua table as an object.
    return value if isinstance(value, list) else []


def as_dict(value):
    return value if isinstance(value, dict) else {}


# ---- numbers ----

def enum_body(text, scope, name):
    start = 0
    if scope:
        m = re.search(r"\b(?:class|struct)\s+%s\b[^;{]*\{" % re.escape(scope), text)
        if not m:
            return None
        start = m.end()
    m = re.compile(r"\benum\s+(?:class\s+)?%s\b[^{;]*\{" % re.escape(name)).search(text, start)
    if not m:
        return None
    end = text.index("}", m.end())
    return text[m.end():end]


def enum_values(body):
    body = re.sub(r"//[^\n]*", "", body)
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
    values, known, nxt = [], {}, 0
    for entry in (e.strip() for e in body.split(",")):
        if not entry:
            continue
        name, _, expr = (p.strip() for p in entry.partition("="))
        if expr:
            expr = re.sub(r"\b([A-Za-z_]\w*)\b", lambda m: str(known.get(m.group(1), m.group(1))), expr)
            if not re.fullmatch(r"[-+0-9xXa-fA-F()<>| ]+", expr):
                raise ValueError("cannot read the value '%s' of %s" % (expr, name))
            nxt = int(eval(expr, {"__builtins__": {}}))  # digits and shifts only, checked above
        known[name] = nxt
        values.append((name, nxt))
        nxt += 1
    return values


def read_numbers():
    tables = []
    with open(os.path.join(HERE, "numbers.txt"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            title, header, qualified, use = (p.strip() for p in line.split("|"))
            scope, _, name = qualified.rpartition("::")
            with open(os.path.join(ROOT, header), encoding="utf-8") as h:
                body = enum_body(h.read(), scope, name)
            if body is None:
                sys.exit("apidoc: numbers.txt:%d: no enumeration %s in %s" % (number, qualified, header))
            tables.append((title, header, qualified, use, enum_values(body)))
    return tables


# ---- pages ----

def anchor(text):
    return re.sub(r"[^a-z0-9 -]", "", text.lower()).replace(" ", "-")


def class_section(cls_dump, described, hand_files):
    lua_type = cls_dump["type"]
    lines = ["### %s" % lua_type, ""]
    base = cls_dump.get("base")
    lines.append("Base: %s." % ("`%s`" % base if isinstance(base, str) and base != "tolua_commonclass" else "none"))
    lines.append("")
    desc = described[0] if described else None
    rows = {r.name: r for r in desc.rows} if desc else {}
    names = sorted(set(as_list(cls_dump.get("rows"))) | set(rows))
    if desc and desc.fields:
        lines.append("Fields: " + ", ".join("`%s` (%s%s)" % (f.name, kind_text(f.kind), ", read-only" if f.read_only else "")
                                            for f in desc.fields) + ".")
        lines.append("")
    if not names:
        lines.append("No rows of its own.")
        lines.append("")
        return lines
    lines.append("| row | arguments → result | kind |")
    lines.append("|---|---|---|")
    for name in names:
        row = rows.get(name)
        if row is not None and "hand-written" not in row.switches:
            kind = {"static": "static", "constructor": "constructor"}.get(row.kind, "method")
            lines.append("| `%s` | %s | %s |" % (name, "<br>".join("`%s`" % s for s in signatures(row)), kind))
        else:
            where = hand_files.get((lua_type, name)) or hand_files.get(("*", name))
            lines.append("| `%s` | hand-written%s | |" % (name, " (`%s`)" % where if where else ""))
    lines.append("")
    return lines


def hand_written_sources():
    """(Lua type or '*', row name) -> the file under bindings/manual that registers the row: a
    file's rows are taken as rows of the classes it names ("cc.Sprite", extend_cc_Sprite)."""
    found, exact = {}, {}
    manual = os.path.join(ROOT, "bindings", "manual")
    for folder, _, names in sorted(os.walk(manual)):
        for name in sorted(names):
            if not name.endswith(".cpp"):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, ROOT)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            rows = re.findall(r'\{\s*"([A-Za-z_]\w*)"\s*,', text) + re.findall(r'tolua_function\(L,\s*"([A-Za-z_]\w*)"', text)
            types = set(re.findall(r'"([a-z]+\.[A-Z]\w*)"', text))
            types |= {"%s.%s" % ({"studio": "ccs", "ui": "ccui", "spine": "sp", "experimental": "ccexp"}.get(m, "cc"), c)
                      for m, c in re.findall(r"\bextend_([a-z0-9]+)_([A-Z]\w*)\b", text)}
            # A row's own error texts name it exactly: "cc.Sprite:create".
            for lua_type, row in re.findall(r'"([a-z]+\.[A-Z]\w*)[:.](\w+)"', text):
                exact.setdefault((lua_type, row), rel)
            for row in rows:
                for lua_type in types:
                    found.setdefault((lua_type, row), rel)
                found.setdefault(("*", row), rel)
    found.update(exact)
    return found


def module_page(name, module, described, hand_files):
    lines = [BANNER, "# Module `%s`" % name, ""]
    if name in MODULE_TITLES:
        title = MODULE_TITLES[name]
        lines += [title[0].upper() + title[1:] + ".", ""]
    functions = as_list(module.get("functions"))
    if functions:
        lines += ["## Functions", "", ", ".join("`%s.%s`" % (name, f) for f in functions), ""]
    for sub in as_list(module.get("submodules")):
        lines += ["## `%s`" % sub["name"], "", ", ".join("`%s`" % f for f in as_list(sub["functions"])), ""]
    numbers = as_dict(module.get("numbers"))
    if numbers:
        lines += ["## Numbers", "", "| name | value |", "|---|---|"]
        lines += ["| `%s.%s` | %g |" % (name, k, numbers[k]) for k in sorted(numbers)]
        lines.append("")
    classes = as_list(module.get("classes"))
    if classes:
        lines += ["## Classes", "", ", ".join("[%s](#%s)" % (c["type"], anchor(c["type"])) for c in classes), ""]
        for cls in classes:
            lines += class_section(cls, described.get(cls["type"]), hand_files)
    return "\n".join(lines)


def globals_page(dump, described, hand_files):
    lines = [BANNER, "# Globals, the host's own classes and the preloaded modules", ""]
    lines += ["## Global functions", "", ", ".join("`%s`" % g for g in as_list(dump.get("globals"))), ""]
    lines += ["`print` discards its text; `release_print` writes to the log (see the README).", ""]
    lines += ["## Modules for `require`", "", ", ".join("`%s`" % p for p in as_list(dump.get("preload"))), ""]
    classes = as_list(dump.get("hostClasses"))
    lines += ["## The host's classes", ""]
    for cls in classes:
        lines += class_section(cls, described.get(cls["type"]), hand_files)
    return "\n".join(lines)


def numbers_page(tables):
    lines = [BANNER, "# Numbers a game passes", "",
             "The engine's numbers behind handler kinds, key codes, events and the ui's options. Scripts pass",
             "the number itself; name them in a table of your own (as `samples/orchard/src/keys.lua` does).", ""]
    lines += ["%s" % ", ".join("[%s](#%s)" % (t[0], anchor(t[0])) for t in tables), ""]
    for title, header, qualified, use, values in tables:
        lines += ["## %s" % title, "", "%s (`%s` in `%s`)." % (use[0].upper() + use[1:], qualified.lstrip(":"), header), "",
                  "| name | number |", "|---|---|"]
        lines += ["| `%s` | %d |" % (n, v) for n, v in values]
        lines.append("")
    return "\n".join(lines)


def index_page(dump, modules):
    lines = [BANNER, "# Script API reference", "",
             "What a game's scripts can call, made from the binding descriptions (`bindings/**/*.bind`) and",
             "from what the host registers when it runs. Each class lists its own rows; the rows of its base",
             "classes work on it too. A row's arguments are written with their kinds (`number`, `int`, `bool`,",
             "`string`, value tables such as `Vec2` `{x = , y = }`, `Size` `{width = , height = }`, `Rect`,",
             "`Color3B` `{r = , g = , b = }` in 0..255, `Color4F` in 0..1, or a class); `[...]` holds optional",
             "arguments; `self` means the row gives back its receiver. Static rows and constructors are called",
             "on the class (`cc.Sprite:create(\"a.png\")`), methods on an object (`sprite:setPosition(10, 20)`).",
             "Hand-written rows are named with the file that registers them.", "",
             "| page | what |", "|---|---|"]
    for name in modules:
        lines.append("| [%s](%s.md) | %s |" % (name, name, MODULE_TITLES.get(name, "")))
    lines.append("| [globals](globals.md) | global functions, the host's classes, modules for `require` |")
    lines.append("| [numbers](numbers.md) | handler kinds, key codes, event codes, resolution policies, ui enums |")
    lines.append("")
    return "\n".join(lines)


def pages(dump):
    described = read_descriptions()
    hand_files = hand_written_sources()
    modules = sorted(as_dict(dump.get("modules")))
    out = {"README.md": index_page(dump, modules), "globals.md": globals_page(dump, described, hand_files),
           "numbers.md": numbers_page(read_numbers())}
    for name in modules:
        out["%s.md" % name] = module_page(name, dump["modules"][name], described, hand_files)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--simulator", help="the built host that tells what it registers")
    parser.add_argument("--dump", help="a dump made earlier by tools/apidoc/dump.lua, in place of --simulator")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "api"))
    parser.add_argument("--check", action="store_true", help="compare with --out instead of writing")
    args = parser.parse_args()
    if args.dump:
        with open(args.dump, encoding="utf-8") as f:
            dump = json.load(f)
    elif args.simulator:
        dump = dump_host(args.simulator)
    else:
        parser.error("give --simulator or --dump")
    made = pages(dump)
    if args.check:
        stale = []
        for name, text in made.items():
            path = os.path.join(args.out, name)
            if not os.path.isfile(path) or open(path, encoding="utf-8").read() != text:
                stale.append(name)
        extra = set(os.listdir(args.out)) - set(made) if os.path.isdir(args.out) else set()
        if stale or extra:
            print("docs/api is not current (%s); run: python3 tools/apidoc/apidoc.py --simulator <build>/bin/simulator"
                  % ", ".join(sorted(stale) + sorted("%s (no longer made)" % e for e in extra)))
            return 1
        print("docs/api is current (%d pages)" % len(made))
        return 0
    os.makedirs(args.out, exist_ok=True)
    for name in set(os.listdir(args.out)) - set(made):
        os.remove(os.path.join(args.out, name))
    for name, text in made.items():
        with open(os.path.join(args.out, name), "w", encoding="utf-8") as f:
            f.write(text)
    print("wrote %d pages to %s" % (len(made), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
