"""Reads binding descriptions: a unit's registration order and its class family files."""
import os
import re

import records

# Argument kinds read by one converter each: kind -> (C++ local type, reader, how the value is passed).
SCALAR_KINDS = {
    "int": ("int", "bind_read_int", "bind_int({v})"),
    "uint": ("unsigned int", "bind_read_uint32", "{v}"),
    "size_t": ("size_t", "bind_read_size_t", "{v}"),
    "ushort": ("uint16_t", "bind_read_uint16", "{v}"),
    "ubyte": ("uint16_t", "bind_read_ubyte", "static_cast<uint8_t>({v})"),
    "ssize": ("ssize_t", "bind_read_ssize", "{v}"),
    "long": ("long", "bind_read_long", "{v}"),
    "number": ("double", "bind_read_number", "{v}"),
    "bool": ("bool", "bind_read_bool", "{v}"),
    "string": ("std::string", "bind_read_string", "{v}"),
    # A const char* parameter: the string's characters; "or nil" passes nil as a null pointer.
    "const char*": ("std::string", "bind_read_string", "{v}.c_str()"),
    "const char* or nil": ("std::string", "bind_read_string", "(lua_isnil(L, {i}) ? nullptr : {v}.c_str())"),
    # A script function kept under a new handler id (lua_ref_function): the engine receives the
    # id, 0 for a value that is no function.
    "handler": ("int", "bind_read_handler", "{v}"),
}
# The argument kinds of the checks-first template and the tolua++ test of each.
CHECKS_FIRST_KINDS = {
    "string": "tolua_isstring(L, {i}, 0, &err)",
    "const char*": "tolua_isstring(L, {i}, 0, &err)",
    "number": "tolua_isnumber(L, {i}, 0, &err)",
    "int": "tolua_isnumber(L, {i}, 0, &err)",
    "bool": "tolua_isboolean(L, {i}, 0, &err)",
    "handler": "bind_is_function(L, {i}, &err)",
}
CLASS_TEMPLATES = {"count-and-convert", "checks-first"}
# Engine value records (word, C++ type, reader and pusher) come from the field tables of the
# *.records files: the bridge's (BRIDGE_RECORDS) and the unit's own.
BRIDGE_RECORDS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bridge",
                                               "ValueRecords.records"))
# Engine containers converted entry by entry: kind -> (C++ type in the engine namespace, reader, pusher).
VALUE_CONTAINERS = {
    "Value": ("Value", "lua_read_Value", "lua_push_Value"),
    "ValueMap": ("ValueMap", "lua_read_ValueMap", "lua_push_ValueMap"),
    "ValueMapIntKey": ("ValueMapIntKey", "lua_read_ValueMapIntKey", "lua_push_ValueMapIntKey"),
    "ValueVector": ("ValueVector", "lua_read_ValueVector", "lua_push_ValueVector"),
}
ARRAY_KINDS = {
    "string array": ("std::vector<std::string>", "lua_read_string_vector", "lua_push_string_vector"),
    "int array": ("std::vector<int>", "lua_read_int_vector", "lua_push_int_vector"),
    "float array": ("std::vector<float>", "lua_read_float_vector", "lua_push_float_vector"),
    "string map": ("std::map<std::string, std::string>", "lua_read_string_map", "lua_push_string_map"),
}
# Lua types that stand for a pointer to an engine value; no registration creates them.
VALUE_POINTER_TYPES = {"Vec2", "Vec3", "Vec4", "Mat4", "Quaternion"}
# Kinds never read from Lua.
OPAQUE_KINDS = {"function", "unconvertible"}
RESULT_WORDS = {"receiver", "number", "bool", "string", "nothing pushed", "no result", "none", "new"}

# Switches under a row. A key followed by a case number ("call 2:") applies to that case only.
SWITCHES = {
    # message name used in the count error, when it is not <Lua type>:<row>
    "message",
    # binding name used in the conversion and receiver errors, when it is not <prefix>_<Class>_<row>
    "binding",
    # expected count of the count error, when the unit's count rule gives another number
    "expect",
    # count error format: method, static or static-overloads
    "count-error",
    # C++ expression the row calls in place of the engine function ($self, $1, $2 ... for the arguments)
    "call",
    # value the wrapper passes for an argument the script leaves out: "<position> = <C++ expression>"
    "default",
    # the row function has external linkage so that hand-written rows can call it
    "export",
    # the row is the named hand-written function (external, defined by a hand-written file):
    # it is registered in the row's place and no wrapper is generated for it
    "hand-written",
    # each case's result kind, in case order, for rows whose cases differ in result
    "results",
    # "silent": a wrong count or a failed conversion calls nothing and returns no value;
    # "conversion-silent": only a failed conversion does so (a wrong count still raises)
    "failure",
    # the row's function is registered a second time under this name, right after the row
    "alias",
    # "lua": the constructor's object belongs to its Lua value (a plain userdata whose collection
    # runs the class's collector), even for an engine object; "script": a static row's new object
    # that nothing owns yet, which the script may hand to its Lua value (tolua.takeownership)
    "ownership",
    # checks-first rows: "refused" tests that nothing follows the last argument
    "extra-arguments",
    # for a "nothing pushed" row whose call pushes the result itself: what it pushes, in the
    # words of the API pages ("table or nil"); the generated code does not change
    "pushed",
}
PER_CASE_SWITCHES = {"call", "default"}
COUNT_ERROR_FORMS = {"method", "static", "static-overloads"}
COUNT_RULES = {"last-case", "smallest-of-last"}
TEXT_RULES = {"lua-names", "engine-names"}
MODULE_KEYS = {"module", "unit", "namespace", "engine-namespace", "binding-prefix", "registrar-prefix", "register-all",
               "receiver", "receiver-test", "namespace-of", "function", "import", "unregistered", "opaque", "count-rule",
               "texts"}
RECEIVER_TESTS = {"first", "at-call"}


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
    """One accepted argument count of one engine signature."""

    def __init__(self, kinds, engine_name, line, written, at_least=False):
        self.kinds, self.engine_name, self.line = kinds, engine_name, line
        self.written = written  # number of the signature as written (1, 2, ...)
        self.at_least = at_least  # accepts this count or more; the rest is not read
        self.full = len(kinds)  # full count of the case's signature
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
        self.defaults = {}  # (written case or 0 for all, position) -> C++ expression
        self.calls = {}  # written case -> C++ expression

    @property
    def written_count(self):
        return max(c.written for c in self.cases)

    def defaults_of(self, case):
        out = {p: e for (w, p), e in self.defaults.items() if w == 0}
        out.update({p: e for (w, p), e in self.defaults.items() if w == case.written})
        return out

    def call_of(self, case):
        return self.calls.get(case.written, self.calls.get(0))


class Field:
    """A public data member of the engine class that scripts read (and write) as obj.name."""

    def __init__(self, name, kind, read_only, line):
        self.name, self.kind, self.read_only, self.line = name, kind, read_only, line


def parse_field(module, cls, text, path, line):
    """'x: number' or 'name: string, read-only' -> a Field of the class."""
    m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)\s*:\s*(.+?)(\s*,\s*read-only)?", text.strip())
    if not m:
        raise DescriptionError(path, line, "a field is written 'field <member>: <kind>' (', read-only' after the kind"
                                           " for one that scripts cannot set)")
    name = m.group(1)
    kind = parse_arg_kind(module, m.group(2), path, line)
    if not (kind.category == "scalar" and not kind.word.startswith("const char*")
            or kind.category == "value" and kind.reader and kind.pusher):
        raise DescriptionError(path, line, "field %s: a field holds a number, integer, bool, string or value record,"
                                           " not '%s'" % (name, kind.word))
    if any(f.name == name for f in cls.fields):
        raise DescriptionError(path, line, "field %s is described twice in %s" % (name, cls.lua_type))
    return Field(name, kind, bool(m.group(3)), line)


class ClassDesc:
    def __init__(self, lua_type, path, line):
        self.lua_type, self.path, self.line = lua_type, path, line
        self.engine = None
        self.base = None
        self.rows = []
        self.stated_rows = None  # the count the block states ("rows N" or "no rows")
        # C++ statements the registrar runs after the class's last row
        self.after_rows = []
        # public data members read and written as Lua fields (tolua++ variables)
        self.fields = []
        # the row template: count-and-convert (the generator's) or checks-first (tolua++'s)
        self.template = "count-and-convert"
        self.binding_prefix = None  # the prefix of the class's binding names, when not the unit's
        self.collector = None  # the C function tolua++ runs when a Lua-owned object is collected
        self.type_maps = True  # whether the registration enters the class in the two type-name maps

    @property
    def name(self):
        return self.lua_type.split(".", 1)[-1]


_bridge_records = None


def bridge_records():
    """The bridge's value records, which every unit knows (read once)."""
    global _bridge_records
    if _bridge_records is None:
        try:
            _, found = records.load_records([BRIDGE_RECORDS])
            records.check_records(found)
        except records.RecordError as e:
            raise DescriptionError(e.path, e.line, e.message) from None
        _bridge_records = found
    return _bridge_records


class Module:
    """One binding unit: the classes it registers into its Lua module, and what it names of others."""

    def __init__(self, path):
        self.path = path
        # engine-namespace: where the value records and containers live, whatever the module
        self.settings = {"receiver": "checked", "receiver-test": "first", "engine-namespace": "cc",
                         "count-rule": "last-case", "texts": "lua-names"}
        self.namespaces = {}  # Lua module name -> C++ namespace
        self.order = []  # [(lua name, engine class, lua base or "", line)]
        self.no_rows = set()  # Lua names the order marks "no rows"
        self.imports = {}  # Lua type registered by another unit -> C++ class
        self.unregistered = set()  # Lua types that no registration creates
        self.opaque = {}  # opaque Lua type name -> C++ type
        self.classes = {}  # lua type -> ClassDesc
        self.files = []  # description files, in name order
        self.functions = []  # module functions: (Lua name, C function), registered after the classes
        # record word -> records.Record: the bridge's, and the unit's own once read_module reads them
        self.records = dict(bridge_records())
        self.record_files = []  # the unit's own *.records files

    def setting(self, key):
        return self.settings[key]

    @property
    def name(self):
        return self.settings["module"]

    @property
    def unit(self):
        return self.settings.get("unit", self.name)

    @property
    def is_global(self):
        """A unit whose classes stand in the globals table under their own names ("module -")."""
        return self.name == "-"

    def lua_type(self, lua_name):
        return lua_name if self.is_global else "%s.%s" % (self.name, lua_name)

    def engine_cpp(self, engine):
        return engine if "::" in engine else "%s::%s" % (self.settings["namespace"], engine)

    def registers(self, lua_type):
        return any(self.lua_type(n) == lua_type for n, _, _, _ in self.order)

    def cpp_class(self, lua_type):
        """The C++ class of a Lua type: the engine class of a class this unit registers or
        imports, else the type's name in its module's namespace."""
        for lua_name, engine, _, _ in self.order:
            if self.lua_type(lua_name) == lua_type:
                return self.engine_cpp(engine)
        if lua_type in self.imports:
            return self.engine_cpp(self.imports[lua_type])
        module, _, cls = lua_type.partition(".")
        ns = self.namespaces.get(module, module)
        return "%s::%s" % (ns, cls)


def _strip(line):
    return line.split("#", 1)[0].rstrip() if not line.lstrip().startswith("|") else line.rstrip()


LUA_TYPE = r"[a-z][A-Za-z0-9]*\.[A-Za-z_][A-Za-z0-9_]*"


def read_header_line(module, words, path, number):
    key = words[0]
    if key == "namespace-of":
        if len(words) != 3:
            raise DescriptionError(path, number, "namespace-of takes a module and a C++ namespace")
        module.namespaces[words[1]] = words[2]
    elif key == "function":
        if len(words) != 3:
            raise DescriptionError(path, number, "function takes a Lua name and a C function")
        module.functions.append((words[1], words[2]))
    elif key == "import":
        if len(words) != 3 or not re.fullmatch(LUA_TYPE, words[1]):
            raise DescriptionError(path, number, "import takes a Lua type (module.Class) and its C++ class")
        module.imports[words[1]] = words[2]
    elif key == "unregistered":
        if len(words) != 2 or not re.fullmatch(LUA_TYPE, words[1]):
            raise DescriptionError(path, number, "unregistered takes one Lua type (module.Class)")
        module.unregistered.add(words[1])
    elif key == "opaque":
        m = re.fullmatch(r'opaque\s+"([^"]+)"\s+(\S+)', " ".join(words))
        if not m:
            raise DescriptionError(path, number, 'opaque takes a quoted Lua type name and a C++ type: opaque "btRigidBody" btRigidBody')
        module.opaque[m.group(1)] = m.group(2)
    else:
        if len(words) != 2:
            raise DescriptionError(path, number, "%s takes one value" % key)
        module.settings[key] = words[1]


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
                if module.order:
                    raise DescriptionError(path, number, "header line '%s' stands after the first class" % words[0])
                read_header_line(module, words, path, number)
                continue
            no_rows = words[3:] == ["no", "rows"]
            if no_rows:
                words = words[:3]
            if len(words) != 3:
                raise DescriptionError(path, number, "a class line holds a Lua name, an engine class, a Lua base and"
                                                     " perhaps 'no rows' (unknown header key '%s'?)" % words[0])
            for key in ("module", "namespace", "binding-prefix", "registrar-prefix", "register-all"):
                if key not in module.settings:
                    raise DescriptionError(path, number, "the header lacks '%s' before the first class" % key)
            lua_name, engine, base = words
            base = "" if base == "-" else base
            if lua_name in seen:
                raise DescriptionError(path, number, "class %s is registered twice (first on line %d)" % (lua_name, seen[lua_name]))
            if base and base not in module.imports and base not in module.unregistered:
                bmod, _, bname = base.partition(".")
                if bmod == module.name and bname not in seen:
                    raise DescriptionError(path, number, "class %s is registered before its base %s (a base another unit"
                                                         " registers is imported: 'import %s <C++ class>'; one that nobody"
                                                         " registers is 'unregistered %s')" % (lua_name, base, base, base))
            seen[lua_name] = number
            module.order.append((lua_name, engine, base, number))
            if no_rows:
                module.no_rows.add(lua_name)
    for key, allowed in (("receiver", ("checked", "unchecked", "tolua")), ("receiver-test", RECEIVER_TESTS),
                         ("count-rule", COUNT_RULES), ("texts", TEXT_RULES)):
        if module.settings[key] not in allowed:
            raise DescriptionError(path, 1, "%s is one of %s" % (key, ", ".join(sorted(allowed))))
    module.namespaces.setdefault(module.settings.get("module", ""), module.settings.get("namespace", ""))
    return module


def parse_kind(module, word, path, line):
    word = word.strip()
    cast = None
    m = re.fullmatch(r"(.+?)\s+as\s+(\S.*)", word)
    if m:
        word, cast = m.group(1).strip(), m.group(2).strip()
    kind = _parse_plain_kind(module, word, path, line)
    if cast:
        if kind.category in ("function", "unconvertible"):
            raise DescriptionError(path, line, "'%s' is never read, so it takes no cast" % word)
        kind.pass_as = "static_cast<%s>(%s)" % (cast, kind.pass_as)
        kind.word += " as " + cast
    return kind


def _parse_plain_kind(module, word, path, line):
    if word in SCALAR_KINDS:
        cpp, reader, pass_as = SCALAR_KINDS[word]
        return Kind(word, "scalar", cpp=cpp, reader=reader, pass_as=pass_as)
    if word in module.records:
        rec = module.records[word]
        return Kind(word, "value", cpp=rec.cpp, reader=rec.reader, pusher=rec.pusher)
    if word in VALUE_CONTAINERS:
        cpp, reader, pusher = VALUE_CONTAINERS[word]
        ns = module.settings["engine-namespace"]
        return Kind(word, "value", cpp="%s::%s" % (ns, cpp), reader=reader, pusher=pusher)
    if word in ARRAY_KINDS:
        cpp, reader, pusher = ARRAY_KINDS[word]
        return Kind(word, "array", cpp=cpp, reader=reader, pusher=pusher)
    if word in OPAQUE_KINDS:
        return Kind(word, word)
    if module.is_global and module.registers(word):
        return Kind(word, "object", cpp=module.cpp_class(word), lua_type=word)
    m = re.fullmatch(r'"([^"]+)"', word)
    if m:
        if m.group(1) not in module.opaque:
            raise DescriptionError(path, line, "opaque type %s is not declared in the header (opaque %s <C++ type>)" % (word, word))
        return Kind(word, "object", cpp=module.opaque[m.group(1)], lua_type=m.group(1))
    m = re.fullmatch(r"(%s)( array| map| writable)?" % LUA_TYPE, word)
    if m:
        lua_type = m.group(1)
        mod, _, cls = lua_type.partition(".")
        if m.group(2) == " array":
            return Kind(word, "object array", cpp=module.cpp_class(lua_type), lua_type=lua_type)
        if m.group(2) == " map":
            return Kind(word, "object map", cpp=module.cpp_class(lua_type), lua_type=lua_type)
        if cls in VALUE_POINTER_TYPES and mod == "cc":
            const = "" if m.group(2) == " writable" else "const "
            return Kind(word, "value pointer", cpp="%s%s::%s" % (const, module.settings["engine-namespace"], cls),
                        lua_type=lua_type)
        if m.group(2) == " writable":
            raise DescriptionError(path, line, "only the pointers to values (cc.Vec2, cc.Vec3 ...) are writable")
        return Kind(word, "object", cpp=module.cpp_class(lua_type), lua_type=lua_type)
    raise DescriptionError(path, line, "unknown kind '%s'" % word)


def parse_arg_kind(module, word, path, line):
    kind = parse_kind(module, word, path, line)
    if kind.category == "value" and not kind.reader or kind.category == "object map":
        raise DescriptionError(path, line, "'%s' is a result kind only: nothing reads it from Lua" % word)
    return kind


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
    if kind.category == "value" and not kind.pusher:
        raise DescriptionError(path, line, "'%s' is an argument kind only: nothing pushes it" % word)
    return kind


def _split_kinds(text):
    """Kinds separated by commas; a quoted opaque type name may hold commas of its own."""
    return [w.strip() for w in re.findall(r'(?:"[^"]*"|[^,"])+', text) if w.strip()]


def parse_signature(module, part, path, line, written):
    """'(Size[, cc.Node], ...)' -> the cases of one signature, one per accepted count."""
    m = re.fullmatch(r"\((.*)\)", part)
    inner = m.group(1).strip()
    at_least = False
    if re.search(r"(^|,)\s*\.\.\.$", inner):
        at_least = True
        inner = re.sub(r",?\s*\.\.\.$", "", inner).strip()
    required, optional = inner, ""
    if "[" in inner or "]" in inner:
        i = inner.find("[")
        if i < 0 or not inner.endswith("]") or inner.count("[") != 1 or inner.count("]") != 1:
            raise DescriptionError(path, line, "bad optional tail in '%s' (write '(a, b[, c, d])')" % part)
        required, optional = inner[:i], inner[i + 1:-1].strip()
        if required.strip() and not optional.startswith(","):
            raise DescriptionError(path, line, "an optional tail after arguments begins with a comma: '(a[, b])'")
        optional = optional.lstrip(",")
    req = [parse_arg_kind(module, w, path, line) for w in _split_kinds(required)]
    opt = [parse_arg_kind(module, w, path, line) for w in _split_kinds(optional)]
    full = req + opt
    cases = []
    for n in range(len(req), len(full) + 1):
        case = Case(full[:n], None, line, written, at_least=at_least and n == len(full))
        case.full = len(full)
        cases.append(case)
    return cases


def parse_cases(module, text, path, line):
    """'overloads: 1: bool → name; 0' or '(number, bool) | (number)' -> (row kind, overloads, [Case])."""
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
    parts = [p.strip() for p in re.split(r";|\|", text)]
    if "|" in text:
        overloads = True
    cases = []
    for written, part in enumerate(parts, 1):
        engine_name = None
        if "→" in part or "->" in part:
            part, _, engine_name = re.split(r"(→|->)", part, maxsplit=1)
            part, engine_name = part.strip(), engine_name.strip()
            if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", engine_name):
                raise DescriptionError(path, line, "bad engine name '%s' after the arrow" % engine_name)
        if part.startswith("("):
            if not part.endswith(")"):
                raise DescriptionError(path, line, "bad signature '%s' (write '(kind, kind[, kind])')" % part)
            group = parse_signature(module, part, path, line, written)
        else:
            m = re.fullmatch(r"(\d+)(\+?)\s*(?::\s*(.*))?", part)
            if not m:
                raise DescriptionError(path, line, "bad case '%s' (write '<count>: kind, kind' or '(kind, kind[, kind])')" % part)
            count = int(m.group(1))
            words = _split_kinds(m.group(3) or "")
            if len(words) != count:
                raise DescriptionError(path, line, "case '%s' gives %d kinds for the count %d" % (part, len(words), count))
            group = [Case([parse_arg_kind(module, w, path, line) for w in words], None, line, written,
                          at_least=bool(m.group(2)))]
        for case in group:
            case.engine_name = engine_name
        cases.extend(group)
    if not cases:
        raise DescriptionError(path, line, "a row needs at least one case")
    if not overloads:
        # The counts of one signature: its full count is the longest.
        longest = max(c.count for c in cases)
        for case in cases:
            case.full = longest
    seen = {}
    for case in cases:
        if not overloads and case.count in seen:
            raise DescriptionError(path, line, "one signature accepts the count %d twice (engine overloads are"
                                               " written 'overloads:' or '(a) | (b)')" % case.count)
        seen[case.count] = case
    return kind, overloads, cases


def apply_switch(module, row, key, value, path, line):
    case_no = 0
    m = re.fullmatch(r"([a-z-]+)\s+(\d+)", key)
    if m:
        key, case_no = m.group(1), int(m.group(2))
        if key not in PER_CASE_SWITCHES:
            raise DescriptionError(path, line, "only %s take a case number" % " and ".join(sorted(PER_CASE_SWITCHES)))
        if not 1 <= case_no <= row.written_count:
            raise DescriptionError(path, line, "%s names case %d of a row with %d" % (key, case_no, row.written_count))
    if key not in SWITCHES:
        raise DescriptionError(path, line, "unknown switch '%s' (known: %s)" % (key, ", ".join(sorted(SWITCHES))))
    cases = [c for c in row.cases if case_no in (0, c.written)]
    if key == "default":
        m = re.fullmatch(r"(\d+)\s*=\s*(.+)", value)
        if not m:
            raise DescriptionError(path, line, "default is written '<argument position> = <C++ expression>'")
        pos = int(m.group(1))
        if pos < 1:
            raise DescriptionError(path, line, "default names argument %d; arguments count from 1" % pos)
        if (case_no, pos) in row.defaults:
            raise DescriptionError(path, line, "default for argument %d given twice" % pos)
        if all(pos <= c.count for c in cases):
            raise DescriptionError(path, line, "default for argument %d is never used: every case reads it" % pos)
        row.defaults[(case_no, pos)] = m.group(2).strip()
        return
    if key == "call":
        if case_no in row.calls:
            raise DescriptionError(path, line, "switch 'call' given twice for this case of row %s" % row.name)
        row.calls[case_no] = value
        return
    if key in row.switches:
        raise DescriptionError(path, line, "switch '%s' given twice for row %s" % (key, row.name))
    if key == "expect" and not re.fullmatch(r"-?\d+", value):
        raise DescriptionError(path, line, "expect takes a number")
    if key == "count-error" and value not in COUNT_ERROR_FORMS:
        raise DescriptionError(path, line, "count-error is one of %s" % ", ".join(sorted(COUNT_ERROR_FORMS)))
    if key == "failure" and value not in ("silent", "conversion-silent"):
        raise DescriptionError(path, line, "failure takes 'silent' or 'conversion-silent'")
    if key == "alias" and not re.fullmatch(r"\.?[A-Za-z_][A-Za-z0-9_]*", value):
        raise DescriptionError(path, line, "alias takes the second name of the row")
    if key == "ownership" and not ((value == "lua" and row.kind == "constructor") or
                                   (value == "script" and row.kind == "static")):
        raise DescriptionError(path, line, "ownership takes 'lua', for the constructor row, or 'script', for a static row")
    if key == "extra-arguments" and value != "refused":
        raise DescriptionError(path, line, "extra-arguments takes 'refused'")
    if key == "export" and value not in ("", "yes"):
        raise DescriptionError(path, line, "export takes no value")
    if key == "hand-written" and not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", value):
        raise DescriptionError(path, line, "hand-written names the C function of the row")
    if key == "results":
        kinds = [parse_result(module, w, path, line) for w in value.split(";")]
        if len(kinds) not in (len(row.cases), row.written_count):
            raise DescriptionError(path, line, "results gives %d kinds for %d cases" % (len(kinds), row.written_count))
        for case in row.cases:
            case.result = kinds[row.cases.index(case)] if len(kinds) == len(row.cases) else kinds[case.written - 1]
    row.switches[key] = value


def check_row(row, path):
    """What can only be judged once all the row's switches are read."""
    for case in row.cases:
        defaults = row.defaults_of(case)
        call = row.call_of(case)
        beyond = sorted(p for p in defaults if p > case.count)
        # Positions after the case's count are passed in order: a gap would shift the later ones left.
        for want, pos in enumerate(beyond, case.count + 1):
            if pos != want:
                raise DescriptionError(path, row.line, "row %s: the case of %d arguments has a default for argument %d"
                                                       " but none for argument %d" % (row.name, case.count, pos, want))
        if call:
            for n in re.findall(r"\$(\d+)", call):
                if int(n) > case.count and int(n) not in defaults:
                    raise DescriptionError(path, row.line, "row %s: call uses $%s, but a case has %d arguments and no default"
                                                           " for it" % (row.name, n, case.count))


def check_checks_first_row(row, path):
    """A checks-first row tests its required arguments and reads its optional tail by the count:
    its signatures share their kinds (each is the longest one cut short)."""
    longest = max(row.cases, key=lambda c: c.count)
    for case in row.cases:
        for kind in case.kinds:
            if kind.word not in CHECKS_FIRST_KINDS:
                raise DescriptionError(path, row.line, "row %s: a checks-first row takes %s arguments, not '%s'"
                                       % (row.name, ", ".join(sorted(CHECKS_FIRST_KINDS)), kind.word))
        if [k.word for k in case.kinds] != [k.word for k in longest.kinds[:case.count]]:
            raise DescriptionError(path, row.line, "row %s: the signatures of a checks-first row are one signature"
                                                   " and its shorter forms" % row.name)
    if len({c.count for c in row.cases}) != len(row.cases):
        raise DescriptionError(path, row.line, "row %s: two forms of one count" % row.name)


def check_text_rule(module, row, path):
    if module.setting("texts") != "engine-names":
        return
    names = {c.engine_name or row.name for c in row.cases}
    if len(names) != 1:
        raise DescriptionError(path, row.line, "row %s: its cases call different engine functions, so the engine's name"
                                               " for its texts is unclear; give message: and binding:" % row.name)
    row.text_name = names.pop()


def parse_row_cells(stripped, path, number):
    cells = [c.strip() for c in stripped.strip("|").split("|")]
    if len(cells) < 3:
        raise DescriptionError(path, number, "a row has three cells: name, cases, result")
    # Alternatives in the cases cell are separated by '|' too: the first cell is the
    # name, the last the result, and everything between them the cases.
    return cells[0], " | ".join(cells[1:-1]), cells[-1]


def read_family(module, path):
    classes = []
    current = None
    row = None

    def close_row():
        if row is not None:
            check_row(row, path)
            if current.template == "checks-first":
                check_checks_first_row(row, path)

    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = _strip(raw)
            if not line.strip():
                continue
            stripped = line.strip()
            if stripped.startswith("|"):
                if current is None:
                    raise DescriptionError(path, number, "a row stands outside a class block")
                close_row()
                name, cases_text, result_text = parse_row_cells(stripped, path, number)
                if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
                    raise DescriptionError(path, number, "bad row name '%s'" % name)
                if any(r.name == name for r in current.rows):
                    raise DescriptionError(path, number, "duplicate row %s in %s" % (name, current.lua_type))
                row = Row(name, number)
                row.text_name = None
                row.kind, row.overloads, row.cases = parse_cases(module, cases_text, path, number)
                row.result = parse_result(module, result_text, path, number)
                # tolua++'s template names its constructors as it likes ("new_local" beside "new").
                if row.kind == "constructor" and (row.result.word != "new" or
                                                  (name != "new" and current.template != "checks-first")):
                    raise DescriptionError(path, number, "only the row 'new' is a constructor, and it gives the new object")
                if row.result.word == "new" and row.kind != "constructor":
                    raise DescriptionError(path, number, "'new' is the result of the constructor row only")
                check_text_rule(module, row, path)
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
                close_row()
                lua_type = words[1].strip()
                if lua_type in module.classes or any(c.lua_type == lua_type for c in classes):
                    raise DescriptionError(path, number, "class %s is described twice" % lua_type)
                current = ClassDesc(lua_type, path, number)
                classes.append(current)
                row = None
                continue
            if current is not None and not current.rows and (
                    stripped == "no rows" or re.fullmatch(r"rows \d+", stripped)):
                if current.stated_rows is not None:
                    raise DescriptionError(path, number, "%s states its row count twice" % current.lua_type)
                current.stated_rows = 0 if stripped == "no rows" else int(stripped.split()[1])
                continue
            if words[0] in ("engine", "base") and len(words) == 2 and current is not None:
                if current.rows:
                    raise DescriptionError(path, number, "'%s' belongs before the rows of %s" % (words[0], current.lua_type))
                setattr(current, words[0], "" if words[1].strip() == "-" else words[1].strip())
                continue
            if words[0] == "field" and len(words) == 2 and current is not None:
                close_row()
                row = None
                current.fields.append(parse_field(module, current, words[1], path, number))
                continue
            if words[0] == "after-rows:" and len(words) == 2 and current is not None:
                current.after_rows.append(words[1].strip())
                continue
            if words[0] in ("template", "binding-prefix", "collector", "type-maps") and len(words) == 2 \
                    and current is not None:
                if current.rows:
                    raise DescriptionError(path, number, "'%s' belongs before the rows of %s" % (words[0], current.lua_type))
                value = words[1].strip()
                if words[0] == "template":
                    if value not in CLASS_TEMPLATES:
                        raise DescriptionError(path, number, "template is one of %s" % ", ".join(sorted(CLASS_TEMPLATES)))
                    current.template = value
                elif words[0] == "type-maps":
                    if value != "none":
                        raise DescriptionError(path, number, "type-maps takes 'none'")
                    current.type_maps = False
                elif not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", value):
                    raise DescriptionError(path, number, "%s names a C identifier" % words[0])
                else:
                    setattr(current, words[0].replace("-", "_"), value)
                continue
            raise DescriptionError(path, number, "cannot read '%s'" % stripped)
    close_row()
    for cls in classes:
        if cls.stated_rows is None:
            raise DescriptionError(path, cls.line, "%s does not state its row count: write 'rows %d' (or 'no rows')"
                                                   " under the class line" % (cls.lua_type, len(cls.rows)))
        if cls.stated_rows != len(cls.rows):
            raise DescriptionError(path, cls.line, "%s states %d rows but describes %d" % (cls.lua_type, cls.stated_rows, len(cls.rows)))
        for field in cls.fields:
            if any(r.name == field.name for r in cls.rows):
                raise DescriptionError(path, field.line, "field %s has the name of a row of %s" % (field.name, cls.lua_type))
    return classes


def check_against_order(module, cls):
    for lua_name, engine, base, _ in module.order:
        if module.lua_type(lua_name) == cls.lua_type:
            if cls.engine is not None and cls.engine != engine:
                raise DescriptionError(cls.path, cls.line, "%s: engine class %s, the registration says %s" % (cls.lua_type, cls.engine, engine))
            if cls.base is not None and cls.base != base:
                raise DescriptionError(cls.path, cls.line, "%s: Lua base '%s', the registration says '%s'" % (cls.lua_type, cls.base, base))
            if lua_name in module.no_rows:
                raise DescriptionError(cls.path, cls.line, "%s is described, but the registration marks it 'no rows'" % cls.lua_type)
            return
    raise DescriptionError(cls.path, cls.line, "class %s is not in the registration order of unit %s" % (cls.lua_type, module.unit))


def read_module(directory, order_file="registration.order", extension=".bind", base_records=(BRIDGE_RECORDS,)):
    module = read_registration(os.path.join(directory, order_file))
    own = [os.path.join(directory, n) for n in sorted(os.listdir(directory)) if n.endswith(".records")]
    try:
        files, module.records = records.load_records(list(base_records) + own)
        records.check_records(module.records)
    except records.RecordError as e:
        raise DescriptionError(e.path, e.line, e.message) from None
    module.record_files = files[len(base_records):]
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
    for lua_name, _, _, number in module.order:
        if module.lua_type(lua_name) not in module.classes and lua_name not in module.no_rows:
            raise DescriptionError(module.path, number, "class %s has no description; describe it or mark it 'no rows'"
                                                        % module.lua_type(lua_name))
    return module
