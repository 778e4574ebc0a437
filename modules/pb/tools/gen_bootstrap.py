#!/usr/bin/env python3
"""Writes the codec's built-in description of the descriptor schema as a C byte block."""
import sys

P = "google.protobuf."
T = {n: i + 1 for i, n in enumerate(
    "DOUBLE FLOAT INT64 UINT64 INT32 FIXED64 FIXED32 BOOL STRING GROUP MESSAGE BYTES UINT32 ENUM "
    "SFIXED32 SFIXED64 SINT32 SINT64".split())}
OPT, REQ, REP = 0, 1, 2

def f(name, number, type_, type_name="", label=OPT, default=""):
    return (name, number, label, T[type_], (P + type_name) if type_name else "", default)

UO = ("uninterpreted_option", 999, "MESSAGE", "UninterpretedOption", REP)
def uo():
    return f(UO[0], UO[1], UO[2], UO[3], UO[4])

MESSAGES = [
    ("FileDescriptorSet", [f("file", 1, "MESSAGE", "FileDescriptorProto", REP)]),
    ("FileDescriptorProto", [
        f("name", 1, "STRING"), f("package", 2, "STRING"), f("dependency", 3, "STRING", label=REP),
        f("message_type", 4, "MESSAGE", "DescriptorProto", REP),
        f("enum_type", 5, "MESSAGE", "EnumDescriptorProto", REP),
        f("service", 6, "MESSAGE", "ServiceDescriptorProto", REP),
        f("extension", 7, "MESSAGE", "FieldDescriptorProto", REP),
        f("options", 8, "MESSAGE", "FileOptions"), f("source_code_info", 9, "MESSAGE", "SourceCodeInfo")]),
    ("DescriptorProto", [
        f("name", 1, "STRING"), f("field", 2, "MESSAGE", "FieldDescriptorProto", REP),
        f("extension", 6, "MESSAGE", "FieldDescriptorProto", REP),
        f("nested_type", 3, "MESSAGE", "DescriptorProto", REP),
        f("enum_type", 4, "MESSAGE", "EnumDescriptorProto", REP),
        f("extension_range", 5, "MESSAGE", "DescriptorProto.ExtensionRange", REP),
        f("options", 7, "MESSAGE", "MessageOptions")]),
    ("DescriptorProto.ExtensionRange", [f("start", 1, "INT32"), f("end", 2, "INT32")]),
    ("FieldDescriptorProto", [
        f("name", 1, "STRING"), f("number", 3, "INT32"),
        f("label", 4, "ENUM", "FieldDescriptorProto.Label"), f("type", 5, "ENUM", "FieldDescriptorProto.Type"),
        f("type_name", 6, "STRING"), f("extendee", 2, "STRING"), f("default_value", 7, "STRING"),
        f("options", 8, "MESSAGE", "FieldOptions")]),
    ("EnumDescriptorProto", [
        f("name", 1, "STRING"), f("value", 2, "MESSAGE", "EnumValueDescriptorProto", REP),
        f("options", 3, "MESSAGE", "EnumOptions")]),
    ("EnumValueDescriptorProto", [
        f("name", 1, "STRING"), f("number", 2, "INT32"), f("options", 3, "MESSAGE", "EnumValueOptions")]),
    ("ServiceDescriptorProto", [
        f("name", 1, "STRING"), f("method", 2, "MESSAGE", "MethodDescriptorProto", REP),
        f("options", 3, "MESSAGE", "ServiceOptions")]),
    ("MethodDescriptorProto", [
        f("name", 1, "STRING"), f("input_type", 2, "STRING"), f("output_type", 3, "STRING"),
        f("options", 4, "MESSAGE", "MethodOptions")]),
    ("FileOptions", [
        f("java_package", 1, "STRING"), f("java_outer_classname", 8, "STRING"),
        f("java_multiple_files", 10, "BOOL"), f("java_generate_equals_and_hash", 20, "BOOL"),
        f("optimize_for", 9, "ENUM", "FileOptions.OptimizeMode", default="SPEED"),
        f("cc_generic_services", 16, "BOOL"), f("java_generic_services", 17, "BOOL"),
        f("py_generic_services", 18, "BOOL"), uo()]),
    ("MessageOptions", [
        f("message_set_wire_format", 1, "BOOL"), f("no_standard_descriptor_accessor", 2, "BOOL"), uo()]),
    ("FieldOptions", [
        f("ctype", 1, "ENUM", "FieldOptions.CType", default="STRING"), f("packed", 2, "BOOL"),
        f("deprecated", 3, "BOOL"), f("experimental_map_key", 9, "STRING"), uo()]),
    ("EnumOptions", [uo()]),
    ("EnumValueOptions", [uo()]),
    ("ServiceOptions", [uo()]),
    ("MethodOptions", [uo()]),
    ("UninterpretedOption", [
        f("name", 2, "MESSAGE", "UninterpretedOption.NamePart", REP), f("identifier_value", 3, "STRING"),
        f("positive_int_value", 4, "UINT64"), f("negative_int_value", 5, "INT64"),
        f("double_value", 6, "DOUBLE"), f("string_value", 7, "BYTES"), f("aggregate_value", 8, "STRING")]),
    ("UninterpretedOption.NamePart", [
        f("name_part", 1, "STRING", label=REQ), f("is_extension", 2, "BOOL", label=REQ)]),
    ("SourceCodeInfo", [f("location", 1, "MESSAGE", "SourceCodeInfo.Location", REP)]),
    ("SourceCodeInfo.Location", [f("path", 1, "INT32", label=REP), f("span", 2, "INT32", label=REP)]),
]

ENUMS = [
    ("FieldDescriptorProto.Type", [("TYPE_" + n, v) for n, v in sorted(T.items(), key=lambda kv: kv[1])]),
    ("FieldDescriptorProto.Label", [("LABEL_OPTIONAL", 1), ("LABEL_REQUIRED", 2), ("LABEL_REPEATED", 3)]),
    ("FileOptions.OptimizeMode", [("SPEED", 1), ("CODE_SIZE", 2), ("LITE_RUNTIME", 3)]),
    ("FieldOptions.CType", [("STRING", 0), ("CORD", 1), ("STRING_PIECE", 2)]),
]

def varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)

def key(num, wire):
    return varint(num << 3 | wire)

def text(num, s):
    b = s.encode() + b"\0"  # every text carries its terminator inside its length
    return key(num, 2) + varint(len(b)) + b

def int32(num, v):
    return key(num, 0) + varint(v)

def field_record(fr):
    name, number, label, type_, type_name, default = fr
    out = text(1, name) + int32(2, number) + int32(3, label) + int32(4, type_)
    if type_name:
        out += text(5, type_name)
    if default:
        out += text(7, default)
    return out

def block():
    out = text(1, "descriptor")
    for m, fields in MESSAGES:
        out += text(3, P + m)
        out += int32(4, len(fields))
        for fr in fields:
            rec = field_record(fr)
            out += key(5, 2) + varint(len(rec)) + rec
    for e, values in ENUMS:
        out += text(6, P + e)
        out += int32(7, len(values))
        for n, v in values:
            out += text(8, n) + int32(9, v)
    return out

def main():
    data = block()
    lines = ["/* Generated by gen_bootstrap.py: the built-in description of the descriptor schema. Do not edit. */",
             "#include <stddef.h>",
             "const unsigned char pb_bootstrap_block[] = {"]
    for i in range(0, len(data), 16):
        lines.append("  " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    lines.append("};")
    lines.append("const size_t pb_bootstrap_block_size = %d;" % len(data))
    with open(sys.argv[1], "w") as fh:
        fh.write("\n".join(lines) + "\n")

if __name__ == "__main__":
    main()
