"""Value records: the field table of each engine record that crosses as a Lua table, read from
`*.records` files, and the readers and pushers written from it (see README.md, "Value records")."""
import os
import re

# How a field's value is converted, by kind: the one integer and number policy of the
# converters (the helpers live in bridge/internal/ConvertUtil.h).
CONVERT = {
    "float": "bridge_detail::valueFloat(L, -1)",
    "double": "lua_tonumber(L, -1)",
    "int": "bridge_detail::valueInt32(L, -1)",
    "uint": "bridge_detail::valueUInt32(L, -1)",
    "byte": "bridge_detail::valueByte(L, -1)",
    "bool": "(lua_toboolean(L, -1) != 0)",
    "text": "bridge_detail::valueText(L, -1)",
}
NUMERIC = {"float", "double", "int", "uint", "byte"}
# When a field's value is taken (else the field gets its default, keeps its value or fails the record).
TAKEN = {
    "non-nil": "!lua_isnil(L, -1)",
    "number": "lua_isnumber(L, -1)",
    "number only": "lua_type(L, -1) == LUA_TNUMBER",
    "table": "lua_istable(L, -1)",
    "string or number": "(lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)",
    "boolean": "lua_isboolean(L, -1)",
    "any": "true",
}
ZERO = {"float": "0", "double": "0", "int": "0", "uint": "0", "byte": "0", "bool": "false", "text": "std::string()"}
RECORD_SWITCHES = {"reader", "pusher", "accepts"}
CONVERTER_FORMS = {"generated", "hand-written", "none"}


class RecordError(Exception):
    def __init__(self, path, line, message):
        super().__init__("%s:%d: %s" % (path, line, message))
        self.path, self.line, self.message = path, line, message


class RecordField:
    def __init__(self, key, line):
        self.key, self.line = key, line
        self.kind = None  # a scalar kind, "record", "object" or "array"
        self.record = None  # the nested record's word (record, array)
        self.lua_type = None  # object
        self.member = key
        self.default = None
        self.keep = False
        self.required = False
        self.taken = None
        self.cast = None
        self.read = True
        self.pushed = True
        self.omit_empty = False


class Record:
    def __init__(self, word, cpp, path, line):
        self.word, self.cpp, self.path, self.line = word, cpp, path, line
        self.reader_form = "generated"
        self.pusher_form = "generated"
        self.accepts_anything = False
        self.fields = []

    @property
    def reader(self):
        return None if self.reader_form == "none" else "lua_read_" + self.word

    @property
    def pusher(self):
        return None if self.pusher_form == "none" else "lua_push_" + self.word


class RecordFile:
    def __init__(self, path):
        self.path = path
        self.includes = []
        self.records = []


def split_options(text):
    """Splits at commas outside brackets, so a default may be a constructor call."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def parse_field(text, path, line):
    m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)\s*:\s*(.+)", text.strip())
    if not m:
        raise RecordError(path, line, "a field is written 'field <key>: <kind>[, <option>]...'")
    field = RecordField(m.group(1), line)
    parts = split_options(m.group(2))
    kind = parts[0]
    if kind in CONVERT:
        field.kind = kind
    elif kind.startswith("object "):
        field.kind, field.lua_type = "object", kind[len("object "):].strip()
    elif re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]* array", kind):
        field.kind, field.record = "array", kind.split()[0]
    elif re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", kind):
        field.kind, field.record = "record", kind
    else:
        raise RecordError(path, line, "unknown field kind '%s'" % kind)
    for option in parts[1:]:
        word, _, rest = option.partition(" ")
        rest = rest.strip()
        if word == "member" and rest:
            field.member = rest
        elif word == "default" and rest:
            field.default = rest
        elif word == "taken" and rest in TAKEN:
            field.taken = rest
        elif word == "as" and rest:
            field.cast = rest
        elif option == "keep":
            field.keep = True
        elif option == "required":
            field.required = True
        elif option == "not read":
            field.read = False
        elif option == "not pushed":
            field.pushed = False
        elif option == "omitted when empty":
            field.omit_empty = True
        else:
            raise RecordError(path, line, "unknown field option '%s' (member, default, taken, as, keep, required,"
                                          " not read, not pushed, omitted when empty)" % option)
    if sum(map(bool, (field.default is not None, field.keep, field.required))) > 1:
        raise RecordError(path, line, "field %s: default, keep and required exclude each other" % field.key)
    if field.kind == "object" and field.taken:
        raise RecordError(path, line, "field %s: an object field is taken when it is an object of its class" % field.key)
    if field.kind == "array" and (field.default is not None or field.taken or field.cast):
        raise RecordError(path, line, "field %s: an array is read from a table into the record's places" % field.key)
    if field.omit_empty and field.kind not in ("array",):
        raise RecordError(path, line, "field %s: only an array is omitted when empty" % field.key)
    if field.cast and field.kind not in ("int", "uint"):
        raise RecordError(path, line, "field %s: 'as' casts an int or uint field" % field.key)
    if field.taken is None:
        field.taken = {"bool": "boolean", "text": "string or number", "record": "table", "array": "table"}.get(
            field.kind, "non-nil")
    return field


def read_record_file(path):
    """One `*.records` file: include lines, then record blocks of switches and fields."""
    out = RecordFile(path)
    current = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("- "):
                if current is None or current.fields:
                    raise RecordError(path, number, "a record's switches stand after its 'record' line, before its fields")
                key, _, value = line[2:].partition(":")
                key, value = key.strip(), value.strip()
                if key not in RECORD_SWITCHES:
                    raise RecordError(path, number, "unknown switch '%s' (known: %s)" % (key, ", ".join(sorted(RECORD_SWITCHES))))
                if key in ("reader", "pusher"):
                    if value not in CONVERTER_FORMS:
                        raise RecordError(path, number, "%s is one of %s" % (key, ", ".join(sorted(CONVERTER_FORMS))))
                    setattr(current, key + "_form", value)
                elif value != "anything":
                    raise RecordError(path, number, "accepts takes 'anything'")
                else:
                    current.accepts_anything = True
                continue
            words = line.split(None, 1)
            if words[0] == "include" and len(words) == 2:
                if out.records:
                    raise RecordError(path, number, "include lines stand before the first record")
                out.includes.append(words[1].strip())
            elif words[0] == "record" and len(words) == 2:
                parts = words[1].split()
                if len(parts) != 2 or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", parts[0]):
                    raise RecordError(path, number, "a record line names the kind's word and its C++ type: record Vec2 cc::Vec2")
                current = Record(parts[0], parts[1], path, number)
                out.records.append(current)
            elif words[0] == "field" and len(words) == 2:
                if current is None:
                    raise RecordError(path, number, "a field stands outside a record")
                field = parse_field(words[1], path, number)
                if any(f.key == field.key for f in current.fields):
                    raise RecordError(path, number, "field %s is described twice in %s" % (field.key, current.word))
                current.fields.append(field)
            else:
                raise RecordError(path, number, "cannot read '%s'" % line)
    return out


def check_records(records):
    """Checks that can only be made once every record is known: nested words and generated forms."""
    for rec in records.values():
        for form, side in ((rec.reader_form, "read"), (rec.pusher_form, "pushed")):
            if form == "generated" and not any(getattr(f, side) for f in rec.fields):
                raise RecordError(rec.path, rec.line, "%s: a generated converter needs fields that are %s" % (rec.word, side))
        for field in rec.fields:
            if field.kind not in ("record", "array"):
                continue
            nested = records.get(field.record)
            if nested is None:
                raise RecordError(rec.path, field.line, "field %s: '%s' is neither a field kind nor a record"
                                  % (field.key, field.record))
            if rec.reader_form == "generated" and field.read and not nested.reader:
                raise RecordError(rec.path, field.line, "field %s: record %s has no reader" % (field.key, field.record))
            if rec.pusher_form == "generated" and field.pushed and not nested.pusher:
                raise RecordError(rec.path, field.line, "field %s: record %s has no pusher" % (field.key, field.record))


def load_records(paths):
    """word -> Record over the given files; a word described twice is refused."""
    files, records = [], {}
    for path in paths:
        rf = read_record_file(path)
        files.append(rf)
        for rec in rf.records:
            if rec.word in records:
                other = records[rec.word]
                raise RecordError(path, rec.line, "record %s is described twice (also %s:%d)" % (rec.word, other.path, other.line))
            records[rec.word] = rec
    return files, records


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def declarations(rf):
    out = []
    for rec in rf.records:
        if rec.reader:
            out.append("bool %s(lua_State* L, int lo, %s* outValue, const char* funcName = \"\");" % (rec.reader, rec.cpp))
        if rec.pusher:
            out.append("void %s(lua_State* L, const %s& value);" % (rec.pusher, rec.cpp))
    return out


def _default(field):
    if field.default is not None:
        return field.default
    if field.kind in ZERO:
        return ZERO[field.kind]
    if field.kind == "object":
        return "nullptr"
    return "{}"


def _cast(field, expr):
    return "static_cast<%s>(%s)" % (field.cast, expr) if field.cast else expr


def read_field(field, records, keys):
    member = "out->" + field.member
    # The key's string is kept in the state (pushed from the table of kept keys at `keys`).
    lines = ['bridge_detail::pushKeptField(L, lo, keys, %d, metatable); // %s' % (keys[field.key], c_string(field.key))]
    fail = "{ lua_pop(L, 2); return false; }"
    if field.kind == "object":
        lines.append("if (tolua_isusertype(L, -1, %s, 0, &err))" % c_string(field.lua_type))
        lines.append("    %s = static_cast<std::remove_reference_t<decltype(%s)>>(tolua_tousertype(L, -1, nullptr));" % (member, member))
        lines.append("else")
        lines.append("    %s = %s;" % (member, "nullptr" if field.default is None else field.default))
    elif field.kind == "array":
        reader = records[field.record].reader
        test = "%s && !bridge_detail::readRecordArray(L, lua_gettop(L), %s, %s)" % (TAKEN[field.taken], member, reader)
        lines.append("if (%s) %s" % (test, fail))
    elif field.kind == "record":
        reader = records[field.record].reader
        taken = TAKEN[field.taken]
        read = "%s(L, lua_gettop(L), &%s)" % (reader, member)
        if field.required:
            lines.append("if (!(%s && %s)) %s" % (taken, read, fail))
        elif field.keep:
            lines.append("if (%s) %s;" % (taken, read))
        else:
            lines.append("if (%s)" % taken)
            lines.append("    %s;" % read)
            lines.append("else")
            lines.append("    %s = %s;" % (member, _default(field)))
    else:
        value = _cast(field, CONVERT[field.kind])
        taken = TAKEN[field.taken]
        if field.required:
            lines.append("if (!(%s)) %s" % (taken, fail))
            lines.append("%s = %s;" % (member, value))
        elif field.keep:
            lines.append("if (%s) %s = %s;" % (taken, member, value))
        elif field.kind in NUMERIC and field.taken in ("non-nil", "any") and field.default in (None, "0"):
            # Nil and what is no number read as 0 either way.
            lines.append("%s = %s;" % (member, value))
        else:
            lines.append("%s = %s ? %s : %s;" % (member, taken, value, _cast(field, _default(field))))
    lines.append("lua_pop(L, 1);")
    return lines


def push_field(field, records):
    value = "value." + field.member
    key = c_string(field.key)
    if field.kind == "object":
        return ["if (%s) {" % value, "    lua_pushstring(L, %s);" % key,
                "    lua_push_object(L, %s, %s);" % (c_string(field.lua_type), value), "    lua_rawset(L, -3);", "}"]
    if field.kind == "array":
        pusher = records[field.record].pusher
        body = ["lua_pushstring(L, %s);" % key,
                "lua_createtable(L, static_cast<int>(std::size(%s)), 0);" % value,
                "int index = 0;",
                "for (const auto& element : %s) {" % value,
                "    %s(L, element);" % pusher,
                "    lua_rawseti(L, -2, ++index);",
                "}",
                "lua_rawset(L, -3);"]
        head = "if (!std::empty(%s)) {" % value if field.omit_empty else "{"
        return [head] + ["    " + b for b in body] + ["}"]
    if field.kind == "record":
        return ["lua_pushstring(L, %s);" % key, "%s(L, %s);" % (records[field.record].pusher, value), "lua_rawset(L, -3);"]
    if field.kind == "text":
        return ["bridge_detail::setText(L, %s, %s);" % (key, value)]
    if field.kind == "bool":
        return ["bridge_detail::setBool(L, %s, %s);" % (key, value)]
    number = value
    if field.cast:
        number = "static_cast<%s>(%s)" % ("int" if field.kind == "int" else "unsigned int", value)
    return ["bridge_detail::setNumber(L, %s, static_cast<lua_Number>(%s));" % (key, number)]


def kept_keys(files):
    """key -> its place (from 1) in the source's list of kept keys: every key a generated reader reads."""
    keys = {}
    for rf in files:
        for rec in rf.records:
            if rec.reader_form == "generated":
                for field in rec.fields:
                    if field.read and field.key not in keys:
                        keys[field.key] = len(keys) + 1
    return keys


def key_list(keys):
    """The source's list of kept keys: each Lua state keeps their strings (bridge_detail::pushKeptKeys)."""
    if not keys:
        return []
    names = [c_string(k) for k, _ in sorted(keys.items(), key=lambda item: item[1])]
    out = ["namespace {", "// The keys the readers below look up, in the order of their places in the kept table.",
           "const char* const kKeptKeys[] = {"]
    line = "   "
    for name in names:
        if len(line) + len(name) + 2 > 110:
            out.append(line)
            line = "   "
        line += " %s," % name
    out.append(line)
    out += ["};", "bridge_detail::KeptKeys keptKeys{kKeptKeys, %d, LUA_NOREF, nullptr};" % len(keys),
            "} // namespace", ""]
    return out


def definitions(rf, records, root, keys):
    src = os.path.relpath(rf.path, root) if root else rf.path
    out = []
    for rec in rf.records:
        if rec.reader_form == "generated":
            fields = [f for f in rec.fields if f.read]
            out.append('#line %d "%s"' % (rec.line, src))
            out.append("bool %s(lua_State* L, int lo, %s* out, const char*) {" % (rec.reader, rec.cpp))
            if rec.accepts_anything:
                out.append("    // Any other value leaves the record as it was, and counts as read.")
                out.append("    if (!L || !out) return false;")
                out.append("    if (!bridge_detail::tableAt(L, &lo, out)) return true;")
            else:
                out.append("    if (!bridge_detail::tableAt(L, &lo, out)) return false;")
            out.append("    %sbool metatable = bridge_detail::hasMetatable(L, lo);"
                       % ("" if any(f.kind in ("record", "array") for f in fields) else "const "))
            out.append("    const int keys = bridge_detail::pushKeptKeys(L, keptKeys);")
            if any(f.kind == "object" for f in fields):
                out.append("    tolua_Error err;")
            for field in fields:
                out.append('#line %d "%s"' % (field.line, src))
                out.extend("    " + l for l in read_field(field, records, keys))
                if field.kind in ("record", "array"):
                    # The nested read may run a script's metamethods, which may give this table a metatable.
                    out.append("    metatable = metatable || bridge_detail::hasMetatable(L, lo);")
            out.append("    lua_pop(L, 1);")
            out.append("    return true;")
            out.append("}")
            out.append("#line BACK")
            out.append("")
        if rec.pusher_form == "generated":
            fields = [f for f in rec.fields if f.pushed]
            out.append('#line %d "%s"' % (rec.line, src))
            out.append("void %s(lua_State* L, const %s& value) {" % (rec.pusher, rec.cpp))
            out.append("    if (!L) return;")
            out.append("    lua_createtable(L, 0, %d);" % len(fields))
            for field in fields:
                out.append('#line %d "%s"' % (field.line, src))
                out.extend("    " + l for l in push_field(field, records))
            out.append("}")
            out.append("#line BACK")
            out.append("")
    return out
