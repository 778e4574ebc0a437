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
sys.path.insert(0, HERE)
import describe  # noqa: E402
import declarations  # noqa: E402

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
    for folder in declarations.binding_units(ROOT):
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


def written_forms(row):
    """The row's written cases, each as its list of cases from the shortest count up."""
    groups = {}
    for case in row.cases:
        groups.setdefault(case.written, []).append(case)
    return [sorted(groups[w], key=lambda c: c.count) for w in sorted(groups)]


def names_for_forms(row, names, where):
    """The argument names of each written form from a note's names (one list for all forms,
    taken by position, or one list a form); raises when they do not fit the forms."""
    forms = written_forms(row)
    if names is None:
        return [None] * len(forms)
    longest = [cases[-1].count for cases in forms]
    if len(names) == 1 and len(forms) > 1:
        if len(names[0]) != max(longest):
            raise declarations.DeclarationError("%s: %d names for the arguments of %s, whose longest form takes %d"
                                                % (where, len(names[0]), row.name, max(longest)))
        return [names[0][:n] for n in longest]
    if len(names) != len(forms):
        raise declarations.DeclarationError("%s: names for %d forms of %s, which has %d" % (where, len(names), row.name, len(forms)))
    for form_names, n in zip(names, longest):
        if len(form_names) != n:
            raise declarations.DeclarationError("%s: %d names for a form of %s that takes %d arguments"
                                                % (where, len(form_names), row.name, n))
    return names


def signatures(row, names=None, where=""):
    """Each accepted form of a row as '(a, b[, c])', with its result; with names, 'name: kind'."""
    out = []
    for cases, form_names in zip(written_forms(row), names_for_forms(row, names, where)):
        longest = cases[-1]
        shortest = cases[0]
        kinds = [kind_text(k) for k in longest.kinds]
        if form_names:
            kinds = ["%s: %s" % (n, k) for n, k in zip(form_names, kinds)]
        required = kinds[:shortest.count]
        optional = kinds[shortest.count:]
        inner = ", ".join(required)
        if optional:
            inner += ("[, " if required else "[") + ", ".join(optional) + "]"
        if longest.at_least:
            inner += ", ..." if inner else "..."
        result = longest.result or row.result
        pushed = row.switches.get("pushed") if result.word == "nothing pushed" else None
        out.append("(%s) → %s" % (inner, pushed or result_text(result)))
    return out


def takes_function(row):
    return any(k.word == "function" for c in row.cases for k in c.kinds)


def always_refused(row):
    """True when every case of the row has an argument with no Lua form (the generated row
    raises the invalid-arguments error for it)."""
    return bool(row.cases) and all(any(k.category == "unconvertible" for k in c.kinds) for c in row.cases)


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


def struct_table(text, name):
    """The fields of a record and their defaults, and the record constants of that type the header
    defines: (["field", "a made record", "NAME" ...], [[field, default, value ...] ...])."""
    m = re.search(r"\bstruct\s+%s\s*\{(.*?)\};" % re.escape(name), text, re.S)
    if not m:
        return None
    fields = re.findall(r"^\s*[\w:<>]+\s+(\w+)\s*(?:=\s*([^;]+))?;", re.sub(r"//[^\n]*", "", m.group(1)), re.M)
    constants = re.findall(r"\bconst\s+%s\s+(\w+)\s*\{([^}]*)\};" % re.escape(name), text)
    header = ["field", "an empty record"] + ["`%s`" % c for c, _ in constants]
    rows = []
    for i, (field, default) in enumerate(fields):
        values = [v.strip() for c, body in constants for v in [body.split(",")[i] if i < len(body.split(",")) else ""]]
        rows.append(["`%s`" % field, (default or "0").strip()] + values)

    def number(v):
        v = v.rstrip("fF")
        return ("%g" % float(v)) if re.fullmatch(r"-?[0-9.]+(e-?[0-9]+)?", v) else v

    rows = [[r[0]] + [number(v) for v in r[1:]] for r in rows]
    return header, rows


def read_numbers():
    tables = []
    with open(os.path.join(HERE, "numbers.txt"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            title, header, qualified, use = (p.strip() for p in line.split("|"))
            with open(os.path.join(ROOT, header), encoding="utf-8") as h:
                text = h.read()
            if qualified.startswith("struct "):
                record = struct_table(text, qualified.split()[1])
                if record is None:
                    sys.exit("apidoc: numbers.txt:%d: no %s in %s" % (number, qualified, header))
                tables.append((title, header, qualified.split()[1], use, record))
                continue
            scope, _, name = qualified.rpartition("::")
            body = enum_body(text, scope, name)
            if body is None:
                sys.exit("apidoc: numbers.txt:%d: no enumeration %s in %s" % (number, qualified, header))
            tables.append((title, header, qualified, use, enum_values(body)))
    return tables


# ---- pages ----

def anchor(text):
    return re.sub(r"[^a-z0-9 -]", "", text.lower()).replace(" ", "-")


def cell(text):
    return text.replace("|", "\\|")


class Reference:
    """What the pages are made of, and what they lack: a row without its signature, a class or a
    much-used row without its meaning, a callback without its contract, a stale declaration."""

    def __init__(self, dump):
        self.dump = dump
        self.described = read_descriptions()
        self.notes = declarations.read_all_description_notes(ROOT)
        self.decls, self.class_notes = declarations.read_cpp(ROOT)
        self.used = set()
        self.problems = []
        # Lua type -> (page, its dump record)
        self.classes = {}
        for module_name, module in as_dict(dump.get("modules")).items():
            for cls in as_list(module.get("classes")):
                self.classes[cls["type"]] = ("%s.md" % module_name, cls)
        for cls in as_list(dump.get("hostClasses")):
            self.classes[cls["type"]] = ("globals.md", cls)
        self.called = called_rows(self)

    def problem(self, text):
        self.problems.append(text)

    def declared(self, owner, name, what):
        decl = self.decls.get((owner, name))
        if decl is None:
            self.problem("%s has no declaration: write '// @lua %s%s%s(...) -> ...' above its code"
                         % (what, owner, ":" if owner in self.classes else ".", name) if owner
                         else "%s has no declaration: write '// @lua %s(...) -> ...' above its code" % (what, name))
            return None
        self.used.add(decl.key)
        if decl.takes_function() and not decl.calls:
            self.problem("%s (%s) takes a function: say what it receives and what its result does with '// @calls'"
                         % (what, decl.places[0]))
        return decl

    def link(self, lua_type, from_page):
        page = self.classes[lua_type][0]
        target = "#" + anchor(lua_type)
        return "[%s](%s%s)" % (lua_type, "" if page == from_page else page, target)

    def bases(self, lua_type):
        chain = []
        base = self.classes[lua_type][1].get("base")
        while isinstance(base, str) and base in self.classes and base not in chain:
            chain.append(base)
            base = self.classes[base][1].get("base")
        return chain

    def class_meaning(self, lua_type):
        note = self.notes.get(("class", lua_type))
        if note:
            return note[1]
        return self.class_notes.get(lua_type, "")

    def row_entry(self, lua_type, name, row, kind_of_class):
        """(forms, kind, what it does) of one row of a class. A described row that a hand-written
        one replaces (a declaration names it) shows the declaration."""
        replaced = row is not None and (lua_type, name) in self.decls
        if row is not None and "hand-written" not in row.switches and not replaced:
            note = self.notes.get(("row", lua_type, name))
            names, meaning, where = note if note else (None, "", "")
            try:
                forms = signatures(row, names, where)
            except declarations.DeclarationError as e:
                self.problem(str(e))
                forms = signatures(row)
            kind = {"static": "static", "constructor": "constructor"}.get(row.kind, "method")
            if always_refused(row):
                # Every form has an argument with no Lua form: no call reaches the engine.
                meaning = (meaning + " " if meaning else "") + (
                    "**Always raises an error:** its `value` argument has no Lua form, so a call with its"
                    " arguments raises the invalid-arguments error (other counts the count error) and none"
                    " reaches the engine.")
            elif takes_function(row):
                # The template hands the engine an empty callback; a row whose own call reads the
                # function from Lua says in its note what the function receives.
                if any("(L, " in call for call in row.calls.values()):
                    if not meaning:
                        self.problem("%s:%s takes a function its call passes on: its '#@' note says what the"
                                     " function receives and what its result does" % (lua_type, name))
                else:
                    meaning = (meaning + " " if meaning else "") + (
                        "**The function is never called:** this row hands the engine an empty callback.")
            return forms, kind, meaning, bool(note and note[1]), names is not None
        decl = self.declared(lua_type, name, "%s:%s" % (lua_type, name))
        if decl is None:
            return ["(?)"], "", "", False, False
        forms = ["(%s) → %s" % (args, result) for _, args, result in decl.forms]
        kind = "constructor" if name == "new" else "static" if decl.is_static() else "method"
        meaning = decl.does
        if decl.calls:
            meaning = (meaning + " " if meaning else "") + "**Function:** " + decl.calls
        return forms, kind, meaning, bool(decl.does), True

    def class_section(self, cls_dump, page):
        lua_type = cls_dump["type"]
        lines = ["### %s" % lua_type, ""]
        meaning = self.class_meaning(lua_type)
        if meaning:
            lines += [meaning, ""]
        else:
            self.problem("class %s has no line of meaning: a '#@' line above its class line (.bind or"
                         " registration.order) or '// @class %s ...' in its C++" % (lua_type, lua_type))
        chain = self.bases(lua_type)
        base = cls_dump.get("base")
        text = "Base: %s." % ("`%s`" % base if isinstance(base, str) and base != "tolua_commonclass" else "none")
        if chain:
            text += " Rows of its bases work on it too: " + ", ".join(self.link(b, page) for b in chain) + "."
        lines += [text, ""]
        described = self.described.get(lua_type)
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
        lines.append("| row | arguments → result | kind | what it does |")
        lines.append("|---|---|---|---|")
        for name in names:
            forms, kind, meaning, has_meaning, has_names = self.row_entry(lua_type, name, rows.get(name), None)
            if (lua_type, name) in self.called:
                takes_arguments = any(not f.startswith("() ") for f in forms)
                if not has_meaning or (takes_arguments and not has_names):
                    self.problem("%s:%s is called by the sample game or the README's first game: give it %s"
                                 % (lua_type, name, "argument names and a line of meaning" if takes_arguments
                                    else "a line of meaning"))
            lines.append("| `%s` | %s | %s | %s |" % (name, "<br>".join("`%s`" % cell(f) for f in forms), kind, cell(meaning)))
        lines.append("")
        return lines

    def function_table(self, owner, functions, what):
        lines = ["| function | arguments → result | what it does |", "|---|---|---|"]
        for name in functions:
            decl = self.declared(owner, name, "%s %s%s" % (what, owner + "." if owner else "", name))
            if decl is None:
                lines.append("| `%s` | (?) | |" % name)
                continue
            call = "%s%s%s" % (owner, decl.sep, name) if owner else name
            meaning = decl.does + ((" **Function:** " + decl.calls) if decl.calls else "")
            lines.append("| `%s` | %s | %s |" % (call, "<br>".join("`(%s) → %s`" % (cell(a), cell(r)) for _, a, r in decl.forms),
                                                 cell(meaning.strip())))
        lines.append("")
        return lines

    def module_page(self, name, module):
        lines = [BANNER, "# Module `%s`" % name, ""]
        if name in MODULE_TITLES:
            title = MODULE_TITLES[name]
            lines += [title[0].upper() + title[1:] + ".", ""]
        functions = as_list(module.get("functions"))
        if functions:
            lines += ["## Functions", ""] + self.function_table(name, functions, "module function")
        for sub in as_list(module.get("submodules")):
            lines += ["## `%s`" % sub["name"], ""]
            meaning = self.class_notes.get(sub["name"], "")
            if meaning:
                lines += [meaning, ""]
            else:
                self.problem("%s has no line of meaning: '// @class %s ...' in its C++" % (sub["name"], sub["name"]))
            lines += self.function_table(sub["name"], as_list(sub["functions"]), "function")
        numbers = as_dict(module.get("numbers"))
        if numbers:
            lines += ["## Numbers", "", "| name | value |", "|---|---|"]
            lines += ["| `%s.%s` | %g |" % (name, k, numbers[k]) for k in sorted(numbers)]
            lines.append("")
        classes = as_list(module.get("classes"))
        if classes:
            lines += ["## Classes", "", ", ".join("[%s](#%s)" % (c["type"], anchor(c["type"])) for c in classes), ""]
            for cls in classes:
                lines += self.class_section(cls, "%s.md" % name)
        return "\n".join(lines)

    def globals_page(self):
        dump = self.dump
        lines = [BANNER, "# Globals, the host's own classes and the preloaded modules", ""]
        lines += ["## Global functions", ""] + self.function_table("", as_list(dump.get("globals")), "global")
        lines += ["## Modules for `require`", "", ", ".join("`%s`" % p for p in as_list(dump.get("preload"))), ""]
        lines += ["## The host's classes", ""]
        for cls in as_list(dump.get("hostClasses")):
            lines += self.class_section(cls, "globals.md")
        return "\n".join(lines)

    def replaced_rows(self):
        """Described rows that a hand-written row registered from bindings/manual replaces must be
        declared: the description no longer says what the row does."""
        manual = os.path.join(ROOT, "bindings", "manual")
        for folder, _, names in sorted(os.walk(manual)):
            for file_name in sorted(names):
                if not file_name.endswith(".cpp"):
                    continue
                path = os.path.join(folder, file_name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                # A table is the one of that name written last before the call (files reuse "rows").
                tables = [(m.start(), m.group(1), re.findall(r'\{\s*"([A-Za-z_]\w*)"\s*,', m.group(2)))
                          for m in re.finditer(r"ManualRow\s+(\w+)\[\]\s*=\s*\{(.*?)\};", text, re.S)]
                pairs = []
                for call in re.finditer(r'extend_class\(L,\s*"([a-z]+\.\w+)",\s*(\w+)\)', text):
                    before = [rows for at, name, rows in tables if name == call.group(2) and at < call.start()]
                    pairs += [(call.group(1), r) for r in (before[-1] if before else [])]
                pairs += re.findall(r'addRow\(L,\s*"([a-z]+\.\w+)",\s*"(\w+)"', text)
                for lua_type, name in pairs:
                    described = self.described.get(lua_type)
                    rows = {r.name: r for r in described[0].rows} if described else {}
                    row = rows.get(name)
                    if row is not None and "hand-written" not in row.switches and (lua_type, name) not in self.decls:
                        self.problem("%s:%s is replaced by a hand-written row (%s): declare it there"
                                     % (lua_type, name, os.path.relpath(path, ROOT)))

    def stale(self):
        for key, decl in sorted(self.decls.items()):
            if key not in self.used:
                self.problem("%s: the declaration of %s%s%s names nothing the host registers"
                             % (decl.places[0], decl.owner or "", decl.sep, decl.name))
        for key, (_, _, where) in sorted(self.notes.items()):
            if key[0] == "row" and (key[1] not in self.described or
                                    not any(r.name == key[2] for r in self.described[key[1]][0].rows)):
                self.problem("%s: the note names no described row %s:%s" % (where, key[1], key[2]))
            if key[0] == "class" and key[1] not in self.classes:
                self.problem("%s: the note names no registered class %s" % (where, key[1]))


# Scripts whose rows must have their names and meaning: the README's first game and the sample game.
def game_scripts():
    texts = []
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        section = f.read().split("## Your first game", 1)[1].split("\n## ", 1)[0]
    texts += [body for lang, body in re.findall(r"```(\w+)[^\n]*\n(.*?)```", section, re.S) if lang == "lua"]
    folder = os.path.join(ROOT, "samples", "orchard")
    for directory, _, names in sorted(os.walk(folder)):
        for name in sorted(names):
            if name.endswith(".lua"):
                with open(os.path.join(directory, name), encoding="utf-8") as f:
                    texts.append(f.read())
    return texts


def called_rows(reference):
    """(Lua type, row) pairs the game scripts call: the classes they name (cc.Sprite) and the
    classes the rows they call give back, up their bases, against the method names they call."""
    texts = game_scripts()
    called = set()
    for text in texts:
        called |= set(re.findall(r"[:.]([A-Za-z_]\w*)\s*\(", text))
    types = set()
    for text in texts:
        types |= {t for t in re.findall(r"\b([a-z]+\.[A-Z]\w*)\b", text) if t in reference.classes}

    def rows_of(lua_type):
        own = set(as_list(reference.classes[lua_type][1].get("rows")))
        described = reference.described.get(lua_type)
        if described:
            own |= {r.name: r for r in described[0].rows}.keys()
        return own

    pairs = set()
    todo = list(types)
    while todo:
        lua_type = todo.pop()
        chain = [lua_type] + reference.bases(lua_type)
        for owner in chain:
            for name in rows_of(owner) & called:
                if (owner, name) in pairs:
                    continue
                pairs.add((owner, name))
                described = reference.described.get(owner)
                row = {r.name: r for r in described[0].rows}.get(name) if described else None
                result = row.result.word if row is not None and row.result else None
                if result in reference.classes and result not in types:
                    types.add(result)
                    todo.append(result)
    return pairs


def sentence_start(text):
    """The text as the start of a sentence: a first word in capitals, a Lua name (cc.Camera) kept as written."""
    first = text.split(" ", 1)[0]
    return text if re.search(r"[.:(]", first) else text[0].upper() + text[1:]


def numbers_page(tables):
    lines = [BANNER, "# Numbers a game passes", "",
             "The engine's numbers behind handler kinds, key codes, events and the ui's options. Scripts pass",
             "the number itself; name them in a table of your own (as `samples/orchard/src/keys.lua` does).", ""]
    lines += ["%s" % ", ".join("[%s](#%s)" % (t[0], anchor(t[0])) for t in tables), ""]
    for title, header, qualified, use, values in tables:
        lines += ["## %s" % title, "", "%s (`%s` in `%s`)." % (sentence_start(use), qualified.lstrip(":"), header), ""]
        if isinstance(values, tuple):
            columns, rows = values
            lines += ["| %s |" % " | ".join(columns), "|%s" % ("---|" * len(columns))]
            lines += ["| %s |" % " | ".join(r) for r in rows]
        else:
            lines += ["| name | number |", "|---|---|"]
            lines += ["| `%s` | %d |" % (n, v) for n, v in values]
        lines.append("")
    return "\n".join(lines)


def index_page(dump, modules):
    lines = [BANNER, "# Script API reference", "",
             "What a game's scripts can call, made from the binding descriptions (`bindings/**/*.bind`), the",
             "declarations beside the hand-written rows and what the host registers when it runs. Each class",
             "says what it is and lists its own rows with what they do; the rows of its base classes (linked)",
             "work on it too. A row that takes a function says what the function receives and what its",
             "return value does. A row's arguments are written `name: kind` where names are given, with the kinds (`number`, `int`, `bool`,",
             "`string`, value tables such as `Vec2` `{x = , y = }`, `Size` `{width = , height = }`, `Rect`,",
             "`Color3B` `{r = , g = , b = }` in 0..255, `Color4F` in 0..1, or a class); `[...]` holds optional",
             "arguments; `self` means the row gives back its receiver. Static rows and constructors are called",
             "on the class (`cc.Sprite:create(\"a.png\")`), methods on an object (`sprite:setPosition(10, 20)`).", "",
             "| page | what |", "|---|---|"]
    for name in modules:
        lines.append("| [%s](%s.md) | %s |" % (name, name, MODULE_TITLES.get(name, "")))
    lines.append("| [globals](globals.md) | global functions, the host's classes, modules for `require` |")
    lines.append("| [numbers](numbers.md) | handler kinds, key codes, event codes, resolution policies, camera and light flags, skeleton and armature events, physics materials, ui enums |")
    lines.append("")
    return "\n".join(lines)


def pages(dump):
    reference = Reference(dump)
    modules = sorted(as_dict(dump.get("modules")))
    out = {"README.md": index_page(dump, modules), "globals.md": reference.globals_page(),
           "numbers.md": numbers_page(read_numbers())}
    for name in modules:
        out["%s.md" % name] = reference.module_page(name, dump["modules"][name])
    reference.stale()
    reference.replaced_rows()
    if reference.problems:
        raise declarations.DeclarationError("the reference lacks %d things:\n  %s"
                                            % (len(reference.problems), "\n  ".join(reference.problems)))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--simulator", help="the built host that tells what it registers")
    parser.add_argument("--dump", help="a dump made earlier by tools/apidoc/dump.lua, in place of --simulator")
    parser.add_argument("--write-dump", help="also keep the host's dump in this file")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "api"))
    parser.add_argument("--check", action="store_true", help="compare with --out instead of writing")
    args = parser.parse_args()
    if args.dump:
        with open(args.dump, encoding="utf-8") as f:
            dump = json.load(f)
    elif args.simulator:
        dump = dump_host(args.simulator)
        if args.write_dump:
            with open(args.write_dump, "w", encoding="utf-8") as f:
                json.dump(dump, f)
    else:
        parser.error("give --simulator or --dump")
    try:
        made = pages(dump)
    except declarations.DeclarationError as e:
        print("apidoc: %s" % e)
        return 1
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
