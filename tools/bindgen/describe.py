"""Reads binding descriptions: a module's registration order and its class family files."""
import os
import re

# Argument kinds read by one converter each: kind -> (C++ local type, reader, how the value is passed).
SCALAR_KINDS = {
    "int": ("int", "lua_read_int32", "bind_int({v})"),
    "uint": ("unsigned int", "lua_read_uint32", "{v}"),
    "size_t": ("size_t", "lua_read_size_t", "{v}"),
    "ushort": ("uint16_t", "lua_read_uint16", "{v}"),
    "ubyte": ("uint16_t", "lua_read_ubyte", "static_cast<uint8_t>({v})"),
    "ssize": ("ssize_t", "lua_read_ssize", "{v}"),
    "number": ("double", "bind_read_number", "{v}"),
    "bool": ("bool", "bind_read_bool", "{v}"),
    "string": ("std::string", "lua_read_string", "{v}"),
}
# Engine value records read from and pushed as tables of named fields.
VALUE_KINDS = ["Vec2", "Vec3", "Vec4", "Size", "Rect", "Color3B", "Color4B", "Color4F",
               "BlendFunc", "TTFConfig", "FontDefinition", "Mat4", "AffineTransform",
               "Quaternion", "TexParams", "Value", "ValueMap", "ValueMapIntKey", "ValueVector"]
ARRAY_KINDS = {
    "string array": ("std::vector<std::string>", "lua_read_string_vector", "lua_push_string_vector"),
    "int array": ("std::vector<int>", "lua_read_int_vector", "lua_push_int_vector"),
    "float array": ("std::vector<float>", "lua_read_float_vector", "lua_push_float_vector"),
}
# Lua types that stand for a pointer to an engine value; no registration creates them.
VALUE_POINTER_TYPES = {"Vec2", "Vec3", "Vec4", "Mat4", "Quaternion"}
# Kinds never read from Lua.
OPAQUE_KINDS = {"function", "unconvertible"}
RESULT_WORDS = {"receiver", "number", "bool", "string", "nothing pushed", "none", "new"}

SWITCHES = {
    # message name used in the count error, when it is not <Lua type>:<row>
    "message",
    # binding name used in the conversion and receiver errors, when it is not <prefix>_<Class>_<row>
    "binding",
    # expected count of the count error, when the template's rule gives another number
    "expect",
    # count error format: method, static or static-overloads
    "count-error",
    # C++ expression the row calls in place of the engine function ($self, $1, $2 ... for the arguments)
    "call",
    # value a case passes for a trailing argument the script leaves out: "<position> = <C++ expression>"
    "default",
    # the row function has external linkage so that hand-written rows can call it
    "export",
    # each case's result kind, in case order, for rows whose cases differ in result
    "results",
}
COUNT_ERROR_FORMS = {"method", "static", "static-overloads"}
MODULE_KEYS = {"module", "namespace", "engine-namespace", "binding-prefix", "registrar-prefix", "register-all",
               "receiver", "namespace-of", "function"}


class DescriptionError(Exception):
    """A description that the generator refuses; names the file and the line."""

    def __init__(self, path, line, message):
        super().__init__("%s:%d: %s" % (path, line, message))
        self.path, self.line = path, line


class Kind:
    """One argument or result kind, resolved to its C++ handling."""

    def __init__(self, word, category, cpp=None, reader=None, pusher=None, lua_type=None, pass_as="{v}"):
        self.word, self.category = word, category
        self.cpp, self.reader, self.pusher = cpp, reader, pusher
        self.lua_type, self.pass_as = lua_type, pass_as


class Case:
    def __init__(self, kinds, engine_name, line):
        self.kinds, self.engine_name, self.line = kinds, engine_name, line
        self.result = None

    @property
    def count(self):
        return len(self.kinds)


class Row:
    def __init__(self, name, line):
        self.name, self.line = name, line
        self.kind = "method"  # method, static or constructor
        self.overloads = False
        self.cases = []
        self.result = None
        self.switches = {}
        self.defaults = {}


class ClassDesc:
    def __init__(self, lua_type, path, line):
        self.lua_type, self.path, self.line = lua_type, path, line
        self.engine = None
        self.base = None
        self.rows = []
        # C++ statements the registrar runs after the class's last row
        self.after_rows = []

    @property
    def name(self):
        return self.lua_type.split(".", 1)[1]


class Module:
    def __init__(self, path):
        self.path = path
        # engine-namespace: where the value records and containers live, whatever the module
        self.settings = {"receiver": "checked", "engine-namespace": "cc"}
        self.namespaces = {}  # Lua module name -> C++ namespace
        self.order = []  # [(lua name, engine class, lua base or "", line)]
        self.classes = {}  # lua type -> ClassDesc
        self.files = []  # description files, in name order
        self.functions = []  # module functions: (Lua name, C function), registered after the classes

    def setting(self, key):
        return self.settings[key]

    @property
    def name(self):
        return self.settings["module"]

    def lua_type(self, lua_name):
        return "%s.%s" % (self.name, lua_name)

    def cpp_class(self, lua_type):
        """The C++ class of a Lua type: the engine class of a class this module registers,
        else the type's name in its module's namespace."""
        for lua_name, engine, _, _ in self.order:
            if self.lua_type(lua_name) == lua_type:
                return "%s::%s" % (self.settings["namespace"], engine)
        module, _, cls = lua_type.partition(".")
        ns = self.namespaces.get(module, module)
        return "%s::%s" % (ns, cls)


def _strip(line):
    return line.split("#", 1)[0].rstrip() if not line.lstrip().startswith("|") else line.rstrip()


def read_registration(path):
    module = Module(path)
    seen = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] in MODULE_KEYS:
                if words[0] == "namespace-of":
                    if len(words) != 3:
                        raise DescriptionError(path, number, "namespace-of takes a module and a C++ namespace")
                    module.namespaces[words[1]] = words[2]
                elif words[0] == "function":
                    if len(words) != 3:
                        raise DescriptionError(path, number, "function takes a Lua name and a C function")
                    module.functions.append((words[1], words[2]))
                else:
                    if len(words) != 2:
                        raise DescriptionError(path, number, "%s takes one value" % words[0])
                    module.settings[words[0]] = words[1]
                continue
            if len(words) != 3:
                raise DescriptionError(path, number, "a class line holds a Lua name, an engine class and a Lua base")
            for key in ("module", "namespace", "binding-prefix", "registrar-prefix", "register-all"):
                if key not in module.settings:
                    raise DescriptionError(path, number, "the header lacks '%s' before the first class" % key)
            lua_name, engine, base = words
            base = "" if base == "-" else base
            if lua_name in seen:
                raise DescriptionError(path, number, "class %s is registered twice (first on line %d)" % (lua_name, seen[lua_name]))
            if base:
                bmod, _, bname = base.partition(".")
                if bmod == module.name and bname not in seen:
                    raise DescriptionError(path, number, "class %s is registered before its base %s" % (lua_name, base))
            seen[lua_name] = number
            module.order.append((lua_name, engine, base, number))
    if module.settings["receiver"] not in ("checked", "unchecked"):
        raise DescriptionError(path, 1, "receiver is 'checked' or 'unchecked'")
    module.namespaces.setdefault(module.settings.get("module", ""), module.settings.get("namespace", ""))
    return module


def parse_kind(module, word, path, line):
    word = word.strip()
    if word in SCALAR_KINDS:
        cpp, reader, pass_as = SCALAR_KINDS[word]
        return Kind(word, "scalar", cpp=cpp, reader=reader, pass_as=pass_as)
    if word in VALUE_KINDS:
        ns = module.settings["engine-namespace"]
        return Kind(word, "value", cpp="%s::%s" % (ns, word), reader="lua_read_" + word, pusher="lua_push_" + word)
    if word in ARRAY_KINDS:
        cpp, reader, pusher = ARRAY_KINDS[word]
        return Kind(word, "array", cpp=cpp, reader=reader, pusher=pusher)
    if word in OPAQUE_KINDS:
        return Kind(word, word)
    m = re.fullmatch(r"([a-z][A-Za-z0-9]*)\.([A-Za-z_][A-Za-z0-9_]*)( array)?", word)
    if m:
        lua_type = "%s.%s" % (m.group(1), m.group(2))
        if m.group(3):
            return Kind(word, "object array", cpp=module.cpp_class(lua_type), lua_type=lua_type)
        if m.group(2) in VALUE_POINTER_TYPES and m.group(1) == module.name:
            return Kind(word, "value pointer", cpp="const %s::%s" % (module.settings["engine-namespace"], m.group(2)),
                        lua_type=lua_type)
        return Kind(word, "object", cpp=module.cpp_class(lua_type), lua_type=lua_type)
    raise DescriptionError(path, line, "unknown kind '%s'" % word)


def parse_result(module, word, path, line):
    word = word.strip()
    if word == "the new object":
        word = "new"
    if word in RESULT_WORDS:
        return Kind(word, word)
    kind = parse_kind(module, word, path, line)
    if kind.category in ("function", "unconvertible", "value pointer"):
        raise DescriptionError(path, line, "'%s' is no result kind" % word)
    if kind.category == "scalar" and word not in ("number", "bool", "string"):
        raise DescriptionError(path, line, "unknown result kind '%s' (integers push as number)" % word)
    return kind


def parse_cases(module, text, path, line):
    """'overloads: 1: bool → name; 0' -> (row kind, overloads, [Case])."""
    text = text.strip()
    kind, overloads = "method", False
    m = re.match(r"(static|constructor)\b\s*:?\s*", text)
    if m:
        kind = m.group(1)
        text = text[m.end():]
    m = re.match(r"overloads\s*:\s*", text)
    if m:
        overloads = True
        text = text[m.end():]
    cases = []
    for part in [p.strip() for p in text.split(";")]:
        engine_name = None
        if "→" in part or "->" in part:
            part, _, engine_name = re.split(r"(→|->)", part, maxsplit=1)
            part, engine_name = part.strip(), engine_name.strip()
            if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", engine_name):
                raise DescriptionError(path, line, "bad engine name '%s' after the arrow" % engine_name)
        m = re.fullmatch(r"(\d+)\s*(?::\s*(.*))?", part)
        if not m:
            raise DescriptionError(path, line, "bad case '%s' (write '<count>: kind, kind')" % part)
        count = int(m.group(1))
        words = [w for w in (m.group(2) or "").split(",") if w.strip()]
        if len(words) != count:
            raise DescriptionError(path, line, "case '%s' gives %d kinds for the count %d" % (part, len(words), count))
        cases.append(Case([parse_kind(module, w, path, line) for w in words], engine_name, line))
    if not cases:
        raise DescriptionError(path, line, "a row needs at least one case")
    return kind, overloads, cases


def apply_switch(module, row, key, value, path, line):
    if key not in SWITCHES:
        raise DescriptionError(path, line, "unknown switch '%s' (known: %s)" % (key, ", ".join(sorted(SWITCHES))))
    longest = max(c.count for c in row.cases)
    if key == "default":
        m = re.fullmatch(r"(\d+)\s*=\s*(.+)", value)
        if not m:
            raise DescriptionError(path, line, "default is written '<argument position> = <C++ expression>'")
        if row.overloads:
            raise DescriptionError(path, line, "default belongs to a row with one signature, not to overloads")
        if not 1 <= int(m.group(1)) <= longest:
            raise DescriptionError(path, line, "default names argument %s of a row with %d" % (m.group(1), longest))
        row.defaults[int(m.group(1))] = m.group(2).strip()
        return
    if key == "call":
        for n in re.findall(r"\$(\d+)", value):
            if not 1 <= int(n) <= min(c.count for c in row.cases):
                raise DescriptionError(path, line, "call uses $%s, but a case of %s has fewer arguments" % (n, row.name))
    if key in row.switches:
        raise DescriptionError(path, line, "switch '%s' given twice for row %s" % (key, row.name))
    if key == "expect" and not re.fullmatch(r"-?\d+", value):
        raise DescriptionError(path, line, "expect takes a number")
    if key == "count-error" and value not in COUNT_ERROR_FORMS:
        raise DescriptionError(path, line, "count-error is one of %s" % ", ".join(sorted(COUNT_ERROR_FORMS)))
    if key == "export" and value not in ("", "yes"):
        raise DescriptionError(path, line, "export takes no value")
    if key == "results":
        kinds = [parse_result(module, w, path, line) for w in value.split(";")]
        if len(kinds) != len(row.cases):
            raise DescriptionError(path, line, "results gives %d kinds for %d cases" % (len(kinds), len(row.cases)))
        for case, kind in zip(row.cases, kinds):
            case.result = kind
    row.switches[key] = value


def read_family(module, path):
    classes = []
    current = None
    row = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = _strip(raw)
            if not line.strip():
                continue
            stripped = line.strip()
            if stripped.startswith("|"):
                if current is None:
                    raise DescriptionError(path, number, "a row stands outside a class block")
                cells = [c.strip() for c in stripped.strip("|").split("|")]
                if len(cells) != 3:
                    raise DescriptionError(path, number, "a row has three cells: name, cases, result")
                name, cases_text, result_text = cells
                if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
                    raise DescriptionError(path, number, "bad row name '%s'" % name)
                if any(r.name == name for r in current.rows):
                    raise DescriptionError(path, number, "duplicate row %s in %s" % (name, current.lua_type))
                row = Row(name, number)
                row.kind, row.overloads, row.cases = parse_cases(module, cases_text, path, number)
                row.result = parse_result(module, result_text, path, number)
                if row.kind == "constructor" and (name != "new" or row.result.word != "new"):
                    raise DescriptionError(path, number, "only the row 'new' is a constructor, and it gives the new object")
                if row.result.word == "new" and row.kind != "constructor":
                    raise DescriptionError(path, number, "'new' is the result of the constructor row only")
                current.rows.append(row)
                continue
            if stripped.startswith("- "):
                if row is None:
                    raise DescriptionError(path, number, "a switch stands before any row")
                key, _, value = stripped[2:].partition(":")
                apply_switch(module, row, key.strip(), value.strip(), path, number)
                continue
            words = stripped.split(None, 1)
            if words[0] == "class" and len(words) == 2:
                lua_type = words[1].strip()
                if lua_type in module.classes or any(c.lua_type == lua_type for c in classes):
                    raise DescriptionError(path, number, "class %s is described twice" % lua_type)
                current = ClassDesc(lua_type, path, number)
                classes.append(current)
                row = None
                continue
            if words[0] in ("engine", "base") and len(words) == 2 and current is not None:
                if current.rows:
                    raise DescriptionError(path, number, "'%s' belongs before the rows of %s" % (words[0], current.lua_type))
                setattr(current, words[0], "" if words[1].strip() == "-" else words[1].strip())
                continue
            if words[0] == "after-rows:" and len(words) == 2 and current is not None:
                current.after_rows.append(words[1].strip())
                continue
            raise DescriptionError(path, number, "cannot read '%s'" % stripped)
    return classes


def check_against_order(module, cls):
    for lua_name, engine, base, _ in module.order:
        if module.lua_type(lua_name) == cls.lua_type:
            if cls.engine is not None and cls.engine != engine:
                raise DescriptionError(cls.path, cls.line, "%s: engine class %s, the registration says %s" % (cls.lua_type, cls.engine, engine))
            if cls.base is not None and cls.base != base:
                raise DescriptionError(cls.path, cls.line, "%s: Lua base '%s', the registration says '%s'" % (cls.lua_type, cls.base, base))
            return
    raise DescriptionError(cls.path, cls.line, "class %s is not in the registration order of module %s" % (cls.lua_type, module.name))


def read_module(directory, order_file="registration.order", extension=".bind"):
    module = read_registration(os.path.join(directory, order_file))
    for name in sorted(os.listdir(directory)):
        if not name.endswith(extension):
            continue
        path = os.path.join(directory, name)
        module.files.append(path)
        for cls in read_family(module, path):
            check_against_order(module, cls)
            if cls.lua_type in module.classes:
                other = module.classes[cls.lua_type]
                raise DescriptionError(path, cls.line, "class %s is described twice (also %s:%d)" % (cls.lua_type, other.path, other.line))
            module.classes[cls.lua_type] = cls
    return module
