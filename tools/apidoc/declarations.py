"""The reference's own lines beside the code: declarations of hand-written rows in the C++ that
registers them, and argument names and meanings of generated rows and classes in the binding
descriptions.

In C++ (bindings/manual, host, net, modules, bridge), directly above a row's function or its
registration:

    // @lua [static] cc.Sprite:create(file: string[, rect: Rect]) -> cc.Sprite
    // @lua static cc.Sprite:create(info: cc.PolygonInfo) -> cc.Sprite
    // @does A sprite of the image file, of a rectangle of it, or of a polygon; nil when the
    //    image cannot be read.
    // @calls (for a row that takes a function) what the function receives and what its
    //    return value does.
    // @class MYLog The hourly log files (a class the generator does not describe).

One @lua line per form a row accepts; the owner is a Lua type ("cc.Sprite"), a module or a table
of functions ("cc.utils", "gl") or nothing for a global function. Arguments are written
`name: kind`, optional ones in brackets, "..." for more. A line whose comment text starts with
two or more blanks continues the tag above it.

In a binding description (bindings/<unit>/*.bind), directly above a row or a class line, and in
registration.order above a class line:

    #@ [x, y] Moves the node to (x, y) in its parent's space.
    #@ [position; x, y] ... (names for each written case, in order, when they differ)
    #@ The scene-graph node: ...   (above "class cc.Node": the class's line of meaning)
"""
import os
import re

# Folders whose C++ registers rows, functions or globals for scripts.
SOURCE_FOLDERS = ("bindings/manual", "host", "net", "modules", "bridge", "runtime")

DECLARATION = re.compile(
    r"^(?P<static>static\s+)?(?:(?P<owner>[A-Za-z_][\w]*(?:\.[A-Za-z_][\w]*)?)(?P<sep>[:.]))?(?P<name>[A-Za-z_]\w*)"
    r"\((?P<args>.*)\)\s*(?:->|→)\s*(?P<result>\S.*)$")
TAG = re.compile(r"^\s*//\s?@(lua|does|calls|class)\b\s*(.*)$")
CONTINUATION = re.compile(r"^\s*//\s{2,}(\S.*)$")


class DeclarationError(Exception):
    pass


class Declaration:
    """Everything declared for one row, function or global: its forms, meaning and callback."""

    def __init__(self, owner, name, sep):
        self.owner, self.name, self.sep = owner, name, sep
        self.forms = []        # (static, args text, result text)
        self.does = ""
        self.calls = ""
        self.places = []       # "file:line" of each @lua line

    @property
    def key(self):
        return (self.owner or "", self.name)

    def takes_function(self):
        return any(re.search(r":\s*function\b", args) for _, args, _ in self.forms)

    def is_static(self):
        return all(static for static, _, _ in self.forms)


def split_arguments(text):
    """Top-level arguments of an argument text (brackets and parentheses nest)."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current)
    return [p.strip().strip("[]").strip() for p in parts]


def check_arguments(args, where):
    """Every argument reads `name: kind` (or "..."); brackets balance."""
    if args.count("[") != args.count("]") or args.count("(") != args.count(")"):
        raise DeclarationError("%s: unbalanced brackets in (%s)" % (where, args))
    for arg in split_arguments(args.replace("[", "").replace("]", "")):
        if arg == "..." or re.fullmatch(r"[A-Za-z_]\w*\s*:\s*\S.*", arg):
            continue
        raise DeclarationError("%s: the argument '%s' is not written 'name: kind'" % (where, arg))


def read_cpp(root):
    """(declarations by key, class meanings by Lua type) from the C++ under SOURCE_FOLDERS."""
    declarations, classes = {}, {}
    for folder in SOURCE_FOLDERS:
        base = os.path.join(root, folder)
        for directory, _, names in sorted(os.walk(base)):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    read_cpp_file(os.path.join(directory, name), root, declarations, classes)
    return declarations, classes


def read_cpp_file(path, root, declarations, classes):
    rel = os.path.relpath(path, root)
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    current = None   # the Declaration the last tag belongs to
    target = None    # (object, attribute) that a continuation line extends
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (rel, number)
        tag = TAG.match(line)
        if not tag:
            more = CONTINUATION.match(line)
            if more and target is not None:
                obj, attribute = target
                if isinstance(obj, dict):
                    obj[attribute] += " " + more.group(1).strip()
                else:
                    setattr(obj, attribute, getattr(obj, attribute) + " " + more.group(1).strip())
                continue
            target = None
            if not line.strip().startswith("//"):
                current = None
            continue
        word, text = tag.group(1), tag.group(2).strip()
        if word == "lua":
            m = DECLARATION.match(text)
            if not m:
                raise DeclarationError("%s: cannot read the declaration '%s'" % (where, text))
            check_arguments(m.group("args"), where)
            key = (m.group("owner") or "", m.group("name"))
            decl = declarations.get(key)
            if decl is None:
                decl = declarations[key] = Declaration(m.group("owner"), m.group("name"), m.group("sep") or "")
            decl.forms.append((bool(m.group("static")), m.group("args").strip(), m.group("result").strip()))
            decl.places.append(where)
            current, target = decl, None
        elif word == "class":
            m = re.match(r"([A-Za-z_][\w]*(?:\.[A-Za-z_]\w*)?)\s+(\S.*)$", text)
            if not m:
                raise DeclarationError("%s: '@class' wants a Lua type and a line of meaning" % where)
            if m.group(1) in classes:
                raise DeclarationError("%s: class %s has a line of meaning already" % (where, m.group(1)))
            classes[m.group(1)] = m.group(2)
            target = (classes, m.group(1))
        else:
            if current is None:
                raise DeclarationError("%s: '@%s' stands below no '@lua' declaration" % (where, word))
            if getattr(current, word):
                current.__dict__[word] += " " + text
            else:
                setattr(current, word, text)
            target = (current, word)


# ---- binding descriptions ----

NOTE = re.compile(r"^\s*#@\s?(.*)$")


def parse_note(text):
    """'[a, b; c] meaning' -> ([[a, b], [c]], 'meaning'); names are optional."""
    m = re.match(r"^\[([^\]]*)\]\s*(.*)$", text)
    if not m:
        return None, text.strip()
    cases = [[n.strip() for n in case.split(",") if n.strip()] for case in m.group(1).split(";")]
    return cases, m.group(2).strip()


def read_description_notes(path):
    """{('class', type) or ('row', type, name): (names, meaning, line)} from one .bind file, or
    {('class', name): ...} from a registration.order (its class lines are '<Name> <engine> <base>')."""
    notes = {}
    pending = None
    current_class = None
    order = os.path.basename(path) == "registration.order"
    module = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            note = NOTE.match(raw)
            if note:
                names, meaning = parse_note(note.group(1))
                if pending:
                    pending = (pending[0] or names, (pending[1] + " " + meaning).strip(), pending[2])
                else:
                    pending = (names, meaning, number)
                continue
            stripped = raw.strip()
            if not stripped or (stripped.startswith("#") and not stripped.startswith("|")):
                continue
            key = None
            if order:
                words = stripped.split("#", 1)[0].split()
                if words and words[0] == "module" and len(words) > 1:
                    module = words[1]
                elif len(words) >= 3 and re.fullmatch(r"[A-Z]\w*", words[0]) and module:
                    key = ("class", "%s.%s" % (module, words[0]))
            elif stripped.startswith("class "):
                current_class = stripped.split()[1]
                key = ("class", current_class)
            elif stripped.startswith("|") and current_class:
                key = ("row", current_class, stripped.strip("|").split("|")[0].strip())
            if pending:
                if key is None:
                    raise DeclarationError("%s:%d: a '#@' note stands above no class or row" % (path, pending[2]))
                notes[key] = pending
                pending = None
    if pending:
        raise DeclarationError("%s:%d: a '#@' note stands above no class or row" % (path, pending[2]))
    return notes


def binding_units(root):
    """The folders of the binding units (bindings/<unit> with a registration.order)."""
    bindings = os.path.join(root, "bindings")
    for unit in sorted(os.listdir(bindings)):
        folder = os.path.join(bindings, unit)
        if os.path.isfile(os.path.join(folder, "registration.order")):
            yield folder


def read_all_description_notes(root):
    notes = {}
    for folder in binding_units(root):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".bind") or name == "registration.order":
                path = os.path.join(folder, name)
                for key, value in read_description_notes(path).items():
                    if key in notes:
                        raise DeclarationError("%s:%d: %s has a note already" % (path, value[2], " ".join(key[1:])))
                    notes[key] = (value[0], value[1], "%s:%d" % (os.path.relpath(path, root), value[2]))
    return notes
